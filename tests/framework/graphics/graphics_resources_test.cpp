// Resources by name: the 1x / 2x / 3x variant chosen for a screen, fonts, bitmaps (PNG, JPEG),
// SVG documents, the cache, and what a missing or damaged file gives.
#include <gtest/gtest.h>

#include "framework/graphics/api_resources.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/resource_locator.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// Points the resource look-up at a temporary folder for the test's lifetime.
class Resources : public ::testing::Test {
protected:
  // The override belongs to no object, so TearDown has to undo it or the next test would inherit
  // this folder.
  void SetUp() override { SetResourceFolderOverride(folder.Path().string()); }
  void TearDown() override { SetResourceFolderOverride(""); }
  TempFolder folder;
};

} // namespace

// The screen scale is rounded up to a whole number, and the largest stored variant not above it
// wins. With 1x and 3x stored, a 2x screen gets 1x; at 1.5 the wanted scale is 2. If every variant
// is larger than wanted, as with 2x only on a 1x screen, a larger one is used rather than none.
TEST_F(Resources, ABitmapComesInTheVariantForTheScreenOrTheLargestOneBelowIt)
{
  struct Case {
    const char* what;
    std::vector<int> variants; // the scales stored
    float screenScale;
    int expectedScale;
  };
  const Case cases[] = {
      {"1x only, 2x screen", {1}, 2.0f, 1},           {"1x only, 3x screen", {1}, 3.0f, 1},
      {"1x and 2x, 1x screen", {1, 2}, 1.0f, 1},      {"1x and 2x, 1.5x screen rounds up", {1, 2}, 1.5f, 2},
      {"1x and 2x, 3x screen", {1, 2}, 3.0f, 2},      {"all, 3x screen", {1, 2, 3}, 3.0f, 3},
      {"all, 4x screen uses 3x", {1, 2, 3}, 4.0f, 3}, {"1x and 3x, 2x screen", {1, 3}, 2.0f, 1},
      {"2x only, 1x screen", {2}, 1.0f, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new name for each case, because all cases share one folder and files left by an earlier
    // one would otherwise count as variants.
    const std::string name = "Knob" + std::to_string(n++) + ".png";
    for (int scale : c.variants) {
      const std::string file = scale == 1 ? name : ScaledResourceName(name, scale);
      // Each variant holds the same 30 x 20 image at its own resolution.
      WritePNG(folder.File(file), 30 * scale, 20 * scale, IColor(255, 10 * scale, 0, 0));
    }
    IGraphics g(nullptr, 100, 100);
    g.SetScreenScale(c.screenScale);
    const IBitmap bitmap = g.LoadBitmap(name.c_str());
    ASSERT_TRUE(bitmap.IsValid());
    EXPECT_EQ(bitmap.GetScale(), c.expectedScale);
    EXPECT_FLOAT_EQ(bitmap.W(), 30.0f); // editor units whatever the variant
    EXPECT_FLOAT_EQ(bitmap.H(), 20.0f);
    EXPECT_EQ(bitmap.GetResourceName(), name);
    // An explicit target scale of 1 takes the place of the screen's. The lists are in ascending
    // order, so front() is the 1x variant, or 2x where that is the only one.
    EXPECT_EQ(g.LoadBitmap(name.c_str(), 1, false, 1).GetScale(), c.variants.front());
  }
  EXPECT_EQ(ScaledResourceName("Background.jpg", 2), "Background@2x.jpg");
  // The dot in the folder name does not start an extension, so the suffix goes at the end.
  EXPECT_EQ(ScaledResourceName("dir.v1/Name", 3), "dir.v1/Name@3x");
}

TEST_F(Resources, BitmapsKeepFramesDecodeJPEGAndShareOneDecode)
{
  WritePNG(folder.File("Strip.png"), 90, 30, COLOR_GREEN);
  WriteJPEG(folder.File("Photo.jpg"), 16, 8, [](int, int) { return IColor(255, 200, 100, 50); });
  GraphicsResources resources;
  // Three frames side by side: 90 / 3 gives a frame width of 30, and the height stays whole.
  const IBitmap strip = resources.LoadBitmap("Strip.png", 3, true, 1);
  EXPECT_EQ(strip.N(), 3);
  EXPECT_FLOAT_EQ(strip.FW(), 30.0f);
  EXPECT_FLOAT_EQ(strip.FH(), 30.0f);
  const IBitmap again = resources.LoadBitmap("Strip.png", 1, false, 1);
  // The same pointer although the frame count differs: frames belong to the handle, the decoded
  // pixels to the cache.
  EXPECT_EQ(again.GetAPIBitmap(), strip.GetAPIBitmap());
  const IBitmap photo = resources.LoadBitmap("Photo.jpg", 1, false, 1);
  ASSERT_TRUE(photo.IsValid());
  EXPECT_EQ(photo.GetAPIBitmap()->WidthPx(), 16);
  // Noise exercises every coefficient range of the JPEG decoder.
  unsigned state = 12345;
  // Neither side is a multiple of the 8-pixel JPEG block (67 = 8 x 8 + 3, 45 = 5 x 8 + 5), so the
  // right and bottom blocks are partly filled. The fixed seed and wrapping unsigned arithmetic
  // repeat the same noise on every run, and the lowest byte is skipped because the low bits of
  // such a generator repeat quickly.
  WriteJPEG(folder.File("Noise.jpg"), 67, 45, [&](int, int) {
    state = state * 1103515245u + 12345u;
    return IColor(255, (state >> 8) & 255, (state >> 16) & 255, (state >> 24) & 255);
  });
  EXPECT_TRUE(resources.LoadBitmap("Noise.jpg", 1, false, 1).IsValid());
}

TEST_F(Resources, MissingOrDamagedFilesGiveInvalidHandlesAndNothingThrows)
{
  WriteTextFile(folder.File("Broken.png"), "not an image at all");
  WriteTextFile(folder.File("Broken.svg"), "<svg");
  WriteTextFile(folder.File("Broken.ttf"), "not a font");
  // Well-formed, unlike Broken.svg, but with neither a width and height nor a view box there is no
  // size to give it.
  WriteTextFile(folder.File("Sizeless.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  GraphicsResources resources;
  EXPECT_FALSE(resources.LoadBitmap("Missing.png", 1, false, 1).IsValid());
  EXPECT_FALSE(resources.LoadBitmap("Broken.png", 1, false, 1).IsValid());
  EXPECT_FALSE(resources.LoadSVG("Missing.svg", "px", 72).IsValid());
  EXPECT_FALSE(resources.LoadSVG("Broken.svg", "px", 72).IsValid());
  EXPECT_FALSE(resources.LoadSVG("Sizeless.svg", "px", 72).IsValid());
  EXPECT_FALSE(resources.LoadFont("Roboto-Regular", "Missing.ttf"));
  EXPECT_FALSE(resources.LoadFont("Roboto-Regular", "Broken.ttf"));
  // Neither failed load may register the name, and with no font loaded there is nothing to fall
  // back to.
  EXPECT_EQ(resources.GetFontFace("Roboto-Regular"), nullptr);
}

TEST_F(Resources, FontsAndSVGDocumentsLoadByNameWithTheirSizes)
{
  // Copied under a plain file name so that LoadFont has to find it through the resource folder.
  std::filesystem::copy_file(RobotoPath(), folder.File("Roboto-Regular.ttf"));
  WriteTextFile(folder.File("Gear.svg"), MakeSVG(24, 12, "#000000", "#ffffff"));
  WriteTextFile(folder.File("Box.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 40 10\"/>");
  GraphicsResources resources;
  ASSERT_TRUE(resources.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
  EXPECT_TRUE(resources.HasFont("Roboto-Regular"));
  EXPECT_NE(resources.GetFontFace("Michroma-Regular"), nullptr); // falls back to the first font
  const ISVG gear = resources.LoadSVG("Gear.svg", "px", 72);
  ASSERT_TRUE(gear.IsValid());
  EXPECT_FLOAT_EQ(gear.W(), 24.0f);
  EXPECT_FLOAT_EQ(gear.H(), 12.0f);
  const ISVG box = resources.LoadSVG("Box.svg", "px", 72); // no width: the view box gives the size
  EXPECT_FLOAT_EQ(box.W(), 40.0f);
  EXPECT_FLOAT_EQ(box.H(), 10.0f);
}

// Not a Resources test, since the default folders have to be checked before an override is set.
TEST(ResourceLocator, ResourcesAreFoundBesideTheModuleOrInResourcesOneLevelUp)
{
  const std::string module = GetModulePath();
  ASSERT_FALSE(module.empty());
  EXPECT_TRUE(std::filesystem::exists(module));
  // The test program is linked with this code, so the module is the program itself.
  EXPECT_EQ(module, std::filesystem::canonical("/proc/self/exe").string());
  const std::string folder = GetModuleFolder();
  // The order matters, as the folder beside the module comes first. GetModuleFolder ends in a
  // slash, so the names are appended directly.
  EXPECT_EQ(GetResourceFolders(), (std::vector<std::string>{folder + "Resources/", folder + "../Resources/"}));

  TempFolder temp;
  SetResourceFolderOverride(temp.Path().string());
  WriteTextFile(temp.File("ThirdPartyNotices.txt"), "notices");
  EXPECT_EQ(LocateResource("ThirdPartyNotices.txt"), temp.File("ThirdPartyNotices.txt"));
  EXPECT_EQ(LocateResource("Absent.txt"), "");
  // A full path to an existing file comes back unchanged.
  EXPECT_EQ(LocateResource(temp.File("ThirdPartyNotices.txt")), temp.File("ThirdPartyNotices.txt"));
  std::filesystem::create_directory(temp.File("Folder.png"));
  EXPECT_EQ(LocateResource("Folder.png"), ""); // only regular files
  // A plain TEST has no TearDown, so the override is undone here.
  SetResourceFolderOverride("");
}
