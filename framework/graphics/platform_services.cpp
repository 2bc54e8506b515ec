/*
 * Holds the default clock and two helpers for file choosers, one splitting a chosen path and one
 * parsing the extension list.
 */
#include "framework/graphics/platform_services.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>

namespace iplug {
namespace igraphics {

double IPlatformServices::GetTimeMs()
{
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void CompleteFileDialog(const IFileDialogCompletionHandlerFunc& completion, const std::string& path)
{
  if (!completion)
    return;
  const size_t slash = path.rfind('/');
  // "/home/a.wav" gives "/home"; for "/a.wav" the slash is at 0, and the minimum of 1 keeps "/".
  // Without a slash the folder is empty.
  const size_t end = slash == std::string::npos ? 0 : std::max<size_t>(slash, 1);
  completion(WDL_String(std::string_view(path)), WDL_String(std::string_view(path).substr(0, end)));
}

std::vector<std::string> FileExtensionsOf(const std::string& extensions)
{
  std::vector<std::string> list;
  std::string ext;
  for (const char c : extensions) {
    if (c == ' ') {
      if (!ext.empty())
        list.push_back(std::move(ext));
      // A moved-from string has an unspecified value, so it is cleared before the next extension.
      ext.clear();
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      ext += c;
    } else {
      // One bad character drops the extensions already collected too: "wav *.qor" gives an empty
      // list.
      return {};
    }
  }
  if (!ext.empty())
    list.push_back(std::move(ext));
  return list;
}

} // namespace igraphics
} // namespace iplug
