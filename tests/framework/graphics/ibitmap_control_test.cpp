// IBitmapControl: placed at a point it takes the bitmap's 1x size, also on a 2x screen where it
// draws the 2x art; it never takes the mouse.
#include <gtest/gtest.h>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/ibitmap_control.h"
#include "framework/graphics/resource_locator.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

TEST(IBitmapControl, AtAPointItTakesTheBitmapsOneTimesSizeOnAnyScreenAndIgnoresTheMouse)
{
  TempFolder folder;
  WritePNG(folder.File("Handle.png"), 22, 16, COLOR_RED);
  WritePNG(folder.File("Handle@2x.png"), 44, 32, COLOR_BLUE);
  SetResourceFolderOverride(folder.Path().string());
  for (const float screen : {1.0f, 2.0f}) {
    SCOPED_TRACE(screen);
    FakePlatform platform;
    platform.screenScale = screen;
    IGraphics g(nullptr, 200, 100);
    HeadlessHost host(platform);
    host.Host(g);
    auto* atPoint =
        static_cast<IBitmapControl*>(g.AttachControl(new IBitmapControl(10, 20, g.LoadBitmap("Handle.png"))));
    auto* inRect = g.AttachControl(new IBitmapControl(IRECT(100, 0, 200, 100), g.LoadBitmap("Handle.png")));
    EXPECT_EQ(atPoint->GetRECT(), IRECT(10, 20, 32, 36));
    EXPECT_EQ(atPoint->GetBitmap().GetScale(), static_cast<int>(screen));
    EXPECT_EQ(g.GetMouseControl(15, 25, false), nullptr);
    EXPECT_EQ(g.GetMouseControl(150, 50, false), nullptr);
    host.Frame();
    const IColor art = screen == 1.0f ? COLOR_RED : COLOR_BLUE;
    EXPECT_EQ(host.Pixel(21, 28), art);
    EXPECT_EQ(host.Pixel(150, 50), art); // stretched over its rectangle
    EXPECT_NE(host.Pixel(40, 28), art);  // beside it
    (void)inRect;
  }
  SetResourceFolderOverride("");
}
