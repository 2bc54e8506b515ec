// IVPeakAvgMeterControl: which sender records a meter takes and how levels become bar heights
// (also for a record made by the real sender and delivered through the plug-in), the strip that
// tops the bar, and the track rectangles after a resize and after a derived meter moves its
// widget.
#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "framework/graphics/ivpeak_avg_meter_control.h"
#include "framework/graphics/recording_draw_context.h"
#include "framework/plugin/ipeak_avg_sender.h"
#include "tests/framework/graphics/support/stock_control_fixture.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

constexpr float kLow = -70.0f;
constexpr float kHigh = -0.01f;
const IRECT kBounds(560, 75, 590, 275);
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Where a level in dB lies in the meter's range, 0 at kLow and 1 at kHigh, linear in dB. For
// example, -20 dB gives 50 / 69.99, about 0.714. It does not clamp, so the cases write out 0 and 1
// themselves for levels outside the range.
double Position(double db) { return (db - kLow) / (kHigh - kLow); }

// A sender record of the two-channel layout, cut or not to the size of a one-channel one.
struct Record {
  int msgTag = 0;
  // The size announced to the meter: 28 bytes for two channels, 20 for one. Each channel adds two
  // floats of 4 bytes to a 12-byte head.
  int size = sizeof(iplug::ISenderData<2>);
  int nChans = 2;
  // The track that the record's first channel goes to; the following channels take the tracks
  // after it.
  int chanOffset = 0;
  std::array<std::array<float, 2>, 2> vals{}; // (peak, average) per channel
};

// Hands the record straight to the meter. The buffer always holds the full two-channel layout and
// only the announced size varies, so a case can claim a short or mismatched size without making
// the memory itself too small.
template <int N> void Send(IVPeakAvgMeterControl<N>& meter, const Record& r)
{
  iplug::ISenderData<2> data;
  data.nChans = r.nChans;
  data.chanOffset = r.chanOffset;
  data.vals = r.vals;
  // Starts one byte in, so the meter cannot rely on the message's alignment.
  std::vector<unsigned char> bytes(sizeof(data) + 1);
  std::memcpy(bytes.data() + 1, &data, sizeof(data));
  meter.OnMsgFromDelegate(r.msgTag, r.size, bytes.data() + 1);
}

} // namespace

