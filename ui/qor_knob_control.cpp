#include "ui/qor_knob_control.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/graphics/igraphics.h"
#include "ui/palette.h"

using namespace iplug::igraphics;

namespace {
constexpr float kTrackSize = 2.0f;
constexpr float kPointerFrac = 0.55f;
} // namespace

QORKnobControl::QORKnobControl(const IRECT& bounds, int paramIdx, const char* label, const IBitmap& bitmap)
    : IVKnobControl(bounds, paramIdx, label, ControlStyle, -135.0f, 135.0f, -135.0f, kTrackSize)
    , IBitmapBase(bitmap)
{
  IBitmapBase::AttachIControl(this);
  SetInnerPointerFrac(kPointerFrac);
}

QORKnobControl::~QORKnobControl() = default;

void QORKnobControl::OnRescale() { ReloadBitmapForScale(); }

void QORKnobControl::DrawBackground(IGraphics& g, const IRECT& rect)
{
  if (GetColor(kBG).A == 0)
    return;
  const IRECT panel = rect.GetPadded(-0.5f);
  g.FillRoundRect(GetColor(kBG), panel, kPanelRadius, &mBlend);
  g.DrawRoundRect(GetColor(kFR), panel, kPanelRadius, &mBlend, 1.0f);
}

void QORKnobControl::DrawWidget(IGraphics& g)
{
  const IRECT& w = mWidgetBounds;
  const float cx = w.MW();
  const float cy = w.MH();
  const float r = ArcRadius(w.W(), w.H());
  // The bitmap follows the widget's width also where the widget is shorter: the knob keeps its
  // size when the label and value bands squeeze the widget.
  const float side = std::max(1.0f, w.W());
  const IRECT square(cx - 0.5f * side, cy - 0.5f * side, cx + 0.5f * side, cy + 0.5f * side);
  const float angle = GetAngleForValue(GetValue());

  // Half a unit right: the arc then sits centred on the bitmap's ring at every scale.
  DrawIndicatorTrack(g, angle, cx + 0.5f, cy, r);
  g.DrawFittedBitmap(mBitmap, square);

  const float t = (angle - 90.0f) / 180.0f * std::numbers::pi_v<float>;
  const float x = cx + kPointerFrac * r * std::cos(t);
  const float y = cy + kPointerFrac * r * std::sin(t);
  const IColor dot = GetColor(mMouseIsOver ? kX3 : kX1);
  g.PathClear();
  g.PathCircle(x, y, kDotRadius);
  g.PathFill(IPattern::CreateRadialGradient(x, y, 4.0f, {{dot, 0.0f}, {dot, 0.8f}, {COLOR_TRANSPARENT, 1.0f}}),
             IFillOptions(), &mBlend);
  g.PathCircle(x, y, kDotRadius);
  g.PathStroke(IColor(127, 0, 0, 0), 1.0f, IStrokeOptions(), &mBlend);
}
