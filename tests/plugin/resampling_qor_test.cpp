#include "plugin/resampling_qor.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/allocation_guard.h"

namespace {

// What a FakeModel saw, kept outside it so a test can read it after the wrapper owns the model.
struct Record {
  std::vector<std::pair<double, int>> resets; // (rate, max block) of every Reset
  int warmUps = 0;
  int processCalls = 0;
  int largestBlock = 0;
  bool blockOverMax = false; // a Process longer than the model's own max_buffer_size
};

// A pass-through model that records what it is asked to do. Process allocates nothing.
class FakeModel : public qor::DSP {
public:
  FakeModel(Record& record, int in, int out, double rate, bool adapts = false, int warmUpCount = 0)
      : qor::DSP(in, out, rate)
      , mRecord(record)
      , mAdapts(adapts)
      , mWarmUpCount(warmUpCount)
  {
  }
  using qor::DSP::WarmUp;
  void WarmUp() override { ++mRecord.warmUps; }
  void Process(double** input, double** output, int frames) override
  {
    ++mRecord.processCalls;
    mRecord.largestBlock = std::max(mRecord.largestBlock, frames);
    mRecord.blockOverMax = mRecord.blockOverMax || frames > max_buffer_size;
    qor::DSP::Process(input, output, frames);
  }
  bool AdaptsToSampleRate() const override { return mAdapts; }
  int WarmUpSampleCount() const override { return mWarmUpCount; }
  void Reset(double rate, int maxBlock) override
  {
    mRecord.resets.emplace_back(rate, maxBlock);
    qor::DSP::Reset(rate, maxBlock);
  }

private:
  Record& mRecord;
  bool mAdapts;
  int mWarmUpCount;
};

TEST(ResamplingQOR, ResetsTheModelAtItsOwnRate)
{
  struct Case {
    const char* name;
    double modelRate;
    bool adapts;
    double hostRate;
    std::pair<double, int> modelReset; // of the constructor
    int latency;
    int warmUpIn, warmUpOut;
  };
  const Case cases[] = {
      {"same rate: direct", 48000, false, 48000, {48000, 2048}, 0, 4096, 4096},
      {"no known rate runs at 48 kHz", -1, false, 48000, {48000, 2048}, 0, 100, 100},
      {"rate 0 is no known rate", 0, false, 44100, {48000, 2230}, 29, 0, 0},
      {"a model that adapts runs at the host rate", 48000, true, 44100, {44100, 2048}, 0, 4096, 4096},
      {"48 kHz model in a 44.1 kHz host", 48000, false, 44100, {48000, 2230}, 29, 4096, 3764},
      {"44.1 kHz model in a 48 kHz host", 44100, false, 48000, {44100, 1882}, 31, 1000, 1089},
      {"48 kHz model in a 96 kHz host", 48000, false, 96000, {48000, 1024}, 45, 1000, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record record;
    ResamplingQOR wrapper(std::make_unique<FakeModel>(record, 1, 1, c.modelRate, c.adapts, c.warmUpIn), c.hostRate);
    ASSERT_EQ(record.resets.size(), 1u);
    EXPECT_EQ(record.resets[0], c.modelReset);
    EXPECT_EQ(wrapper.GetResamplerLatency(), c.latency);
    EXPECT_EQ(wrapper.WarmUpSampleCount(), c.warmUpOut);
    EXPECT_EQ(wrapper.ExpectedSampleRate(), c.hostRate);
    EXPECT_EQ(record.warmUps, 1) << "the model's own Reset warms it up once";
    wrapper.WarmUp();
    EXPECT_EQ(record.warmUps, 2) << "WarmUp is forwarded to the model";

    std::vector<double> in(2048, 0.25), out(2048);
    double* i = in.data();
    double* o = out.data();
    for (int k = 0; k < 20; ++k)
      wrapper.Process(&i, &o, 2048);
    EXPECT_FALSE(record.blockOverMax) << "largest block " << record.largestBlock;
    EXPECT_NEAR(out.back(), 0.25, 1e-4);
  }
}

TEST(ResamplingQOR, SmallerBlockLimit)
{
  Record record;
  ResamplingQOR wrapper(std::make_unique<FakeModel>(record, 1, 1, 48000), 44100);
  wrapper.Reset(44100, 512);
  EXPECT_EQ(record.resets.back(), (std::pair<double, int>{48000, 558}));
  std::vector<double> in(600), out(600);
  double* i = in.data();
  double* o = out.data();
  EXPECT_NO_THROW(wrapper.Process(&i, &o, 512));

  // Back at the model's rate the model is called directly with the host block.
  wrapper.Reset(48000, 256);
  EXPECT_EQ(record.resets.back(), (std::pair<double, int>{48000, 256}));
  EXPECT_EQ(wrapper.GetResamplerLatency(), 0);
}

// The engine never hands a wrapper more than its block limit; should a caller do so, the block
// is processed in pieces of that limit, exactly as if it had been cut up beforehand, and nothing
// behind the wrapper sees more than it was prepared for.
TEST(ResamplingQOR, ALongerBlockIsProcessedInPiecesOfTheLimit)
{
  for (double host : {44100.0, 48000.0}) {
    SCOPED_TRACE(host);
    Record whole, pieces;
    ResamplingQOR a(std::make_unique<FakeModel>(whole, 1, 1, 48000), host);
    ResamplingQOR b(std::make_unique<FakeModel>(pieces, 1, 1, 48000), host);
    a.Reset(host, 512);
    b.Reset(host, 512);
    std::vector<double> in(1300), outA(1300), outB(1300);
    for (size_t k = 0; k < in.size(); ++k)
      in[k] = std::sin(0.01 * static_cast<double>(k));
    double* i = in.data();
    double* o = outA.data();
    a.Process(&i, &o, 1300);
    for (int start = 0; start < 1300; start += 512) {
      double* ip = in.data() + start;
      double* op = outB.data() + start;
      b.Process(&ip, &op, std::min(512, 1300 - start));
    }
    EXPECT_EQ(outA, outB);
    EXPECT_FALSE(whole.blockOverMax) << "largest block " << whole.largestBlock;
  }
}

// The stage hands the model up to ceil(block / ratio) frames in one pass, which for some rate
// pairs is one frame more than the block's duration at the model's rate, ceil(block x model rate /
// host rate). The wrapper prepares the model for the longer of the two.
TEST(ResamplingQOR, TheModelIsPreparedForTheLongestPassOfTheStage)
{
  struct Case {
    double model, host;
    int block;
  };
  const Case cases[] = {
      {44100, 57600, 2048},  {44100, 115200, 2048},  {11025, 57600, 2048}, {22050, 57600, 2048},
      {88200, 115200, 2048}, {176400, 115200, 2048}, {8000, 37800, 567},
  };
  const unsigned seed = 2024;
  std::printf("seed %u\n", seed);
  std::mt19937 rng(seed);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " Hz model, " << c.host << " Hz host, block " << c.block);
    const int duration = static_cast<int>(std::ceil(c.block * c.model / c.host));
    ResamplingStage<1, 1> stage(c.model);
    stage.Reset(c.host, c.block);
    ASSERT_EQ(stage.GetMaxPassFrames(), duration + 1) << "a pair where the two differ";

    Record record;
    ResamplingQOR wrapper(std::make_unique<FakeModel>(record, 1, 1, c.model), c.host);
    wrapper.Reset(c.host, c.block);
    EXPECT_EQ(record.resets.back(), (std::pair<double, int>{c.model, duration + 1}));
    std::vector<double> in(static_cast<size_t>(c.block), 0.25), out(static_cast<size_t>(c.block));
    double* i = in.data();
    double* o = out.data();
    std::uniform_int_distribution<int> size(1, c.block);
    for (int k = 0; k < 400; ++k)
      wrapper.Process(&i, &o, k % 2 == 0 ? c.block : size(rng));
    EXPECT_EQ(record.largestBlock, duration + 1) << "the stage did hand over its longest pass";
    EXPECT_FALSE(record.blockOverMax);
  }
}

