// IVPeakAvgMeterControl<MAXNC>: a vertical level meter of MAXNC channels, fed with the records
// of an IPeakAvgSender<MAXNC> [GUI thread].
//
// Each channel is a track (IVTrackControlBase) whose bar rises to the channel's average level
// and whose held peak is drawn as a line. Levels are linear amplitudes; with the logarithmic
// response a level's position on the track is
//   position = (20 log10 |level| - lowRangeDB) / (highRangeDB - lowRangeDB), limited to 0..1,
// so highRangeDB or louder fills the track and lowRangeDB or quieter leaves it empty; silence
// and non-finite levels (a NaN or an infinity that reached the meter) read as empty.
//
// Records arrive through OnMsgFromDelegate with message tag kUpdateMessage, laid out as
// ISenderData<MAXNC> (framework/plugin/ipeak_avg_sender.h):
//
//   offset  0  int32  control tag
//           4  int32  number of channels n
//           8  int32  first channel (offset)
//          12  float  peak, channel offset        16  float  average, channel offset
//          ..  (one pair per channel, MAXNC pairs: 12 + 8 MAXNC bytes in all)
//
// A record of another size, or whose channels (offset .. offset + n - 1) are not all tracks of
// this meter, is ignored whole.
//
// DrawTrack paints the track's background, the bar (DrawTrackHandle) and DrawPeak with the strip
// that tops the bar (1 unit high, kept inside the track).
#pragma once

#include <array>

#include "framework/graphics/ivtrack_control_base.h"

namespace iplug {
namespace igraphics {

enum class EResponse { Linear, Log };

template <int MAXNC> class IVPeakAvgMeterControl : public IVTrackControlBase {
public:
  static_assert(MAXNC >= 1);
  static constexpr int kUpdateMessage = 0;

  explicit IVPeakAvgMeterControl(const IRECT& bounds, const char* label = "", const IVStyle& style = DEFAULT_STYLE,
                                 EResponse response = EResponse::Log, float lowRangeDB = -60.0f,
                                 float highRangeDB = 12.0f);

  void OnMsgFromDelegate(int msgTag, int dataSize, const void* pData) override;

  // The track position (0..1) of a linear level.
  double LevelToPosition(float level) const;
  // The positions shown now: the bar (the average, GetValue) and the held peak of a channel.
  double GetPeakPosition(int chIdx) const;
  EResponse GetResponse() const { return mResponse; }
  float GetLowRangeDB() const { return mLowRangeDB; }
  float GetHighRangeDB() const { return mHighRangeDB; }

protected:
  void DrawTrack(IGraphics& g, const IRECT& r, int chIdx) override;
  // r: the strip at the top of the bar. The held peak is a line across r's width at its level.
  virtual void DrawPeak(IGraphics& g, const IRECT& r, int chIdx);

  EResponse mResponse;
  float mLowRangeDB;
  float mHighRangeDB;
  std::array<double, MAXNC> mPeakPositions{};
};

extern template class IVPeakAvgMeterControl<1>;
extern template class IVPeakAvgMeterControl<2>;

} // namespace igraphics
} // namespace iplug
