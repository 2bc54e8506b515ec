/*
 * Draws a two-state slide switch as a rounded track with a bitmap for its handle. SwitchStyle
 * adapts the given style before the base class receives it, and GetTrackRect and DrawTrack then
 * read the frame, shadow and emboss settings back from mStyle. The bitmap's height sets the
 * track's height, so a different handle changes both.
 */
#include "ui/qor_switch_control.h"

#include "framework/graphics/igraphics.h"

using namespace iplug::igraphics;

namespace {
constexpr float kTrackRadius = 7.0f;
} // namespace

IVStyle QORSwitchControl::SwitchStyle(const IVStyle& style)
{
  // The shadow offset counts even with shadows off: DrawTrack uses it as the width of the embossed
  // rim.
  return style.WithRoundness(0.666f)
      .WithShowValue(false)
      .WithEmboss(true)
      .WithShadowOffset(1.5f)
      .WithDrawShadows(false)
      .WithColor(kFR, COLOR_BLACK)
      .WithFrameThickness(0.5f)
      .WithWidgetFrac(0.5f)
      .WithLabelOrientation(EOrientation::South);
}

QORSwitchControl::QORSwitchControl(const IRECT& bounds, int paramIdx, const char* label, const IVStyle& style,
                                   const IBitmap& handleBitmap)
    : IVSlideSwitchControl(bounds, paramIdx, label, SwitchStyle(style))
    , IBitmapBase(handleBitmap)
{
  IBitmapBase::AttachIControl(this);
}

QORSwitchControl::~QORSwitchControl() = default;

IRECT QORSwitchControl::GetTrackRect(const IRECT& widget) const
{
  float l = widget.L;
  float t = widget.T;
  float r = widget.R;
  // The outline is centred on the track's edge, so the track moves in by half its thickness to
  // keep the stroke inside the widget: 0.25 units at a thickness of 0.5.
  if (mStyle.drawFrame) {
    l += 0.5f * mStyle.frameThickness;
    t += 0.5f * mStyle.frameThickness;
    r -= 0.5f * mStyle.frameThickness;
  }
  if (mStyle.drawShadows) {
    l += mStyle.shadowOffset;
    r -= mStyle.shadowOffset;
  }
  // The widget's bottom plays no part; the height comes from the bitmap alone.
  return IRECT(l, t, r, t + mBitmap.H());
}

void QORSwitchControl::DrawTrack(IGraphics& g, const IRECT& bounds)
{
  const float o = mStyle.shadowOffset;
  const IRECT track = GetTrackRect(bounds);
  const IRECT inner = track.GetPadded(-o);
  const IRECT shadow = track.GetTranslated(o, o);
  const IColor& fill = GetValue() > 0.5 ? GetColor(kX1) : COLOR_BLACK;
  if (mStyle.drawShadows)
    g.FillRoundRect(GetColor(kSH), shadow, kTrackRadius, &mBlend);
  // The order makes the rim: the track in one colour, the shifted shadow over it, then the fill,
  // inset by 1.5 units on each side so that a ring of the first two stays visible.
  if (mStyle.emboss) {
    g.FillRoundRect(GetColor(kPR), track, kTrackRadius, &mBlend);
    g.FillRoundRect(GetColor(kSH), shadow, kTrackRadius, &mBlend);
    g.FillRoundRect(fill, inner, kTrackRadius, &mBlend);
    if (mMouseIsOver)
      g.FillRoundRect(GetColor(kHL), inner, kTrackRadius, &mBlend);
  } else {
    g.FillRoundRect(fill, track, kTrackRadius, &mBlend);
    if (mMouseIsOver)
      g.FillRoundRect(GetColor(kHL), track, kTrackRadius, &mBlend);
  }
  if (mStyle.drawFrame)
    g.DrawRoundRect(GetColor(kFR), track, kTrackRadius, &mBlend, mStyle.frameThickness);
}

void QORSwitchControl::DrawHandle(IGraphics& g, const IRECT& bounds)
{
  const float bw = mBitmap.W();
  // With bounds from 0 to 60 and a bitmap 20 wide, index 0 puts the handle at 0 to 20 and any
  // other index at 40 to 60.
  const IRECT dest = GetSelectedIdx() == 0 ? IRECT(bounds.L, bounds.T, bounds.L + bw, bounds.B)
                                           : IRECT(bounds.R - bw, bounds.T, bounds.R, bounds.B);
  g.DrawBitmap(mBitmap, dest, 0.0f, 0.0f);
}