// Accepted records must give the computed positions. Refused ones carry levels that would show, so
// a meter still at zero proves that nothing was taken from them.
TEST(IVPeakAvgMeterControl, AMeterTakesOnlyRecordsOfItsOwnSizeAndChannelsAndReadsNonFiniteLevelsAsSilence)
{
  const float minus20 = 0.1f; // -20 dBFS
  struct Case {
    const char* what;
    int meter; // channels
    Record record;
    // The bars follow the averages and the peaks follow the peak levels, so the two arrays differ
    // wherever a record's two levels do.
    std::array<double, 2> bars;
    std::array<double, 2> peaks;
  };
  const double p20 = Position(-20.0);
  // Half of full scale is about -6.02 dB, which lies at 63.98 / 69.99, about 0.914.
  const double p6 = Position(20.0 * std::log10(0.5));
  // The channels must fit the tracks: an offset of 1 with two channels needs three tracks, so a
  // two-channel meter refuses it. The size has to match exactly, and a one-channel meter turns
  // down a 28-byte record even when it names just one channel.
  const Case cases[] = {
      {"a full record", 2, {0, 28, 2, 0, {{{0.5f, minus20}, {1.0f, 1.0f}}}}, {p20, 1.0}, {p6, 1.0}},
      {"one channel at the second track", 2, {0, 28, 1, 1, {{{0.5f, minus20}, {0, 0}}}}, {0.0, p20}, {0.0, p6}},
      {"a level above the range fills the bar",
       2,
       {0, 28, 2, 0, {{{4.0f, 2.0f}, {1.0f, 0.9999f}}}},
       {1.0, 1.0},
       {1.0, 1.0}},
      {"silence, the bottom of the range and below it",
       2,
       {0, 28, 2, 0, {{{0, 0}, {1e-5f, 3.1623e-4f}}}},
       {0.0, 0.0},
       {0.0, 0.0}},
      {"a negative level counts by its size", 2, {0, 28, 2, 0, {{{-0.5f, -minus20}, {0, 0}}}}, {p20, 0.0}, {p6, 0.0}},
      {"NaN and infinities read as silence", 2, {0, 28, 2, 0, {{{kNaN, kInf}, {-kInf, kNaN}}}}, {0.0, 0.0}, {0.0, 0.0}},
      {"another message tag", 2, {1, 28, 2, 0, {{{0.5f, minus20}, {1, 1}}}}, {0, 0}, {0, 0}},
      {"a byte short", 2, {0, 27, 2, 0, {{{0.5f, minus20}, {1, 1}}}}, {0, 0}, {0, 0}},
      {"a one-channel record to a two-channel meter", 2, {0, 20, 1, 0, {{{0.5f, minus20}, {1, 1}}}}, {0, 0}, {0, 0}},
      {"no channels", 2, {0, 28, 0, 0, {{{0.5f, minus20}, {1, 1}}}}, {0, 0}, {0, 0}},
      {"more channels than tracks", 2, {0, 28, 3, 0, {{{0.5f, minus20}, {1, 1}}}}, {0, 0}, {0, 0}},
      {"channels past the last track", 2, {0, 28, 2, 1, {{{0.5f, minus20}, {1, 1}}}}, {0, 0}, {0, 0}},
      {"a negative first channel", 2, {0, 28, 1, -1, {{{0.5f, minus20}, {1, 1}}}}, {0, 0}, {0, 0}},
      {"a one-channel record", 1, {0, 20, 1, 0, {{{0.5f, minus20}, {1, 1}}}}, {p20, 0}, {p6, 0}},
      {"a two-channel record to a one-channel meter", 1, {0, 28, 1, 0, {{{0.5f, minus20}, {1, 1}}}}, {0, 0}, {0, 0}},
      {"a one-channel record for a second channel", 1, {0, 20, 1, 1, {{{0.5f, minus20}, {1, 1}}}}, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new editor and meter for each case, so a refused record cannot be hidden by levels left
    // from an earlier one.
    StockControlEditor e;
    // Starts at zero, so the second entry of a one-channel meter, which is not read, agrees with
    // the zeros in the table.
    std::array<double, 2> bars{};
    std::array<double, 2> peaks{};
    // The channel count is a template argument, so it has to be chosen by a branch and cannot be
    // passed at run time.
    if (c.meter == 1) {
      auto* meter = e.Attach(new IVPeakAvgMeterControl<1>(kBounds, "", DEFAULT_STYLE, EResponse::Log, kLow, kHigh));
      Send(*meter, c.record);
      bars[0] = meter->GetValue(0);
      peaks[0] = meter->GetPeakPosition(0);
    } else {
      auto* meter = e.Attach(new IVPeakAvgMeterControl<2>(kBounds, "", DEFAULT_STYLE, EResponse::Log, kLow, kHigh));
      Send(*meter, c.record);
      for (int i = 0; i < 2; ++i) {
        bars[static_cast<size_t>(i)] = meter->GetValue(i);
        peaks[static_cast<size_t>(i)] = meter->GetPeakPosition(i);
      }
    }
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_NEAR(bars[i], c.bars[i], 1e-5) << "bar " << i;
      EXPECT_NEAR(peaks[i], c.peaks[i], 1e-5) << "peak " << i;
    }
  }
}

// Covers the whole path from samples to bars: the sender queues records, the loop pops them, and
// the plug-in delivers each to the control attached under its tag.
TEST(IVPeakAvgMeterControl, ARecordOfTheRealSenderReachesTheMeterWithItsTagThroughThePlugin)
{
  StockControlEditor e;
  constexpr int kTag = 3;
  auto* meter = e.Attach(new IVPeakAvgMeterControl<2>(kBounds, "", DEFAULT_STYLE, EResponse::Log, kLow, kHigh), kTag);
  iplug::IPeakAvgSender<2> sender;
  sender.Reset(48000.0);
  // Constant levels: the RMS average settles on the level itself.
  std::vector<double> left(48000, 0.5);
  // The negative level checks that the average works on size: -0.25 counts as 0.25, about -12.04
  // dB.
  std::vector<double> right(48000, -0.25);
  double* channels[] = {left.data(), right.data()};
  sender.ProcessBlock(channels, 48000, kTag);
  iplug::ISenderData<2> data;
  int records = 0;
  // All queued records are delivered in order, so the values checked below are those of the last
  // one, when the average has settled.
  while (sender.TryPop(data)) {
    // The tag comes from the record itself, which shows that it kept the one given to
    // ProcessBlock. The message tag is 0, as in the accepted cases above.
    e.plugin.SendControlMsgFromDelegate(data.ctrlTag, 0, sizeof(data), &data);
    ++records;
  }
  ASSERT_GT(records, 0);
  EXPECT_NEAR(meter->GetValue(0), Position(20.0 * std::log10(0.5)), 1e-4);
  EXPECT_NEAR(meter->GetValue(1), Position(20.0 * std::log10(0.25)), 1e-4);
}

