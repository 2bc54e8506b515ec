// QORMeterControl<N>: the editor's level meters, the framework's peak-and-average meter over a
// bitmap plate: N = 1 for the input, 2 for the output [GUI thread].
//
// Records arrive from the plug-in's senders (OnIdle) with message tag 0; the framework's meter
// takes only records of exactly its size whose channels lie inside it, and turns each channel's
// average into a bar position on a logarithmic scale from -70 dB (empty) to -0.01 dB (full).
//
// The bar is a 10-unit strip down the plate's middle, reaching 10 units beyond the widget above
// and below; it is cut into 2-unit segments by a black grid and topped by a 1-unit strip in the
// extra-3 colour. A bar of 2 units or less is not drawn (the grid and the strip are). The output
// meter shows one wide bar while its two channels read exactly the same (a mono signal), and
// two side by side otherwise.
#pragma once

#include "framework/graphics/ibitmap_base.h"
#include "framework/graphics/ivpeak_avg_meter_control.h"

template <int N>
class QORMeterControl : public iplug::igraphics::IVPeakAvgMeterControl<N>, public iplug::igraphics::IBitmapBase {
public:
  static constexpr float kLowRangeDB = -70.0f;
  static constexpr float kHighRangeDB = -0.01f;
  static constexpr float kBarWidth = 10.0f;
  static constexpr float kBarOverhang = 10.0f;

  QORMeterControl(const iplug::igraphics::IRECT& bounds, const iplug::igraphics::IBitmap& background);
  ~QORMeterControl() override;

  void OnRescale() override;
  void OnResize() override;
  void DrawBackground(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& rect) override;
  void DrawWidget(iplug::igraphics::IGraphics& g) override;

protected:
  void DrawTrackHandle(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, int chIdx) override;
  void DrawPeak(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, int chIdx) override;
};

extern template class QORMeterControl<1>;
extern template class QORMeterControl<2>;
