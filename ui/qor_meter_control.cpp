#include "ui/qor_meter_control.h"

#include "framework/graphics/igraphics.h"
#include "ui/palette.h"

using namespace iplug::igraphics;

namespace {

IVStyle MeterStyle() { return ControlStyle.WithShowValue(false).WithDrawFrame(false).WithWidgetFrac(0.8f); }

} // namespace

template <int N>
QORMeterControl<N>::QORMeterControl(const IRECT& bounds, const IBitmap& background)
    : IVPeakAvgMeterControl<N>(bounds, "", MeterStyle(), EResponse::Log, kLowRangeDB, kHighRangeDB)
    , IBitmapBase(background)
{
  IBitmapBase::AttachIControl(this);
}

template <int N> QORMeterControl<N>::~QORMeterControl() = default;

template <int N> void QORMeterControl<N>::OnRescale() { ReloadBitmapForScale(); }

template <int N> void QORMeterControl<N>::OnResize()
{
  this->SetTargetRECT(this->MakeRects(this->mRECT));
  const IRECT& w = this->mWidgetBounds;
  const float c = w.MW();
  this->mWidgetBounds = IRECT(c - 0.5f * kBarWidth, w.T - kBarOverhang, c + 0.5f * kBarWidth, w.B + kBarOverhang);
  this->MakeTrackRects(this->mWidgetBounds);
  this->MakeStepRects(this->mWidgetBounds, this->mNSteps);
  this->SetDirty(false);
}

template <int N> void QORMeterControl<N>::DrawBackground(IGraphics& g, const IRECT& rect)
{
  g.DrawFittedBitmap(mBitmap, rect);
}

template <int N> void QORMeterControl<N>::DrawWidget(IGraphics& g)
{
  if constexpr (N == 2) {
    // Equal channels are one signal: one bar over both tracks.
    if (this->GetValue(0) == this->GetValue(1)) {
      this->DrawTrack(g, this->mWidgetBounds, 0);
      return;
    }
  }
  IVPeakAvgMeterControl<N>::DrawWidget(g);
}

template <int N> void QORMeterControl<N>::DrawTrackHandle(IGraphics& g, const IRECT& r, int)
{
  if (r.H() > 2.0f)
    g.FillRect(this->GetColor(kX1), r, &this->mBlend);
}

template <int N> void QORMeterControl<N>::DrawPeak(IGraphics& g, const IRECT& r, int)
{
  const IRECT& w = this->mWidgetBounds;
  // Half a unit down, the 1-unit lines cover whole pixel rows at every whole screen scale; on
  // the widget's edge they would straddle two rows at 1x and grey the bar evenly.
  g.DrawGrid(COLOR_BLACK, IRECT(r.L, w.T + 0.5f, r.R, w.B), 10.0f, 2.0f, nullptr, 1.0f);
  g.FillRect(this->GetColor(kX3), r, &this->mBlend);
}

template class QORMeterControl<1>;
template class QORMeterControl<2>;
