/*
 * Turns peak and average levels into track positions and paints them as a bar and a line per
 * channel. OnMsgFromDelegate checks and copies a record, converts its levels with LevelToPosition,
 * then stores averages as the control's values and peaks in mPeakPositions, from which DrawTrack
 * and DrawPeak paint. Levels are thus converted once, on arrival, and not at each redraw.
 */
#include "framework/graphics/ivpeak_avg_meter_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/graphics/igraphics.h"
#include "framework/plugin/ipeak_avg_sender.h"

namespace iplug {
namespace igraphics {

template <int MAXNC>
IVPeakAvgMeterControl<MAXNC>::IVPeakAvgMeterControl(const IRECT& bounds, const char* label, const IVStyle& style,
                                                    EResponse response, float lowRangeDB, float highRangeDB)
    : IVTrackControlBase(bounds, label, style, MAXNC)
    , mResponse(response)
    , mLowRangeDB(lowRangeDB)
    , mHighRangeDB(highRangeDB)
{
  SetIgnoreMouse(true);
}

template <int MAXNC> double IVPeakAvgMeterControl<MAXNC>::LevelToPosition(float level) const
{
  if (!std::isfinite(level) || level == 0.0f)
    return 0.0;
  const double amplitude = std::fabs(static_cast<double>(level));
  const double lo = mLowRangeDB;
  const double hi = mHighRangeDB;
  double position;
  if (mResponse == EResponse::Log) {
    const double db = 20.0 * std::log10(amplitude);
    // With the default range, a level of 1 is 0 dB and lands at 60 / 72 = 0.83. An empty or
    // reversed range would divide by zero or turn the scale over, so it becomes a plain threshold
    // at hi.
    position = hi > lo ? (db - lo) / (hi - lo) : (db >= hi ? 1.0 : 0.0);
  } else {
    const double a0 = std::pow(10.0, lo / 20.0);
    const double a1 = std::pow(10.0, hi / 20.0);
    position = a1 > a0 ? (amplitude - a0) / (a1 - a0) : (amplitude >= a1 ? 1.0 : 0.0);
  }
  return std::clamp(position, 0.0, 1.0);
}

template <int MAXNC> double IVPeakAvgMeterControl<MAXNC>::GetPeakPosition(int chIdx) const
{
  return chIdx >= 0 && chIdx < MAXNC ? mPeakPositions[static_cast<size_t>(chIdx)] : 0.0;
}

template <int MAXNC> void IVPeakAvgMeterControl<MAXNC>::OnMsgFromDelegate(int msgTag, int dataSize, const void* pData)
{
  using Data = ISenderData<MAXNC>;
  if (msgTag != kUpdateMessage || !pData || dataSize != static_cast<int>(sizeof(Data)))
    return;
  // The bytes may come from anywhere in a message buffer: copied, not cast.
  Data data;
  std::memcpy(&data, pData, sizeof(Data));
  // The offset is compared with MAXNC - nChans, not added to nChans, so huge values cannot
  // overflow. In a two-channel meter, two channels at offset 1 fail, as 1 > 0.
  if (data.nChans < 1 || data.nChans > MAXNC || data.chanOffset < 0 || data.chanOffset > MAXNC - data.nChans)
    return;
  bool changed = false;
  for (int c = 0; c < data.nChans; ++c) {
    const int track = data.chanOffset + c;
    const double average = LevelToPosition(data.vals[static_cast<size_t>(c)][1]);
    const double peak = LevelToPosition(data.vals[static_cast<size_t>(c)][0]);
    double& held = mPeakPositions[static_cast<size_t>(track)];
    // Compared before the old positions are overwritten below; a record that repeats them causes
    // no redraw.
    changed = changed || average != GetValue(track) || peak != held;
    SetValue(average, track);
    held = peak;
  }
  if (changed)
    SetDirty(false);
}

template <int MAXNC> void IVPeakAvgMeterControl<MAXNC>::DrawTrack(IGraphics& g, const IRECT& r, int chIdx)
{
  IVTrackControlBase::DrawTrack(g, r, chIdx);
  const IRECT bar = GetHandleBounds(r, GetValue(chIdx));
  const float top = std::clamp(bar.T, r.T, std::max(r.T, r.B - 1.0f));
  DrawPeak(g, IRECT(r.L, top, r.R, std::min(r.B, top + 1.0f)), chIdx);
}

template <int MAXNC> void IVPeakAvgMeterControl<MAXNC>::DrawPeak(IGraphics& g, const IRECT& r, int chIdx)
{
  const double peak = std::max(GetPeakPosition(chIdx), GetValue(chIdx));
  if (peak <= 0.0)
    return;
  const IRECT& w = mWidgetBounds;
  const float thickness = std::min(2.0f, w.H());
  const float y = std::clamp(w.B - static_cast<float>(peak) * w.H(), w.T, w.B - thickness);
  g.FillRect(GetColor(kX3), IRECT(r.L, y, r.R, y + thickness), &mBlend);
}

// The member bodies are in this source file, so a meter with another channel count needs its own
// instantiation here to link.
template class IVPeakAvgMeterControl<1>;
template class IVPeakAvgMeterControl<2>;

} // namespace igraphics
} // namespace iplug
