/*
 * Draws one page that exercises the drawing primitives, and names the colours that must come out
 * at chosen points of it. WriteAssets makes the image files first; Attach then loads them and
 * turns a table of captioned draw functions into one control per entry, over a background control.
 * A cell is known by its index, which is its place in that table: Cell and Area turn the index
 * into rectangles, and Probes relies on the same indices and colours. Inserting or reordering
 * entries therefore means renumbering the probes.
 */
#include "tests/framework/graphics/support/primitives_page.h"

#include <functional>

#include "tests/framework/graphics/support/graphics_fixtures.h"

using namespace iplug::igraphics;

namespace kestrane::testing {

namespace {

// The first argument is alpha. The draw functions and Probes share these constants, so changing
// one changes both the picture and the expected colour.
const IColor kRed(255, 220, 40, 40);
const IColor kGreen(255, 40, 200, 90);
const IColor kBlue(255, 40, 90, 220);
const IColor kYellow(255, 240, 200, 40);
const IColor kOrange(255, 250, 140, 30);
const IColor kAccent(255, 80, 133, 232);
const IColor kMagenta(255, 200, 60, 200);
const IColor kCaption(255, 230, 230, 230);
const IColor kTop(255, 36, 40, 52);
const IColor kBottom(255, 20, 22, 28);

using CellDraw = std::function<void(IGraphics&, const IRECT& area, const IBlend* blend)>;

class PageBackground : public IControl {
public:
  explicit PageBackground(const IRECT& bounds)
      : IControl(bounds)
  {
    SetIgnoreMouse(true);
  }
  void Draw(IGraphics& g) override
  {
    g.PathRect(mRECT);
    g.PathFill(IPattern::CreateLinearGradient(0.0f, mRECT.T, 0.0f, mRECT.B, {{kTop, 0.0f}, {kBottom, 1.0f}}));
    // Each outline is inset by 3 units, so two neighbours stay 6 units apart and clear of the
    // drawing area, which is inset by 8.
    for (int i = 0; i < PrimitivesPage::kColumns * PrimitivesPage::kRows; ++i)
      g.DrawRoundRect(IColor(60, 255, 255, 255), PrimitivesPage::Cell(i).GetPadded(-3.0f), 6.0f, nullptr, 1.0f);
  }
};

// Pairs a draw function with its caption. The function gets the control's own blend, so whatever
// blend is set on the control applies to the drawing and the caption alike.
class PrimitiveCell : public IControl {
public:
  PrimitiveCell(int index, const char* caption, CellDraw draw)
      : IControl(PrimitivesPage::Cell(index))
      , mIndex(index)
      , mCaption(caption)
      , mDraw(std::move(draw))
  {
  }
  void Draw(IGraphics& g) override
  {
    // The drawing is placed by the index and the caption by mRECT, so moving this control would
    // move its caption alone.
    mDraw(g, PrimitivesPage::Area(mIndex), &mBlend);
    // In cell 0 this is 8,76 to 92,92. The drawing area ends at 74, which leaves a gap of 2 units.
    const IRECT captionBox = mRECT.GetPadded(-8.0f).GetFromBottom(16.0f);
    g.DrawText(IText(11.0f, kCaption, "Roboto-Regular"), mCaption.c_str(), captionBox, &mBlend);
  }

private:
  int mIndex;
  std::string mCaption;
  CellDraw mDraw;
};

// Splits a square image into four quadrants: red and green above, blue and yellow below. The
// middle column and row belong to the right and bottom halves, so for size 40 pixel 19 is left and
// pixel 20 is right.
IColor PatternPixel(int x, int y, int size)
{
  const bool right = x >= size / 2;
  const bool bottom = y >= size / 2;
  if (!right && !bottom)
    return kRed;
  if (right && !bottom)
    return kGreen;
  if (!right)
    return kBlue;
  return kYellow;
}

} // namespace

// Cells are 100 x 100 units (600 / 6 by 400 / 4). Cell 7 is the second cell of the second row:
// 100,100 to 200,200.
IRECT PrimitivesPage::Cell(int i) { return IRECT(0, 0, kWidth, kHeight).GetGridCell(i, kRows, kColumns); }

// Leaves 84 x 66 units of each cell: 8 off every side, then 18 more off the bottom for the
// caption. For cell 7 that is 108,108 to 192,174.
IRECT PrimitivesPage::Area(int i) { return Cell(i).GetPadded(-8.0f).GetReducedFromBottom(18.0f); }

void PrimitivesPage::WriteAssets(const std::string& folder)
{
  // Both sizes hold the same quadrants, so the colour expected at a probe does not depend on which
  // of the two files is drawn.
  WritePNG(folder + "/Pattern.png", 40, 40, [](int x, int y) { return PatternPixel(x, y, 40); });
  WritePNG(folder + "/Pattern@2x.png", 80, 80, [](int x, int y) { return PatternPixel(x, y, 80); });
  // The factors keep the channels in range: at most 63 * 4 = 252 for red and 47 * 5 = 235 for
  // green.
  WriteJPEG(folder + "/Photo.jpg", 64, 48, [](int x, int y) { return IColor(255, x * 4, y * 5, 160); });
  WriteTextFile(folder + "/Icon.svg", MakeSVG(60, 30, "#3050a0", "#f0f0f0"));
}

std::vector<IControl*> PrimitivesPage::Attach(IGraphics& g)
{
  // The captions and the text cells refer to the font by this name, so it is loaded before any of
  // them can draw.
  g.LoadFont("Roboto-Regular", RobotoPath().c_str());
  const IBitmap pattern = g.LoadBitmap("Pattern.png");
  const IBitmap photo = g.LoadBitmap("Photo.jpg");
  const ISVG icon = g.LoadSVG("Icon.svg");
  const IText text(14.0f, COLOR_WHITE, "Roboto-Regular");

  g.AttachControl(new PageBackground(IRECT(0, 0, kWidth, kHeight)));
  struct Entry {
    const char* caption;
    CellDraw draw;
  };
  // The order fixes the cell numbers, from 0 for "FillRect" to 23 for "Rotated -30". The functions
  // run long after Attach has returned, so they capture the images and the text style by copy, not
  // by reference.
  const std::vector<Entry> entries = {
      {"FillRect", [](IGraphics& g, const IRECT& a, const IBlend* b) { g.FillRect(kRed, a, b); }},
      {"DrawRect",
       [](IGraphics& g, const IRECT& a, const IBlend* b) { g.DrawRect(COLOR_WHITE, a.GetPadded(-4), b, 3); }},
      {"FillRoundRect", [](IGraphics& g, const IRECT& a, const IBlend* b) { g.FillRoundRect(kGreen, a, 12, b); }},
      // A radius past half the shorter side makes a stadium, not a loop.
      {"DrawRoundRect", [](IGraphics& g, const IRECT& a, const IBlend* b) { g.DrawRoundRect(kYellow, a, 500, b, 2); }},
      {"FillEllipse", [](IGraphics& g, const IRECT& a, const IBlend* b) { g.FillEllipse(kBlue, a, b); }},
      {"DrawCircle",
       [](IGraphics& g, const IRECT& a, const IBlend* b) { g.DrawCircle(kOrange, a.MW(), a.MH(), 24, b, 4); }},
      {"DrawArc",
       [](IGraphics& g, const IRECT& a, const IBlend* b) { g.DrawArc(kAccent, a.MW(), a.MH(), 26, -135, 135, b, 6); }},
      {"FillArc",
       [](IGraphics& g, const IRECT& a, const IBlend* b) { g.FillArc(kMagenta, a.MW(), a.MH(), 28, 0, 90, b); }},
      {"DrawLine",
       [](IGraphics& g, const IRECT& a, const IBlend* b) {
         g.DrawLine(COLOR_WHITE, a.L, a.T, a.R, a.B, b, 1);
         g.DrawLine(kYellow, a.L, a.MH(), a.R, a.MH(), b, 2);
         g.DrawLine(kAccent, a.MW(), a.T, a.MW(), a.B, b, 4);
       }},
      {"DrawGrid", [](IGraphics& g, const IRECT& a, const IBlend* b) { g.DrawGrid(COLOR_GRAY, a, 10, 5, b, 1); }},
      {"Linear gradient",
       [](IGraphics& g, const IRECT& a, const IBlend* b) {
         g.PathRect(a);
         g.PathFill(IPattern::CreateLinearGradient(a.L, 0, a.R, 0, {{kRed, 0.0f}, {kBlue, 1.0f}}), IFillOptions(), b);
       }},
      {"Radial gradient",
       [](IGraphics& g, const IRECT& a, const IBlend* b) {
         g.PathCircle(a.MW(), a.MH(), 28);
         // Solid white reaches half the gradient radius, 15 units, so the probe at the centre sees
         // pure white. The circle's radius of 28 ends just short of the gradient's 30, where the
         // colour has faded out completely.
         g.PathFill(IPattern::CreateRadialGradient(
                        a.MW(), a.MH(), 30, {{COLOR_WHITE, 0.0f}, {COLOR_WHITE, 0.5f}, {COLOR_TRANSPARENT, 1.0f}}),
                    IFillOptions(), b);
       }},
      {"DrawBitmap",
       [pattern](IGraphics& g, const IRECT& a, const IBlend* b) {
         g.DrawBitmap(pattern, a.GetCentredInside(pattern.W(), pattern.H()), 0, 0, b);
       }},
      {"DrawFittedBitmap",
       [pattern](IGraphics& g, const IRECT& a, const IBlend* b) { g.DrawFittedBitmap(pattern, a, b); }},
      {"JPEG", [photo](IGraphics& g, const IRECT& a, const IBlend* b) { g.DrawFittedBitmap(photo, a, b); }},
      {"DrawSVG", [icon](IGraphics& g, const IRECT& a, const IBlend* b) { g.DrawSVG(icon, a, b); }},
      {"Blend 50%",
       [](IGraphics& g, const IRECT& a, const IBlend* b) {
         g.FillRect(COLOR_BLACK, a.GetFromLeft(0.5f * a.W()), b);
         g.FillRect(COLOR_RED, a.GetFromRight(0.5f * a.W()), b);
         // Scales the weight of the incoming blend instead of replacing it, so the cell's own
         // blend still counts.
         const IBlend half(EBlend::Default, 0.5f * BlendWeight(b));
         g.FillRect(COLOR_WHITE, a.GetFromTop(0.5f * a.H()), &half);
       }},
      {"PathFill (winding)",
       [](IGraphics& g, const IRECT& a, const IBlend* b) {
         // A five-pointed star drawn as one self-crossing line: non-zero winding fills its centre.
         const float cx = a.MW(), cy = a.MH(), r = 0.48f * a.H();
         // The points are in drawing order, each two corners on from the last: top, lower right,
         // upper left, upper right, lower left. Visiting them in order round the circle would give
         // a plain pentagon with no crossings.
         const float xs[] = {0.0f, 0.588f, -0.951f, 0.951f, -0.588f};
         const float ys[] = {-1.0f, 0.809f, -0.309f, -0.309f, 0.809f};
         g.PathMoveTo(cx + r * xs[0], cy + r * ys[0]);
         for (int i = 1; i < 5; ++i)
           g.PathLineTo(cx + r * xs[i], cy + r * ys[i]);
         g.PathClose();
         g.PathFill(kYellow, IFillOptions(), b);
       }},
      {"Text near, top",
       [text](IGraphics& g, const IRECT& a, const IBlend* b) {
         g.DrawText(text.WithAlign(EAlign::Near).WithVAlign(EVAlign::Top), "Near", a, b);
       }},
      {"Text centre", [text](IGraphics& g, const IRECT& a, const IBlend* b) { g.DrawText(text, "Centre", a, b); }},
      {"Text far, bottom",
       [text](IGraphics& g, const IRECT& a, const IBlend* b) {
         g.DrawText(text.WithAlign(EAlign::Far).WithVAlign(EVAlign::Bottom), "Far", a, b);
       }},
      {"Clipped to its cell",
       [text](IGraphics& g, const IRECT& a, const IBlend* b) {
         g.DrawText(text.WithAlign(EAlign::Near), "A text far too long for its cell", a, b);
       }},
      {"Ill-formed UTF-8",
       [text](IGraphics& g, const IRECT& a, const IBlend* b) {
         g.DrawText(text, "bad \xff\xfe byte", a.GetFromTop(0.5f * a.H()), b);
         g.DrawText(text, "caf\xc3", a.GetFromBottom(0.5f * a.H()), b); // cut inside a character
         // Drawn last, so the strip shows only if drawing carries on after the ill-formed strings;
         // Probes checks it.
         g.FillRect(kGreen, a.GetFromBottom(6.0f), b);
       }},
      {"Rotated -30",
       [text](IGraphics& g, const IRECT& a, const IBlend* b) { g.DrawText(text.WithAngle(-30.0f), "Rotated", a, b); }},
  };
  std::vector<IControl*> cells;
  // The position in the table becomes the cell index. The background is not among the returned
  // controls.
  for (size_t i = 0; i < entries.size(); ++i)
    cells.push_back(g.AttachControl(new PrimitiveCell(static_cast<int>(i), entries[i].caption, entries[i].draw)));
  return cells;
}

std::vector<PixelProbe> PrimitivesPage::Probes()
{
  // Turns fractions of a cell's drawing area into page units: 0.5, 0.5 in cell 0 gives 50, 41.
  const auto at = [](int cell, float fx, float fy) {
    const IRECT a = Area(cell);
    return std::pair<float, float>(a.L + fx * a.W(), a.T + fy * a.H());
  };
  std::vector<PixelProbe> probes;
  const auto add = [&](const char* what, int cell, float fx, float fy, IColor expected, int tolerance = 3) {
    const auto [x, y] = at(cell, fx, fy);
    probes.push_back({what, x, y, expected, tolerance});
  };
  add("FillRect", 0, 0.5f, 0.5f, kRed);
  add("FillRoundRect centre", 2, 0.5f, 0.5f, kGreen);
  add("FillEllipse centre", 4, 0.5f, 0.5f, kBlue);
  // In units this is about 10 right of and 13 above the centre, some 17 away from it and so well
  // inside the radius of 28.
  add("FillArc first quadrant", 7, 0.62f, 0.3f, kMagenta);
  // At 2% of the width the red and blue channels are already 180 * 0.02 = 3.6 away from the end
  // colour, more than the default tolerance of 3.
  add("Linear gradient left", 10, 0.02f, 0.5f, kRed, 8);
  add("Linear gradient right", 10, 0.98f, 0.5f, kBlue, 8);
  add("Radial gradient centre", 11, 0.5f, 0.5f, COLOR_WHITE);
  // The bitmap is 40 units wide and centred, so 10 units from the middle lands in the centre of a
  // quadrant. Dividing by the area's size gives the fraction that the helper multiplies back.
  add("DrawBitmap top-left quadrant", 12, 0.5f - 10.0f / Area(12).W(), 0.5f - 10.0f / Area(12).H(), kRed);
  add("DrawBitmap bottom-right quadrant", 12, 0.5f + 10.0f / Area(12).W(), 0.5f + 10.0f / Area(12).H(), kYellow);
  add("DrawFittedBitmap top-right", 13, 0.75f, 0.25f, kGreen);
  add("DrawFittedBitmap bottom-left", 13, 0.25f, 0.75f, kBlue);
  // The SVG colours from WriteAssets in decimal: f0 is 240, and 30, 50, a0 are 48, 80, 160.
  add("SVG circle", 15, 0.5f, 0.5f, IColor(255, 240, 240, 240));
  add("SVG fill", 15, 0.2f, 0.5f, IColor(255, 48, 80, 160));
  // Half of 255 is 127.5, rounded to 128. Over red the red channel stays at 255 because both
  // colours have it full.
  add("White at 50% over black", 16, 0.25f, 0.25f, IColor(255, 128, 128, 128), 2);
  add("White at 50% over red", 16, 0.75f, 0.25f, IColor(255, 255, 128, 128), 2);
  add("Star centre (non-zero winding)", 17, 0.5f, 0.52f, kYellow);
  // 0.98 of 66 units is 64.7, inside the green strip that covers 60 to 66.
  add("Drawn after ill-formed UTF-8", 22, 0.5f, 0.98f, kGreen);
  return probes;
}

} // namespace kestrane::testing
