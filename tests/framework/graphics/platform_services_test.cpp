// What the hosts' file choosers hand the editor: the chosen file and its folder.
#include "framework/graphics/platform_services.h"

#include <gtest/gtest.h>

using namespace iplug;
using namespace iplug::igraphics;

TEST(PlatformServices, AChosenFileComesWithItsFolder)
{
  struct Case {
    const char* path;
    const char* folder;
  };
  const Case cases[] = {
      {"/home/me/Amp.qor", "/home/me"}, {"/Amp.qor", "/"}, {"Amp.qor", ""}, {"", ""}, // cancelled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int calls = 0;
    CompleteFileDialog(
        [&](const WDL_String& file, const WDL_String& folder) {
          ++calls;
          EXPECT_STREQ(file.Get(), c.path);
          EXPECT_STREQ(folder.Get(), c.folder);
        },
        c.path);
    EXPECT_EQ(calls, 1);
  }
  CompleteFileDialog(nullptr, "/home/me/Amp.qor"); // no completion: nothing runs
}
