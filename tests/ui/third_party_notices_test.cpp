// The notices file: where it is looked for, and how it is handed to the platform's opener.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/graphics/igraphics.h"
#include "framework/graphics/resource_locator.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "ui/third_party_notices.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// Checks how the notices file is found and how a path is passed on for opening. The fixture
// attaches a fake platform that records each path it is given in openedPaths and fails on request
// through openSucceeds. The lookup is pointed at a temporary folder by the resource override,
// which the destructor clears again.
class ThirdPartyNoticesTest : public ::testing::Test {
protected:
  ThirdPartyNoticesTest() { graphics.AttachPlatform(&platform); }
  ~ThirdPartyNoticesTest() override { SetResourceFolderOverride(""); }

  TempFolder resources;
  FakePlatform platform;
  IGraphics graphics{nullptr, 600, 400};
};

} // namespace

TEST_F(ThirdPartyNoticesTest, FoundOnlyWhereItExists)
{
  // Filled beforehand to show that a failed search empties the path instead of leaving the old
  // one.
  iplug::WDL_String path("stale");
  EXPECT_FALSE(FindThirdPartyNoticesPath(nullptr, path));
  EXPECT_STREQ(path.Get(), "");

  SetResourceFolderOverride(resources.Path().string());
  path.Set("stale");
  // The folder is known by now but holds no notices file yet.
  EXPECT_FALSE(FindThirdPartyNoticesPath(&graphics, path));
  EXPECT_STREQ(path.Get(), "");

  WriteTextFile(resources.File(kThirdPartyNoticesFileName), "Roboto: Apache License 2.0\n");
  ASSERT_TRUE(FindThirdPartyNoticesPath(&graphics, path));
  // Compares the files, not the spelling, so a link within the temporary folder's path does no
  // harm.
  EXPECT_TRUE(std::filesystem::equivalent(path.str(), resources.File(kThirdPartyNoticesFileName)));
  EXPECT_TRUE(std::filesystem::path(path.str()).is_absolute());
}

TEST_F(ThirdPartyNoticesTest, OpenedAbsoluteThroughThePlatformOrRefused)
{
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    const char* what;
    std::string path;
    bool succeeds;
    std::string opened; // "" = nothing reaches the platform
  };
  // The test creates none of these files, so ".." has to be resolved from the text alone. The
  // limit of 4096 bytes includes the leading slash: 1 + 4095 passes, one more is refused.
  const Case cases[] = {
      {"absolute", "/usr/share/doc/notices.txt", true, "/usr/share/doc/notices.txt"},
      {"relative, made absolute", "docs/notices.txt", true, cwd + "/docs/notices.txt"},
      {"the folder beside the module's, by its full name",
       "/opt/Kestrane.vst3/Contents/x86_64-linux/../Resources/n.txt", true,
       "/opt/Kestrane.vst3/Contents/Resources/n.txt"},
      {"a blank is part of the name", "/tmp/a b; rm -rf x.txt", true, "/tmp/a b; rm -rf x.txt"},
      {"4096 bytes", "/" + std::string(4095, 'n'), true, "/" + std::string(4095, 'n')},
      {"4097 bytes", "/" + std::string(4096, 'n'), false, ""},
      {"empty", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The platform is shared by all cases, so the previous case's path has to go first.
    platform.openedPaths.clear();
    EXPECT_EQ(OpenPathWithShell(&graphics, c.path.c_str()), c.succeeds);
    if (c.opened.empty()) {
      EXPECT_TRUE(platform.openedPaths.empty());
    } else {
      ASSERT_EQ(platform.openedPaths.size(), 1u);
      EXPECT_EQ(platform.openedPaths[0], c.opened);
    }
  }
  EXPECT_FALSE(OpenPathWithShell(nullptr, "/usr/share/doc/notices.txt"));
  EXPECT_FALSE(OpenPathWithShell(&graphics, nullptr));

  // The path is a good one, so the false can only be the platform's own failure passed on.
  platform.openSucceeds = false;
  EXPECT_FALSE(OpenPathWithShell(&graphics, "/usr/share/doc/notices.txt"));
}