namespace {

// A meter that, like a program's own, draws only what DrawTrackHandle and DrawPeak are given,
// and moves its widget in OnResize: a 10-unit bar, 10 units longer at each end.
class NarrowMeter : public IVPeakAvgMeterControl<2> {
public:
  NarrowMeter(const IRECT& bounds)
      : IVPeakAvgMeterControl<2>(bounds, "", DEFAULT_STYLE.WithShowValue(false), EResponse::Log, kLow, kHigh)
  {
  }
  // The order matters: MakeRects lays the widget out afresh from mRECT, then it is narrowed, and
  // only then are the tracks cut from it. Tracks made earlier would keep to the wider widget. The
  // fresh layout also keeps the 10 extra units at each end from adding up over several resizes.
  void OnResize() override
  {
    MakeRects(mRECT);
    mWidgetBounds = IRECT(mWidgetBounds.MW() - 5, mWidgetBounds.T - 10, mWidgetBounds.MW() + 5, mWidgetBounds.B + 10);
    MakeTrackRects(mWidgetBounds);
    MakeStepRects(mWidgetBounds, 0);
    SetDirty(false);
  }
  // Filled in drawing order, one entry per track, and not cleared between draws, so the test draws
  // once before it reads them.
  std::vector<IRECT> bars;
  std::vector<IRECT> strips;

protected:
  // Neither override calls the base class; they only note the rectangle they were given.
  void DrawTrackHandle(IGraphics&, const IRECT& r, int) override { bars.push_back(r); }
  void DrawPeak(IGraphics&, const IRECT& r, int) override { strips.push_back(r); }
};

} // namespace

TEST(IVPeakAvgMeterControl, TracksFollowTheWidgetAndEachBarIsToppedByAOneUnitStrip)
{
  StockControlEditor e;
  auto* meter = e.Attach(new NarrowMeter(IRECT(10, 75, 40, 275)));
  // First the size the meter was made with, then a wider and taller one, so that rectangles left
  // from the first layout would be noticed.
  for (const IRECT& bounds : {IRECT(10, 75, 40, 275), IRECT(20, 50, 60, 350)}) {
    SCOPED_TRACE(testing::Message() << bounds);
    meter->SetTargetAndDrawRECTs(bounds);
    const IRECT& w = meter->GetWidgetBounds();
    EXPECT_FLOAT_EQ(w.W(), 10.0f);
    EXPECT_FLOAT_EQ(w.MW(), bounds.MW());
    const IRECT& left = meter->GetTrackBounds(0);
    const IRECT& right = meter->GetTrackBounds(1);
    EXPECT_EQ(left.L, w.L);
    EXPECT_EQ(right.R, w.R);
    // With equal widths and the outer edges on the widget's, the gap fixes both tracks: each is
    // (10 - kTrackGap) / 2 wide.
    EXPECT_FLOAT_EQ(right.L - left.R, IVTrackControlBase::kTrackGap);
    EXPECT_FLOAT_EQ(left.W(), right.W());
    EXPECT_EQ(left.T, w.T);
    EXPECT_EQ(left.B, w.B);
  }
  // Average levels at -35 dB (half way) and silence.
  Record record;
  // The peak, at -20 dB, is set apart from the average on purpose: a strip found at -35 dB shows
  // that it tops the bar and does not mark the peak.
  record.vals = {{{0.1f, std::pow(10.0f, -35.0f / 20.0f)}, {0, 0}}};
  Send(*meter, record);
  RecordingDrawContext rec(&e.g->GetResources());
  e.g->DrawControlInto(rec, *meter);
  ASSERT_EQ(meter->bars.size(), 2u);
  ASSERT_EQ(meter->strips.size(), 2u);
  const IRECT& track = meter->GetTrackBounds(0);
  // Y grows downwards, so the bar's height is taken off the track's bottom. At -35 dB that is 35 /
  // 69.99, just over half of the track.
  const float top = track.B - static_cast<float>(Position(-35.0)) * track.H();
  EXPECT_NEAR(meter->bars[0].T, top, 1e-3);
  EXPECT_EQ(meter->bars[0].B, track.B);
  EXPECT_NEAR(meter->strips[0].T, top, 1e-3);
  EXPECT_NEAR(meter->strips[0].H(), 1.0f, 1e-4);
  // A silent bar is empty; its strip stays inside the track, at the bottom.
  const IRECT& silent = meter->GetTrackBounds(1);
  EXPECT_EQ(meter->bars[1].H(), 0.0f);
  // Starting at the top of an empty bar, the strip would reach one unit below the track, so it is
  // expected to be moved up to end at the bottom edge with its full height kept.
  EXPECT_EQ(meter->strips[1].B, silent.B);
  EXPECT_EQ(meter->strips[1].H(), 1.0f);
}
