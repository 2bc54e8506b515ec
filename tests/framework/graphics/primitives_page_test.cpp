// The primitives page drawn by the Cairo context at 1x and 2x: every probe shows its colour at
// both scales, and the two scales agree wherever the page is sampled.
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/resource_locator.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/framework/graphics/support/primitives_page.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

bool Near(const IColor& a, const IColor& b, int tolerance)
{
  return std::abs(a.A - b.A) <= tolerance && std::abs(a.R - b.R) <= tolerance && std::abs(a.G - b.G) <= tolerance &&
         std::abs(a.B - b.B) <= tolerance;
}

std::string Describe(const IColor& c)
{
  std::ostringstream os;
  os << "(" << c.A << ", " << c.R << ", " << c.G << ", " << c.B << ")";
  return os.str();
}

// Renders the page at a screen scale; the host keeps the surface for probing.
struct RenderedPage {
  explicit RenderedPage(float screenScale)
  {
    PrimitivesPage::WriteAssets(folder.Path().string());
    SetResourceFolderOverride(folder.Path().string());
    platform.screenScale = screenScale;
    host.Host(graphics);
    PrimitivesPage::Attach(graphics);
    host.Frame();
    // Set KESTRANE_SCREENSHOT_DIR to keep the renders (docs/ shows them).
    if (const char* dir = std::getenv("KESTRANE_SCREENSHOT_DIR"))
      host.WritePNG(std::string(dir) + "/graphics-primitives-" + std::to_string(static_cast<int>(screenScale)) +
                    "x.png");
    SetResourceFolderOverride("");
  }
  TempFolder folder;
  FakePlatform platform;
  IGraphics graphics{nullptr, PrimitivesPage::kWidth, PrimitivesPage::kHeight};
  HeadlessHost host{platform};
};

} // namespace

TEST(PrimitivesPage, ProbesShowTheirColoursAtOneAndTwoTimesAndTheScalesAgree)
{
  RenderedPage one(1.0f);
  RenderedPage two(2.0f);
  ASSERT_EQ(one.host.SurfaceWidth(), 600);
  ASSERT_EQ(two.host.SurfaceWidth(), 1200);
  ASSERT_EQ(two.host.SurfaceHeight(), 800);
  for (const PixelProbe& probe : PrimitivesPage::Probes()) {
    SCOPED_TRACE(probe.what);
    EXPECT_PRED3(Near, one.host.Pixel(probe.x, probe.y), probe.expected, probe.tolerance)
        << "1x " << Describe(one.host.Pixel(probe.x, probe.y));
    EXPECT_PRED3(Near, two.host.Pixel(probe.x, probe.y), probe.expected, probe.tolerance)
        << "2x " << Describe(two.host.Pixel(probe.x, probe.y));
  }
  // Away from edges (where antialiasing differs with the scale) both renders are the same page.
  int compared = 0;
  for (float y = 5.0f; y < 400.0f; y += 37.0f) {
    for (float x = 5.0f; x < 600.0f; x += 41.0f) {
      const IColor a = one.host.Pixel(x, y);
      const IColor b = two.host.Pixel(x, y);
      const IColor a2 = one.host.Pixel(x + 1.0f, y + 1.0f);
      if (!Near(a, a2, 2))
        continue; // an edge passes here
      ++compared;
      EXPECT_PRED3(Near, a, b, 12) << "at (" << x << ", " << y << "): 1x " << Describe(a) << ", 2x " << Describe(b);
    }
  }
  EXPECT_GT(compared, 100);
}
