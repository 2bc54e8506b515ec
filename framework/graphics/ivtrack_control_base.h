// IVTrackControlBase: the base of vector controls made of parallel vertical tracks, one per
// value, each filled from the bottom up to its value (meters, multi-sliders) [GUI thread].
//
// Areas: label, widget and value as IVectorBase::MakeRects computes them; the tracks share the
// widget side by side, kTrackGap apart, each the widget's full height; with steps, the widget is
// also cut into that many equal bands from the bottom up (the step rectangles), whose borders are
// drawn across the tracks. OnResize rebuilds both from the widget; a derived control that moves
// the widget calls MakeTrackRects and MakeStepRects itself afterwards.
//
// Draw paints the background, the label, DrawWidget (DrawTrack for each track, then the step
// borders) and the value. DrawTrack paints the track's background (DrawTrackBackground) and its
// filled part (DrawTrackHandle, given the part from the bottom up to the value), then its frame
// when the style draws frames.
#pragma once

#include <vector>

#include "framework/graphics/icontrol.h"
#include "framework/graphics/ivector_base.h"

namespace iplug {
namespace igraphics {

class IVTrackControlBase : public IControl, public IVectorBase {
public:
  static constexpr float kTrackGap = 1.0f;

  // nTracks values (at least one), each 0..1; nSteps 0 for a continuous track.
  IVTrackControlBase(const IRECT& bounds, const char* label, const IVStyle& style, int nTracks, int nSteps = 0);

  void Draw(IGraphics& g) override;
  void DrawWidget(IGraphics& g) override;
  void OnResize() override;

  int NTracks() const { return NVals(); }
  const IRECT& GetTrackBounds(int chIdx) const { return mTrackBounds.at(static_cast<size_t>(chIdx)); }
  const std::vector<IRECT>& GetStepBounds() const { return mStepBounds; }
  // The filled part of track r for value v: from the bottom up to v of its height.
  static IRECT GetHandleBounds(const IRECT& r, double v);

protected:
  // NTracks() tracks side by side across bounds.
  void MakeTrackRects(const IRECT& bounds);
  // nSteps equal bands of bounds, bottom first.
  void MakeStepRects(const IRECT& bounds, int nSteps);

  virtual void DrawTrack(IGraphics& g, const IRECT& r, int chIdx);
  virtual void DrawTrackBackground(IGraphics& g, const IRECT& r, int chIdx);
  virtual void DrawTrackHandle(IGraphics& g, const IRECT& r, int chIdx);

  int mNSteps;
  std::vector<IRECT> mTrackBounds;
  std::vector<IRECT> mStepBounds;
};

} // namespace igraphics
} // namespace iplug
