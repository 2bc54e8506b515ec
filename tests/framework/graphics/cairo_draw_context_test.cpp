// The Cairo drawing context on its own: text that is not UTF-8, numbers that are not finite,
// corner radii, arc angles and clipping, each followed by pixel probes, and the context's state
// left as it was found.
#include <cairo.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "framework/graphics/cairo_draw_context.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// A 100 x 100 editor-unit surface at a scale, cleared to black.
class Canvas {
public:
  explicit Canvas(float scale = 1.0f)
      : mScale(scale)
  {
    const int size = static_cast<int>(100 * scale);
    mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    mCr = cairo_create(mSurface);
    cairo_set_source_rgb(mCr, 0, 0, 0);
    cairo_paint(mCr);
    resources.LoadFont("Roboto-Regular", RobotoPath());
  }
  ~Canvas()
  {
    cairo_destroy(mCr);
    cairo_surface_destroy(mSurface);
  }
  CairoDrawContext Context() { return CairoDrawContext(mCr, mScale, resources); }
  cairo_t* Cr() { return mCr; }
  // The colour at editor point (x, y), alpha ignored (the surface is opaque).
  IColor At(float x, float y)
  {
    cairo_surface_flush(mSurface);
    const int stride = cairo_image_surface_get_stride(mSurface);
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(mSurface) +
                                                        static_cast<int>(y * mScale) * stride);
    const uint32_t p = row[static_cast<int>(x * mScale)];
    return IColor(static_cast<int>(p >> 24), (p >> 16) & 255, (p >> 8) & 255, p & 255);
  }

  GraphicsResources resources;

private:
  float mScale;
  cairo_surface_t* mSurface;
  cairo_t* mCr;
};

} // namespace

