/*
 * Turns a resource name into the path of an existing regular file. The folder list comes from the
 * override when one is set, otherwise from the folder of the running module, and the first folder
 * that holds the name wins. Bitmap variants repeat that same lookup over scaled names. Only the
 * override is remembered between calls, so each lookup asks the file system again, and a search
 * without a hit ends in an empty string or an empty optional.
 */
#include "framework/graphics/resource_locator.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace iplug {
namespace igraphics {

namespace {

std::string& OverrideFolder()
{
  static std::string folder;
  return folder;
}

std::string WithSlash(std::string folder)
{
  // An empty folder has to stay empty, because emptiness is what marks "no override"; adding the
  // slash would turn it into the root folder.
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  return folder;
}

std::string RealPath(const char* path)
{
  char buffer[PATH_MAX];
  if (!path || !realpath(path, buffer))
    return "";
  return buffer;
}

bool IsRegularFile(const std::string& path)
{
  // With an error_code, a missing file or an unreadable folder gives false instead of an
  // exception.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Any symbol of this library: dladdr reports the file that holds it.
void ModuleAnchor() {}

} // namespace

std::string GetModulePath()
{
  const std::string program = RealPath("/proc/self/exe");
  Dl_info info{};
  // A relative name is passed over, since realpath would resolve it against the current directory.
  if (dladdr(reinterpret_cast<void*>(&ModuleAnchor), &info) != 0 && info.dli_fname && info.dli_fname[0] == '/') {
    // For code linked into the program, dladdr names the program (often only as it was typed on
    // the command line), so only a different absolute file is a loaded library.
    const std::string module = RealPath(info.dli_fname);
    if (!module.empty() && module != program)
      return module;
  }
  return program;
}

std::string GetModuleFolder()
{
  const std::string path = GetModulePath();
  const size_t slash = path.rfind('/');
  // The slash is kept so that names can be appended directly: "/opt/a/b.so" gives "/opt/a/".
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

void SetResourceFolderOverride(const std::string& folder) { OverrideFolder() = WithSlash(folder); }

const std::string& GetResourceFolderOverride() { return OverrideFolder(); }

std::vector<std::string> GetResourceFolders()
{
  if (!OverrideFolder().empty())
    return {OverrideFolder()};
  const std::string module = GetModuleFolder();
  if (module.empty())
    return {};
  return {module + "Resources/", module + "../Resources/"};
}

std::string LocateResource(const std::string& name)
{
  if (name.empty())
    return "";
  if (name[0] == '/')
    return IsRegularFile(name) ? name : "";
  for (const std::string& folder : GetResourceFolders()) {
    const std::string path = folder + name;
    if (IsRegularFile(path))
      return path;
  }
  return "";
}

std::string ScaledResourceName(const std::string& name, int scale)
{
  // Appended piece by piece: GCC 12 warns falsely about "@" + std::to_string(...).
  std::string suffix = "@";
  suffix += std::to_string(scale);
  suffix += "x";
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a folder, so "art.v2/Knob" at scale 2 becomes
  // "art.v2/Knob@2x".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

std::optional<BitmapVariant> LocateBitmapVariant(const std::string& name, int targetScale)
{
  const int target = std::clamp(targetScale, 1, 3);
  std::vector<int> order;
  // Target 2 is tried as 2, 1, 3 and target 3 as 3, 2, 1: larger art follows only once the smaller
  // scales are used up.
  for (int s = target; s >= 1; --s)
    order.push_back(s);
  for (int s = target + 1; s <= 3; ++s)
    order.push_back(s);
  for (int scale : order) {
    const std::string path = LocateResource(scale == 1 ? name : ScaledResourceName(name, scale));
    // The scale returned is that of the file found, which may differ from the target.
    if (!path.empty())
      return BitmapVariant{path, scale};
  }
  return std::nullopt;
}

} // namespace igraphics
} // namespace iplug