TEST(ResamplingQOR, CopiesMetadataThatTheModelHas)
{
  Record record;
  auto model = std::make_unique<FakeModel>(record, 1, 2, 48000);
  model->SetLoudness(-18.5);
  model->SetInputLevelDbu(12.0f);
  ResamplingQOR wrapper(std::move(model), 44100);
  EXPECT_EQ(wrapper.Loudness(), std::optional<double>(-18.5));
  EXPECT_EQ(wrapper.InputLevelDbu(), std::optional<float>(12.0f));
  EXPECT_FALSE(wrapper.OutputLevelDbu().has_value());
  EXPECT_EQ(wrapper.InChannels(), 1);
  EXPECT_EQ(wrapper.OutChannels(), 2);
  ASSERT_NE(wrapper.GetEncapsulated(), nullptr);
  EXPECT_EQ(wrapper.GetEncapsulated()->ExpectedSampleRate(), 48000);
}

TEST(ResamplingQOR, ChannelLimits)
{
  const std::string message = "ResamplingQOR supports at most two input and output channels.";
  struct Case {
    int in, out;
    bool ok;
    size_t stageIndex;
  };
  const Case cases[] = {{1, 1, true, 0},  {1, 2, true, 1},  {2, 1, true, 2}, {2, 2, true, 3},
                        {1, 3, false, 0}, {3, 1, false, 0}, {3, 3, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " in, " << c.out << " out");
    Record record;
    if (c.ok) {
      EXPECT_EQ(ResamplingQOR::MakeStageVariant(c.in, c.out, 48000).index(), c.stageIndex);
      ResamplingQOR wrapper(std::make_unique<FakeModel>(record, c.in, c.out, 48000), 44100);
      std::vector<std::vector<double>> in(c.in, std::vector<double>(64, 0.5)), out(c.out, std::vector<double>(64));
      double* ip[2] = {in[0].data(), in.back().data()};
      double* op[2] = {out[0].data(), out.back().data()};
      for (int k = 0; k < 4; ++k)
        wrapper.Process(ip, op, 64);
    } else {
      EXPECT_THAT([&] { ResamplingQOR(std::make_unique<FakeModel>(record, c.in, c.out, 48000), 44100); },
                  testing::ThrowsMessage<std::runtime_error>(testing::StrEq(message)));
    }
  }
}

