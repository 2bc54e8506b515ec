#include "ui/third_party_notices.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/graphics/resource_locator.h"
#include "ui/palette.h"

using namespace iplug::igraphics;

namespace {

bool OpensForReading(const std::string& path)
{
  std::ifstream file(path, std::ios::in | std::ios::binary);
  return file.is_open();
}

} // namespace

bool FindThirdPartyNoticesPath(IGraphics* g, iplug::WDL_String& path)
{
  path.Set("");
  if (!g)
    return false;
  std::string candidates[3];
  // With its trailing "/"; an unknown module folder must not turn the first two into paths
  // relative to the working folder.
  const std::string folder = GetModuleFolder();
  if (!folder.empty()) {
    candidates[0] = folder + kThirdPartyNoticesFileName;
    candidates[1] = folder + "../Resources/" + kThirdPartyNoticesFileName;
  }
  iplug::WDL_String located;
  if (g->LocateResource(kThirdPartyNoticesFileName, "txt", located) &&
      std::filesystem::path(located.str()).is_absolute())
    candidates[2] = located.str();
  for (const std::string& candidate : candidates) {
    if (!candidate.empty() && OpensForReading(candidate)) {
      path.Set(candidate);
      return true;
    }
  }
  return false;
}

bool OpenPathWithShell(IGraphics* g, const char* path)
{
  if (!g || !path)
    return false;
  const size_t length = std::strlen(path);
  if (length == 0 || length > kMaxOpenPathBytes)
    return false;
  std::error_code error;
  // The full name, without the "x86_64-linux/../Resources" the search builds: the opener may
  // show it in its window or in an error.
  const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
  // The opener gets the path as given when the working folder cannot be read.
  const std::string opened = error ? std::string(path) : absolute.string();
  return g->OpenPath(opened.c_str());
}

ThirdPartyNoticesControl::ThirdPartyNoticesControl(const IRECT& bounds, const IText& text)
    : IURLControl(bounds, "Third party notices", "", text, COLOR_TRANSPARENT, LinkColor, PressedLinkColor)
{
}

void ThirdPartyNoticesControl::OnMouseDown(float, float, const IMouseMod&)
{
  IGraphics* g = GetUI();
  iplug::WDL_String path;
  if (!FindThirdPartyNoticesPath(g, path) || !OpenPathWithShell(g, path.Get())) {
    if (g)
      g->ShowMessageBox("Could not open ThirdPartyNotices.txt.", "Third party notices", kMB_OK);
  }
  if (g)
    g->ReleaseMouseCapture();
  mClicked = true;
  SetDirty(false);
}
