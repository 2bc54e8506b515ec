/*
 * Lays out and paints side-by-side tracks filled up to their values. OnResize turns the control's
 * rectangle into the widget area and then into track and step rectangles, which the drawing
 * methods read later without recomputing them. The value itself is read at draw time, so a changed
 * value needs no new layout.
 */
#include "framework/graphics/ivtrack_control_base.h"

#include <algorithm>

#include "framework/graphics/igraphics.h"

namespace iplug {
namespace igraphics {

IVTrackControlBase::IVTrackControlBase(const IRECT& bounds, const char* label, const IVStyle& style, int nTracks,
                                       int nSteps)
    : IControl(bounds)
    , IVectorBase(style)
    , mNSteps(std::max(0, nSteps))
{
  // At least one value keeps MakeTrackRects from dividing by zero.
  SetNVals(std::max(1, nTracks));
  AttachIControl(this, label);
}

void IVTrackControlBase::OnResize()
{
  // MakeRects must come first: it sets the mWidgetBounds that the next two calls cut up.
  MakeRects(mRECT);
  MakeTrackRects(mWidgetBounds);
  MakeStepRects(mWidgetBounds, mNSteps);
  SetDirty(false);
}

void IVTrackControlBase::MakeTrackRects(const IRECT& bounds)
{
  mTrackBounds.clear();
  const int n = NTracks();
  // Narrow widgets lose the gaps before the tracks lose their width.
  const float gap = std::min(kTrackGap, bounds.W() / (2.0f * n));
  // A widget 10 wide with 10 tracks has a gap of 0.5, not 1, and tracks 0.55 wide.
  const float w = (bounds.W() - gap * (n - 1)) / n;
  for (int i = 0; i < n; ++i) {
    const float l = bounds.L + i * (w + gap);
    mTrackBounds.emplace_back(l, bounds.T, l + w, bounds.B);
  }
}

void IVTrackControlBase::MakeStepRects(const IRECT& bounds, int nSteps)
{
  mStepBounds.clear();
  for (int i = 0; i < nSteps; ++i)
    mStepBounds.push_back(bounds.SubRectVertical(nSteps, nSteps - 1 - i));
}

IRECT IVTrackControlBase::GetHandleBounds(const IRECT& r, double v)
{
  // Clamping keeps the filled part inside the track: 0.25 of a track 200 high fills the lowest 50,
  // and 1.5 fills it all.
  const float h = static_cast<float>(std::clamp(v, 0.0, 1.0)) * r.H();
  return IRECT(r.L, r.B - h, r.R, r.B);
}

void IVTrackControlBase::Draw(IGraphics& g)
{
  DrawBackground(g, mRECT);
  DrawLabel(g);
  DrawWidget(g);
  DrawValue(g, false);
}

void IVTrackControlBase::DrawWidget(IGraphics& g)
{
  // The rectangles are built separately from the value count, so the loop stops at whichever is
  // smaller.
  for (int i = 0; i < NTracks() && i < static_cast<int>(mTrackBounds.size()); ++i)
    DrawTrack(g, mTrackBounds[static_cast<size_t>(i)], i);
  // The border between neighbouring steps.
  for (size_t i = 1; i < mStepBounds.size(); ++i) {
    // Step i's bottom edge borders step i - 1; starting at 1 leaves out the widget's own bottom
    // edge, so four steps give three lines.
    const IRECT& step = mStepBounds[i];
    g.DrawLine(GetColor(kFR), step.L, step.B, step.R, step.B, &mBlend, 1.0f);
  }
}

void IVTrackControlBase::DrawTrack(IGraphics& g, const IRECT& r, int chIdx)
{
  DrawTrackBackground(g, r, chIdx);
  DrawTrackHandle(g, GetHandleBounds(r, GetValue(chIdx)), chIdx);
  // Inset by half the thickness, the stroke's outer edge falls on the track's edge.
  if (mStyle.drawFrame)
    g.DrawRect(GetColor(kFR), r.GetPadded(-0.5f * mStyle.frameThickness), &mBlend, mStyle.frameThickness);
}

void IVTrackControlBase::DrawTrackBackground(IGraphics& g, const IRECT& r, int)
{
  g.FillRect(GetColor(kSH), r, &mBlend);
}

void IVTrackControlBase::DrawTrackHandle(IGraphics& g, const IRECT& r, int)
{
  if (r.H() > 0.0f)
    g.FillRect(GetColor(kX1), r, &mBlend);
}

} // namespace igraphics
} // namespace iplug