TEST(ResamplingQOR, RejectsUnusableRates)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A model file's rate: not finite or absurd fails the load with a clear message.
  for (double rate : {nan, inf, -inf, 1e12, 999.0, 0.5, 768001.0}) {
    SCOPED_TRACE(rate);
    Record record;
    EXPECT_THAT([&] { ResamplingQOR(std::make_unique<FakeModel>(record, 1, 1, rate), 48000); },
                testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("Unsupported model sample rate")));
  }
  // A model that adapts to any rate never meets the stage, so its stated rate is its own business.
  Record adapts;
  EXPECT_NO_THROW(ResamplingQOR(std::make_unique<FakeModel>(adapts, 1, 1, 1e7, true), 44100));

  // A host rate the stage cannot run fails before anything changes.
  for (double host : {0.0, -48000.0, nan, 1e9}) {
    SCOPED_TRACE(host);
    Record record;
    EXPECT_THROW(ResamplingQOR(std::make_unique<FakeModel>(record, 1, 1, 48000), host), std::invalid_argument);
    ResamplingQOR wrapper(std::make_unique<FakeModel>(record, 1, 1, 48000), 44100);
    const size_t resets = record.resets.size();
    EXPECT_THROW(wrapper.Reset(host, 2048), std::invalid_argument);
    EXPECT_EQ(record.resets.size(), resets);
    EXPECT_EQ(wrapper.ExpectedSampleRate(), 44100);
    EXPECT_EQ(wrapper.GetResamplerLatency(), 29);
    std::vector<double> in(2048, 0.1), out(2048);
    double* i = in.data();
    double* o = out.data();
    EXPECT_NO_THROW(wrapper.Process(&i, &o, 2048));
  }
}

TEST(ResamplingQOR, ProcessAllocatesNothing)
{
  for (double host : {44100.0, 48000.0}) {
    SCOPED_TRACE(host);
    Record record;
    ResamplingQOR wrapper(std::make_unique<FakeModel>(record, 1, 2, 48000), host);
    std::vector<double> in(64, 0.3), left(64), right(64);
    double* i = in.data();
    double* o[2] = {left.data(), right.data()};
    wrapper.Process(&i, o, 64);
    EXPECT_EQ(kestrane::testing::count_allocations([&] {
                for (int k = 0; k < 200; ++k)
                  wrapper.Process(&i, o, 64);
              }),
              0u);
  }
}

} // namespace