TEST(CairoDrawContext, TextThatIsNotUTF8LosesNothingElseOfTheFrame)
{
  const char* texts[] = {"\xff\xfe", "caf\xc3", "\xc0\xaf overlong", "\xed\xa0\x80 surrogate", "ok \xf4\x90\x80\x80"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Canvas canvas;
    {
      CairoDrawContext ctx = canvas.Context();
      ctx.DrawText(IText(14, COLOR_WHITE, "Roboto-Regular"), text, IRECT(0, 0, 100, 50), nullptr);
      IRECT box(0, 0, 100, 50);
      EXPECT_GT(ctx.MeasureText(IText(14), text, box), 0.0f);
      ctx.FillRect(COLOR_GREEN, IRECT(0, 60, 100, 100), nullptr);
    }
    EXPECT_EQ(cairo_status(canvas.Cr()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(canvas.At(50, 80), COLOR_GREEN);
  }
}

TEST(CairoDrawContext, NonFiniteNumbersDrawNothingAndBreakNothing)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Canvas canvas;
  {
    CairoDrawContext ctx = canvas.Context();
    ctx.FillRect(COLOR_RED, IRECT(nan, 0, 50, 50), nullptr);
    ctx.FillRoundRect(COLOR_RED, IRECT(0, 0, inf, 50), 3, 3, 3, 3, nullptr);
    ctx.FillEllipse(COLOR_RED, IRECT(0, 0, 0, 50), nullptr); // zero width: a singular scale in Cairo
    ctx.DrawArc(COLOR_RED, 50, 50, 20, 0, nan, nullptr, 2);
    ctx.DrawCircle(COLOR_RED, 50, 50, inf, nullptr, 2);
    ctx.DrawGrid(COLOR_RED, IRECT(0, 0, 100, 100), 0, 1e-9f, nullptr, 1); // no flood of lines
    ctx.DrawText(IText(nan, COLOR_RED), "size", IRECT(0, 0, 100, 100), nullptr);
    ctx.DrawText(IText(14, COLOR_RED).WithAngle(inf), "angle", IRECT(0, 0, 100, 100), nullptr);
    ctx.PathMoveTo(0, 0);
    ctx.PathLineTo(nan, 50);
    ctx.PathLineTo(100, 100);
    ctx.PathFill(COLOR_RED, IFillOptions(), nullptr); // the whole path is dropped
    ctx.PathRect(IRECT(0, 0, 100, 100));
    ctx.PathFill(IPattern::CreateLinearGradient(0, 0, nan, 0, {{COLOR_RED, 0}, {COLOR_RED, 1}}), IFillOptions(),
                 nullptr);
    ctx.PushClip(IRECT(nan, nan, nan, nan));
    ctx.FillRect(COLOR_RED, IRECT(0, 0, 100, 100), nullptr); // clipped away entirely
    ctx.PopClip();
    ctx.FillRect(COLOR_BLUE, IRECT(60, 60, 100, 100), nullptr);
  }
  EXPECT_EQ(cairo_status(canvas.Cr()), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(canvas.At(20, 20), COLOR_BLACK);
  EXPECT_EQ(canvas.At(80, 80), COLOR_BLUE);
}

TEST(CairoDrawContext, ArcsStartAtTwelveOClockAndTurnClockwise)
{
  Canvas canvas;
  {
    CairoDrawContext ctx = canvas.Context();
    ctx.DrawArc(COLOR_WHITE, 50, 50, 30, 0, 90, nullptr, 6); // 12 to 3 o'clock
    ctx.FillArc(COLOR_RED, 50, 50, 10, 180, 270, nullptr);   // 6 to 9 o'clock
  }
  const float d = 30.0f / std::sqrt(2.0f);
  EXPECT_EQ(canvas.At(50, 20), COLOR_WHITE);         // 12 o'clock
  EXPECT_EQ(canvas.At(80, 49), COLOR_WHITE);         // 3 o'clock, just above the end
  EXPECT_EQ(canvas.At(50 + d, 50 - d), COLOR_WHITE); // half way
  EXPECT_EQ(canvas.At(50 - d, 50 - d), COLOR_BLACK); // not the other side
  EXPECT_EQ(canvas.At(50, 80), COLOR_BLACK);
  EXPECT_EQ(canvas.At(45, 55), COLOR_RED); // lower left quadrant
  EXPECT_EQ(canvas.At(55, 55), COLOR_BLACK);
}

TEST(CairoDrawContext, CornerRadiiAreLimitedToHalfTheShorterSide)
{
  Canvas canvas(2.0f);
  {
    CairoDrawContext ctx = canvas.Context();
    // 80 x 20 with a radius of 100: a stadium with 10-unit ends, not a shape folded over itself.
    ctx.FillRoundRect(COLOR_WHITE, IRECT(10, 10, 90, 30), 100, 100, 100, 100, nullptr);
    ctx.FillRoundRect(COLOR_RED, IRECT(10, 50, 90, 70), 0, 0, 0, 0, nullptr); // square corners
  }
  EXPECT_EQ(canvas.At(50, 20), COLOR_WHITE);
  EXPECT_EQ(canvas.At(20, 20), COLOR_WHITE); // inside the left end
  EXPECT_EQ(canvas.At(11, 11), COLOR_BLACK); // the rounded-off corner
  EXPECT_EQ(canvas.At(10.5f, 50.5f), COLOR_RED);
}

TEST(CairoDrawContext, ClipsNestAndTheHostsStateSurvivesThePass)
{
  Canvas canvas;
  cairo_translate(canvas.Cr(), 0, 0);
  cairo_matrix_t before;
  cairo_get_matrix(canvas.Cr(), &before);
  {
    CairoDrawContext ctx = canvas.Context();
    ctx.PushClip(IRECT(0, 0, 50, 100));
    ctx.PushClip(IRECT(25, 0, 100, 100));
    ctx.FillRect(COLOR_GREEN, IRECT(0, 0, 100, 50), nullptr);
    ctx.PopClip();
    ctx.FillRect(COLOR_RED, IRECT(0, 50, 100, 100), nullptr);
    // The second pop is left to the destructor.
  }
  EXPECT_EQ(canvas.At(10, 25), COLOR_BLACK);
  EXPECT_EQ(canvas.At(30, 25), COLOR_GREEN);
  EXPECT_EQ(canvas.At(60, 25), COLOR_BLACK);
  EXPECT_EQ(canvas.At(10, 75), COLOR_RED);
  EXPECT_EQ(canvas.At(60, 75), COLOR_BLACK);
  cairo_matrix_t after;
  cairo_get_matrix(canvas.Cr(), &after);
  EXPECT_EQ(after.xx, before.xx);
  double x1, y1, x2, y2;
  cairo_clip_extents(canvas.Cr(), &x1, &y1, &x2, &y2);
  EXPECT_EQ(x2, 100.0); // no clip left behind
}
