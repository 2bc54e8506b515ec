#include "framework/graphics/platform_services.h"

#include <algorithm>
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
  const size_t end = slash == std::string::npos ? 0 : std::max<size_t>(slash, 1);
  completion(WDL_String(std::string_view(path)), WDL_String(std::string_view(path).substr(0, end)));
}

} // namespace igraphics
} // namespace iplug
