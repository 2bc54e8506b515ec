// What the hosts' file choosers take from the editor (the extension list) and hand it back (the
// chosen file and its folder).
#include "framework/graphics/platform_services.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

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

// A character a chooser's filter syntax could read ('|' splits a zenity filter, '[' starts a GTK
// pattern) leaves the chooser without a filter instead of reaching it.
TEST(PlatformServices, TheExtensionListKeepsOnlyPlainNames)
{
  using List = std::vector<std::string>;
  struct Case {
    const char* extensions;
    List expected;
  };
  const Case cases[] = {
      {"wav qor", {"wav", "qor"}},
      {"  wav   qor ", {"wav", "qor"}},
      {"mp3 snd_1", {"mp3", "snd_1"}},
      {"", {}},
      {"   ", {}},
      {"wav |*", {}},
      {"qor wav;rm", {}},
      {"[wW]av", {}},
      {".wav", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extensions);
    EXPECT_EQ(FileExtensionsOf(c.extensions), c.expected);
  }
}
