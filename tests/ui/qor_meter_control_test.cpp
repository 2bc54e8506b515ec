// The editor's meters: the bar's place on the plate, levels from -70 to -0.01 dBFS, one bar for
// equal channels, thin bars left out, and records of the wrong shape ignored.
#include <cstring>
#include <gtest/gtest.h>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/recording_draw_context.h"
#include "framework/graphics/resource_locator.h"
#include "framework/plugin/ipeak_avg_sender.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "ui/palette.h"
#include "ui/qor_meter_control.h"

using namespace iplug::igraphics;
using iplug::ISenderData;
using kestrane::testing::FakePlatform;

namespace {

// Checks the peak and average meter's layout, level scale and message checks. The fixture hosts a
// one-channel and a two-channel meter on a fake platform. Send packs levels into an ISenderData
// record and delivers it through OnMsgFromDelegate; the tests then read the result with GetValue,
// or have Draw record the control's drawing calls and Bars pick the level bars out of them. The
// resource folder override has to be in place before the plate is loaded by file name, and the
// destructor clears it so that it does not outlive the test.
struct MeterEditor {
  MeterEditor()
  {
    SetResourceFolderOverride(KESTRANE_RESOURCES_DIR);
    host.Host(g);
    const IBitmap plate = g.LoadBitmap("MeterBackground.png");
    input = static_cast<QORMeterControl<1>*>(g.AttachControl(new QORMeterControl<1>(IRECT(10, 75, 40, 275), plate)));
    output = static_cast<QORMeterControl<2>*>(g.AttachControl(new QORMeterControl<2>(IRECT(560, 75, 590, 275), plate)));
  }
  ~MeterEditor() { SetResourceFolderOverride(""); }
  template <int N> std::vector<DrawCall> Draw(QORMeterControl<N>& meter)
  {
    RecordingDrawContext rec;
    g.DrawControlInto(rec, meter);
    return rec.Drawing();
  }
  FakePlatform platform;
  IGraphics g{nullptr, 600, 400};
  // Built from platform and declared after g, so it is destroyed before the graphics it hosts.
  HeadlessHost host{platform};
  QORMeterControl<1>* input = nullptr;
  QORMeterControl<2>* output = nullptr;
};

// Both numbers of a channel's pair get the same level, so the tests do not depend on which of the
// two the meter shows.
template <int N> void Send(QORMeterControl<N>& meter, std::array<float, N> averages, int msgTag = 0)
{
  ISenderData<N> data;
  for (int c = 0; c < N; ++c)
    data.vals[c] = {averages[c], averages[c]};
  meter.OnMsgFromDelegate(msgTag, static_cast<int>(sizeof(data)), &data);
}

// Amplitude from decibels: 0 dB gives 1.0, -20 dB gives 0.1.
float Db(float db) { return std::pow(10.0f, db / 20.0f); }

// The meter's top strip is a FillRect too, but in another colour, so the accent colour alone tells
// the bars apart.
std::vector<DrawCall> Bars(const std::vector<DrawCall>& calls)
{
  std::vector<DrawCall> bars;
  for (const DrawCall& c : calls) {
    if (c.op == "FillRect" && c.color == AccentColor)
      bars.push_back(c);
  }
  return bars;
}

} // namespace

TEST(QORMeterControl, TheBarRunsDownThePlatesMiddleBeyondTheWidget)
{
  MeterEditor e;
  // 30 x 200, no label or value, widget fraction 0.8: a 24 x 160 widget, then the 10-unit bar
  // 10 units longer at each end.
  EXPECT_EQ(e.input->GetTargetRECT(), IRECT(10, 75, 40, 275));
  // The 24 x 160 widget centred in the target spans 13 to 37 by 95 to 255. The bar keeps the
  // middle 10 units, 20 to 30, and runs from 85 to 265.
  EXPECT_EQ(e.input->GetWidgetBounds(), IRECT(20, 85, 30, 265));
  EXPECT_EQ(e.output->GetWidgetBounds(), IRECT(570, 85, 580, 265));
  // Two channels share the 10 units as 4.5 + 1 + 4.5, with the 1-unit gap in the middle.
  EXPECT_EQ(e.output->GetTrackBounds(0), IRECT(570, 85, 574.5f, 265));
  EXPECT_EQ(e.output->GetTrackBounds(1), IRECT(575.5f, 85, 580, 265));
  const auto calls = e.Draw(*e.input);
  ASSERT_FALSE(calls.empty());
  // The plate has to come first, since whatever is drawn later covers it.
  EXPECT_EQ(calls[0].op, "DrawFittedBitmap");
  EXPECT_EQ(calls[0].text, "MeterBackground.png");
  EXPECT_EQ(calls[0].rect, IRECT(10, 75, 40, 275));
  e.g.SetScreenScale(2.0f);
  EXPECT_EQ(e.input->GetBitmap().GetScale(), 2);
}

