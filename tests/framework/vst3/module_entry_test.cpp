// The module's use count across the two pairs of entry points, and where its resources are.
#include <filesystem>

#include <gtest/gtest.h>

#include "framework/vst3/module_entry.h"

namespace {

TEST(ModuleEntry, EntriesAndExitsShareOneUseCount)
{
  ASSERT_EQ(vst3::ModuleUseCount(), 0) << "nothing in this program enters the module";
  int handle = 0;
  EXPECT_TRUE(ModuleEntry(&handle));
  EXPECT_TRUE(InitDll());
  EXPECT_EQ(vst3::ModuleUseCount(), 2);
  EXPECT_EQ(vst3::ModuleHandle(), &handle) << "the first entry records the handle";
  EXPECT_TRUE(ExitDll());
  EXPECT_TRUE(ModuleExit());
  EXPECT_FALSE(ExitDll()) << "one exit more than entries";
  EXPECT_FALSE(ModuleExit());
  EXPECT_EQ(vst3::ModuleUseCount(), 0);
  EXPECT_EQ(vst3::ModuleHandle(), nullptr);
}

TEST(ModuleEntry, ResourcesSitBesideTheArchitectureFolder)
{
  // Linked into this test, the module code lives in the test program itself.
  const std::filesystem::path self = vst3::ModulePath();
  ASSERT_FALSE(self.empty());
  EXPECT_TRUE(self.is_absolute());
  EXPECT_TRUE(std::filesystem::exists(self));
  EXPECT_EQ(std::filesystem::path(vst3::ModuleResourcesFolder()), self.parent_path().parent_path() / "Resources");
}

} // namespace
