/*
 * Checks the base DSP class and its Buffer subclass through two small probe models. CountingModel
 * logs the size of each block it is given, so the tests can see how WarmUp and Reset cut a warm-up
 * into blocks. HistoryModel plays its input back from the stored history, so a growth or rewind
 * that lost a frame would change its output. The base Process and the constructors' refusals are
 * tested directly.
 */
#include "model/dsp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

using ::testing::ElementsAre;

// Records every Process call; its warm-up count is set by the test.
class CountingModel : public qor::DSP {
public:
  CountingModel(int in, int out, int warm_up)
      : qor::DSP(in, out, 48000.0)
      , mWarmUp(warm_up)
  {
  }
  using qor::DSP::WarmUp;
  void Process(double** input, double** output, int num_frames) override
  {
    calls.push_back(num_frames);
    // Output depends on both channel and frame index, so a settled value shows where it was read:
    // for input 0.5, frame 0 gives 0.5 on channel 0 and 1.0 on channel 1.
    for (int c = 0; c < out_channels; ++c)
      for (int i = 0; i < num_frames; ++i)
        output[c][i] = input[0][i] * (c + 1) + i;
  }
  int WarmUpSampleCount() const override { return mWarmUp; }
  std::vector<int> calls;

private:
  int mWarmUp;
};

TEST(DSPTest, RejectsNonPositiveChannelCounts)
{
  for (const auto& counts : {std::pair{0, 1}, std::pair{1, -1}, std::pair{-2, 0}}) {
    const int in = counts.first, out = counts.second;
    SCOPED_TRACE(testing::Message() << in << " in, " << out << " out");
    EXPECT_THAT([&] { qor::DSP(in, out, -1.0); },
                testing::ThrowsMessage<std::runtime_error>(testing::StrEq("Channel counts must be positive")));
  }
}

TEST(DSPTest, WarmUpRunsWholeBlocksOfTheMaximumSize)
{
  // The count is rounded up to whole blocks: 5000 frames at 4096 a block take two calls, 8192
  // frames in all. A maximum of 0 ends up as 4096, so 10 frames still run one full block.
  struct Case {
    int warm_up;
    int max_buffer;
    bool settled;
    std::vector<int> calls;
    int max_after;
  };
  const Case cases[] = {
      {0, 0, false, {}, 4096}, // nothing to run: only the block limit is set
      {0, 0, true, {1}, 4096}, // a settled output still needs one frame
      {5000, 4096, false, {4096, 4096}, 4096},
      {-3, 256, false, {}, 256}, // a negative count is 0
      {10, 0, false, {4096}, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "warm-up " << c.warm_up << ", max " << c.max_buffer);
    CountingModel model(1, 2, c.warm_up);
    model.SetMaximumBufferSize(c.max_buffer);
    const double constant = 0.5;
    double settled[2] = {0, 0};
    model.WarmUp(&constant, c.settled ? settled : nullptr);
    EXPECT_EQ(model.calls, c.calls);
    EXPECT_EQ(model.MaxBufferSize(), c.max_after);
    if (c.settled) {
      EXPECT_EQ(settled[0], 0.5);
      EXPECT_EQ(settled[1], 1.0);
    }
  }
}

TEST(DSPTest, ResetStoresRateThenWarmsUp)
{
  CountingModel model(1, 1, 10);
  EXPECT_TRUE(model.WarmUpOnReset());
  model.Reset(48000.0, 0);
  EXPECT_TRUE(model.HasProcessingSampleRate());
  EXPECT_EQ(model.ProcessingSampleRate(), 48000.0);
  EXPECT_THAT(model.calls, ElementsAre(4096));

  // With warm-up on reset switched off, Reset must still store the block limit although Process is
  // not called.
  CountingModel quiet(1, 1, 10);
  quiet.SetWarmUpOnReset(false);
  quiet.Reset(44100.0, 512);
  EXPECT_TRUE(quiet.calls.empty());
  EXPECT_EQ(quiet.MaxBufferSize(), 512);
}

TEST(DSPTest, BaseProcessCopiesCommonChannelsAndZeroesTheRest)
{
  // The outputs start at 9, so a channel that Process left untouched would not pass for silence.
  std::vector<double> a{1, 2, 3}, b{4, 5, 6}, out0(3, 9), out1(3, 9);
  double* two_in[] = {a.data(), b.data()};
  double* one_out[] = {out0.data()};
  qor::DSP(2, 1, -1).Process(two_in, one_out, 3);
  EXPECT_THAT(out0, ElementsAre(1, 2, 3));

  double* one_in[] = {a.data()};
  double* two_out[] = {out0.data(), out1.data()};
  qor::DSP(1, 2, -1).Process(one_in, two_out, 3);
  EXPECT_THAT(out1, ElementsAre(0, 0, 0));
}

// Exposes the history for inspection.
class HistoryModel : public qor::Buffer {
public:
  HistoryModel(int receptive_field, int length)
      : qor::Buffer(1, 1, receptive_field, -1.0)
  {
    SetReceptiveField(receptive_field, length);
  }
  void Process(double** input, double** output, int num_frames) override
  {
    // Must come before the read: it stores the new frames and may move input_buffer_offset. The
    // loop then indexes from the updated offset, which gives the input delayed by receptive_field
    // frames.
    UpdateInputBuffers(input, num_frames);
    for (int i = 0; i < num_frames; ++i)
      output[0][i] = input_buffers[0][input_buffer_offset + i - receptive_field];
    input_buffer_offset += num_frames;
  }
  size_t Length() const { return input_buffers[0].size(); }
  int Offset() const { return input_buffer_offset; }
};

TEST(BufferTest, GrowsToAPowerOfTwoAndRewindsInvisibly)
{
  HistoryModel model(3, 20);
  double x = 1.0, y = 0.0;
  double* in[] = {&x};
  double* out[] = {&y};
  model.Process(in, out, 1);
  EXPECT_EQ(model.Length(), 64u); // minimum 32 + 3
  EXPECT_EQ(y, 0.0);              // the history after a growth is silence

  // Blocks of 1 frame: the 62nd block finds offset 64 and rewinds; the delayed output never shows it.
  std::vector<double> seen;
  // Frame n carries the value n, so the output must be n - 3 from frame 4 on. The offset starts at
  // 3 and 61 frames bring it to 64; block 62 goes back to 3, then advances to 4, and must still
  // output 59.
  for (int n = 2; n <= 200; ++n) {
    x = n;
    if (n == 62) {
      EXPECT_EQ(model.Offset(), 64);
    }
    model.Process(in, out, 1);
    seen.push_back(y);
    if (n == 62) {
      EXPECT_EQ(model.Offset(), 4);
    }
  }
  for (size_t i = 0; i < seen.size(); ++i)
    ASSERT_EQ(seen[i], i + 2 >= 4 ? double(i + 2 - 3) : 0.0) << "frame " << i + 2;
}

TEST(BufferTest, RejectsAbsurdHistories)
{
  // A length of 2 cannot hold a receptive field of 3.
  EXPECT_THROW(HistoryModel(3, 2), std::length_error);
  EXPECT_THROW(qor::Buffer(1, 1, 100'000'000, -1.0), std::length_error);
}

} // namespace