TEST(QORMeterControl, LevelsFillTheBarFromMinus70ToMinus0Point01)
{
  MeterEditor e;
  const struct {
    float level;
    // (dB + 70) / 69.99, held to 0..1: -35.005 dB gives 34.995 / 69.99 = 0.5. Silence has no
    // finite decibel value and has to end at 0.
    double position;
    int bars; // a bar of 2 units or less is left out
  } cases[] = {
      {Db(0.0f), 1.0, 1},   {Db(-0.01f), 1.0, 1}, {Db(-35.005f), 0.5, 1},       {Db(-70.0f), 0.0, 0},
      {Db(-90.0f), 0.0, 0}, {0.0f, 0.0, 0},       {Db(-69.5f), 0.5 / 69.99, 0}, {Db(-68.0f), 2.0 / 69.99, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    Send<1>(*e.input, {c.level});
    EXPECT_NEAR(e.input->GetValue(0), c.position, 1e-4);
    const auto calls = e.Draw(*e.input);
    // The track is 180 units tall: -69.5 dB fills about 1.3 of them and draws no bar, -68 dB fills
    // about 5.1 and does.
    EXPECT_EQ(Bars(calls).size(), static_cast<size_t>(c.bars));
    // The grid and the top strip are drawn whatever the bar.
    size_t grids = 0, strips = 0;
    for (const DrawCall& call : calls) {
      if (call.op == "DrawGrid") {
        ++grids;
        EXPECT_EQ(call.color, COLOR_BLACK);
        EXPECT_EQ(call.args, (std::vector<float>{10, 2, 1}));
        EXPECT_EQ(call.rect.L, 20);
        EXPECT_EQ(call.rect.R, 30);
      }
      if (call.op == "FillRect" && call.color == IColor(255, 105, 158, 255)) {
        ++strips;
        EXPECT_FLOAT_EQ(call.rect.H(), 1.0f);
      }
    }
    EXPECT_EQ(grids, 1u);
    EXPECT_EQ(strips, 1u);
  }
}

TEST(QORMeterControl, EqualChannelsShowOneWideBarAnyDifferenceTwo)
{
  MeterEditor e;
  Send<2>(*e.output, {Db(-6.0f), Db(-6.0f)});
  auto bars = Bars(e.Draw(*e.output));
  ASSERT_EQ(bars.size(), 1u);
  // The single bar covers both tracks and the gap between them.
  EXPECT_EQ(bars[0].rect.L, 570);
  EXPECT_EQ(bars[0].rect.R, 580);
  // nextafter gives the closest float above -6 dB, so the channels are compared exactly, with no
  // tolerance.
  Send<2>(*e.output, {Db(-6.0f), std::nextafter(Db(-6.0f), 1.0f)});
  bars = Bars(e.Draw(*e.output));
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].rect.R, 574.5f);
  EXPECT_EQ(bars[1].rect.L, 575.5f);
}

TEST(QORMeterControl, RecordsOfTheWrongShapeAreIgnored)
{
  MeterEditor e;
  // Two different levels, both below full scale: a bad record that got through would move at least
  // one of them to 1.0.
  Send<2>(*e.output, {Db(-6.0f), Db(-12.0f)});
  const double left = e.output->GetValue(0);
  const double right = e.output->GetValue(1);
  // If this first record were not taken, both values would stay at 0 and the checks below would
  // prove nothing.
  ASSERT_GT(left, 0.0);

  ISenderData<2> good;
  good.vals[0] = {1.0f, 1.0f};
  good.vals[1] = {1.0f, 1.0f};
  // Changes only the channel fields of a good record, so each refusal has a single cause. The
  // channels from chanOffset to chanOffset + nChans have to lie within the meter's two.
  const auto withChannels = [&](int nChans, int offset) {
    ISenderData<2> d = good;
    d.nChans = nChans;
    d.chanOffset = offset;
    return d;
  };
  const struct {
    const char* what;
    ISenderData<2> data;
    int msgTag;
    // A record takes 20 bytes for one channel and 28 for two, as each channel adds a pair of
    // floats. The size has to match exactly.
    int size;
  } cases[] = {
      {"another message tag", good, 3, 28},
      {"a 20-byte record (the input meter's)", good, 0, 20},
      {"a longer record", good, 0, 32},
      {"no channels", withChannels(0, 0), 0, 28},
      {"three channels", withChannels(3, 0), 0, 28},
      {"two channels from channel 1", withChannels(2, 1), 0, 28},
      {"a negative first channel", withChannels(1, -1), 0, 28},
      {"a first channel past the end", withChannels(1, 2), 0, 28},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Larger than the longest size claimed below, 32 bytes, so a meter that did read that far
    // would stay inside the buffer.
    char bytes[64] = {};
    std::memcpy(bytes, &c.data, sizeof(c.data));
    e.output->OnMsgFromDelegate(c.msgTag, c.size, bytes);
    EXPECT_EQ(e.output->GetValue(0), left);
    EXPECT_EQ(e.output->GetValue(1), right);
  }
  // A null record of the right size has to be ignored as well; the left channel is compared again
  // below.
  e.output->OnMsgFromDelegate(0, 28, nullptr);
  // One channel of the two, from either end, is a record of the right shape.
  ISenderData<2> second = withChannels(1, 1);
  second.vals[0] = {1.0f, 1.0f};
  e.output->OnMsgFromDelegate(0, 28, &second);
  // The record covers channel 1 alone, so the left channel keeps its -6 dB while the right goes to
  // full scale.
  EXPECT_EQ(e.output->GetValue(0), left);
  EXPECT_EQ(e.output->GetValue(1), 1.0);
}
