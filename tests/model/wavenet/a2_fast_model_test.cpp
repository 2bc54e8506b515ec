/*
 * Checks A2FastModel with 3 and 8 channels against two slower evaluations of the same seeded
 * weights and signal, one in double precision within a tolerance and one in single precision bit
 * for bit. Further tests compare the model with itself: across block splits, across a computed and
 * a cached warm-up, and across a resize forced by an oversized block. Reset or
 * SetMaximumBufferSize comes before playback and fixes the block limit, and warm-up on reset is
 * switched on or off beforehand because it decides what past the first frame sees. The remaining
 * tests cover weight stream length, ring capacity and heap allocation.
 */
#include "model/wavenet/a2_fast_model.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/model/wavenet/a2_fixtures.h"
#include "tests/model/wavenet/a2_float_reference.h"
#include "tests/support/allocation_guard.h"

namespace {

namespace fx = kestrane::testing::a2;
using qor::wavenet::a2_fast::A2FastModel;

constexpr std::uint32_t kSeed = 20261221;

// With C channels the count is 17C + 2 for the input, head and scale, plus 3C + C*C per layer,
// plus C*C per kernel tap. The 23 layers have 156 taps together, so C = 3 gives 53 + 23 * 18 + 156
// * 9 = 1871.
static_assert(A2FastModel<3>::kWeightCount == 1871);
// The same sum for C = 8: 138 + 23 * 88 + 156 * 64 = 12146.
static_assert(A2FastModel<8>::kWeightCount == 12146);

// Counts the Process calls that reach the model (the warm-up runs through this slot).
template <int C> class CountingA2 : public A2FastModel<C> {
public:
  using A2FastModel<C>::A2FastModel;
  void Process(double** input, double** output, int num_frames) override
  {
    ++calls;
    A2FastModel<C>::Process(input, output, num_frames);
  }
  // Counts warm-up blocks and played blocks alike, so a test that has played a signal must zero it
  // before it measures a warm-up.
  int calls = 0;
};

// The model comes back without a Reset: the caller picks the block limit there, and the flag set
// here then decides whether that Reset warms up.
template <int C> std::unique_ptr<A2FastModel<C>> make_model(std::uint32_t seed, bool warm_up_on_reset)
{
  auto model = std::make_unique<A2FastModel<C>>(fx::a2_weights(C, seed), 48000.0);
  model->SetWarmUpOnReset(warm_up_on_reset);
  return model;
}

// Writes one frame per line, a first and then b, into the working directory, replacing an earlier
// dump of the same name. b must be at least as long as a.
void dump_on_failure(const char* name, const std::vector<double>& a, const std::vector<double>& b)
{
  std::ofstream file(std::string(name) + ".txt");
  for (std::size_t t = 0; t < a.size(); ++t)
    file << a[t] << ' ' << b[t] << '\n';
}

// The loop runs over a, so b must hold at least as many frames.
double max_abs_difference(const std::vector<double>& a, const std::vector<double>& b)
{
  double worst = 0.0;
  for (std::size_t t = 0; t < a.size(); ++t)
    worst = std::max(worst, std::abs(a[t] - b[t]));
  return worst;
}

// Needs at least one frame, since the sum is divided by the length.
double rms(const std::vector<double>& a)
{
  double sum = 0.0;
  for (double v : a)
    sum += v * v;
  return std::sqrt(sum / double(a.size()));
}

TEST(A2FastModelTest, WeightStreamLengthIsExact)
{
  // A null message marks a stream that must be accepted; otherwise the text must match in full.
  struct Case {
    int channels;
    int delta; // values added to (or removed from) the exact count
    const char* message;
  };
  // The delta of -12146 removes the whole 8-channel stream, so an empty vector is tested as well
  // as one that is a single value short.
  const Case cases[] = {{3, 0, nullptr},
                        {3, -1, "A2FastModel: weight stream exhausted"},
                        {3, 2, "A2FastModel: weight stream has 2 trailing bytes"},
                        {8, 0, nullptr},
                        {8, -12146, "A2FastModel: weight stream exhausted"},
                        {8, 1, "A2FastModel: weight stream has 1 trailing bytes"}};
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.channels << " channels, " << test.delta);
    const int exact = fx::a2_weight_count(test.channels);
    EXPECT_EQ(exact, test.channels == 3 ? 1871 : 12146);
    const std::vector<float> weights(std::size_t(exact + test.delta), 0.1f);
    // The construction sits in a lambda because ThrowsMessage calls it itself and inspects the
    // exception.
    const auto build = [&] {
      if (test.channels == 3)
        A2FastModel<3>(weights, 48000.0);
      else
        A2FastModel<8>(weights, 48000.0);
    };
    if (test.message == nullptr)
      EXPECT_NO_THROW(build());
    else
      EXPECT_THAT(build, testing::ThrowsMessage<std::runtime_error>(testing::StrEq(test.message)));
  }
}

template <int C> void expect_matches_reference()
{
  SCOPED_TRACE(testing::Message() << C << " channels, seed " << kSeed);
  const std::vector<float> weights = fx::a2_weights(C, kSeed);
  const std::vector<double> input = fx::a2_signal(9000, kSeed + 1);
  const std::vector<double> reference = fx::a2_reference(C, weights, input);

  A2FastModel<C> model(weights, 48000.0);
  // The reference assumes silence before the first frame, so the model must not start from a
  // warmed-up state.
  model.SetWarmUpOnReset(false);
  model.Reset(48000.0, 512);
  const std::vector<double> fast = fx::run_in_random_blocks(model, input, 512, kSeed + 2);
  const double error = max_abs_difference(fast, reference);
  // A fatal failure leaves this helper only; the caller still goes on to the next channel count.
  ASSERT_GT(rms(reference), 0.05); // the fixture must make a signal worth comparing
  // The bound is absolute for quiet output and grows with the level above an rms of 0.1: rms 0.05
  // allows 2e-5, rms 0.5 allows 1e-4.
  EXPECT_LT(error, 2e-5 * std::max(1.0, rms(reference) * 10)) << "rms " << rms(reference);
  if (::testing::Test::HasFailure())
    dump_on_failure(C == 3 ? "a2_fast_vs_reference_3" : "a2_fast_vs_reference_8", fast, reference);
}

TEST(A2FastModelTest, MatchesAnIndependentDoublePrecisionEvaluation)
{
  expect_matches_reference<3>();
  expect_matches_reference<8>();
}

template <int C> void expect_split_invariant()
{
  SCOPED_TRACE(testing::Message() << C << " channels, seed " << kSeed);
  const std::vector<double> input = fx::a2_signal(10000, kSeed + 3);
  auto frame_by_frame = make_model<C>(kSeed, true);
  frame_by_frame->Reset(48000.0, 2048);
  // With a maximum of 1 the drawn size is always 1, so the seed has no effect and this is the pure
  // frame-by-frame output.
  const std::vector<double> expected = fx::run_in_random_blocks(*frame_by_frame, input, 1, kSeed);
  for (const int max_block : {2048, 97, 8, 3}) {
    SCOPED_TRACE(testing::Message() << "blocks of up to " << max_block);
    auto model = make_model<C>(kSeed, true);
    model->Reset(48000.0, 2048);
    // Compared exactly, without a tolerance: a different split may not change even the last bit.
    EXPECT_EQ(fx::run_in_random_blocks(*model, input, max_block, kSeed + std::uint32_t(max_block)), expected);
  }
  // Full blocks with a maximum that leaves a ring no spare frame: the shortest look-back (5), the
  // longest (1195) and the head's (15), each with a kernel step of slack, fill a ring of 4096.
  constexpr int step = A2FastModel<C>::kStep;
  for (const int max_block : {4096 - 5 - step, 4096 - 1195 - step, 4096 - 15 - step}) {
    SCOPED_TRACE(testing::Message() << "full blocks of " << max_block);
    auto model = make_model<C>(kSeed, true);
    model->Reset(48000.0, max_block);
    std::vector<double> in = input, out(input.size());
    // The last block is cut to what remains of the 10000 frames, so a shorter block follows the
    // full ones.
    for (std::size_t t = 0; t < in.size(); t += std::size_t(max_block)) {
      const int n = int(std::min<std::size_t>(std::size_t(max_block), in.size() - t));
      double* ip = in.data() + t;
      double* op = out.data() + t;
      model->Process(&ip, &op, n);
    }
    // The expected output came from a model sized for 2048, so this also shows that the chosen
    // maximum leaves the sound unchanged.
    EXPECT_EQ(out, expected);
  }
}

// The model's arithmetic is fixed frame by frame: its output is the single-precision evaluation in
// the same order, bit for bit, in blocks of 64, of 2048 and of random sizes.
template <int C> void expect_same_bits_as_the_float_evaluation()
{
  SCOPED_TRACE(testing::Message() << C << " channels, seed " << kSeed + 5);
  const std::vector<float> weights = fx::a2_weights(C, kSeed + 5);
  const std::vector<double> input = fx::a2_signal(6500, kSeed + 6);
  const std::vector<double> expected = fx::a2_float_reference(C, weights, input);
  // The 0 stands for random block sizes up to 2048.
  for (int block : {64, 2048, 0}) {
    SCOPED_TRACE(block == 0 ? std::string("random blocks") : "blocks of " + std::to_string(block));
    A2FastModel<C> model(weights, 48000.0);
    model.SetMaximumBufferSize(2048); // silent rings, as the evaluation's past
    std::vector<double> output;
    if (block == 0) {
      output = fx::run_in_random_blocks(model, input, 2048, kSeed + 7);
    } else {
      std::vector<double> in = input;
      output.assign(in.size(), 0.0);
      for (std::size_t t = 0; t < in.size(); t += std::size_t(block)) {
        double* ip = in.data() + t;
        double* op = output.data() + t;
        model.Process(&ip, &op, int(std::min<std::size_t>(std::size_t(block), in.size() - t)));
      }
    }
    std::size_t mismatches = 0;
    // The counter rises on every mismatch, but only the first five are printed, so a broken run
    // doesn't flood the log.
    for (std::size_t t = 0; t < output.size(); ++t)
      if (output[t] != expected[t] && mismatches++ < 5)
        ADD_FAILURE() << "frame " << t << ": " << output[t] << ", evaluation " << expected[t];
    EXPECT_EQ(mismatches, 0u);
    if (mismatches > 0)
      dump_on_failure(("a2_float_" + std::to_string(C) + "_" + std::to_string(block)).c_str(), output, expected);
  }
}

TEST(A2FastModelTest, SameBitsAsTheFloatEvaluationInAnyBlocks)
{
  expect_same_bits_as_the_float_evaluation<3>();
  expect_same_bits_as_the_float_evaluation<8>();
}

TEST(A2FastModelTest, OutputDoesNotDependOnTheBlockSplit)
{
  expect_split_invariant<3>();
  expect_split_invariant<8>();
}

template <int C> void expect_warm_up_cache()
{
  SCOPED_TRACE(testing::Message() << C << " channels");
  CountingA2<C> model(fx::a2_weights(C, kSeed), 48000.0);
  EXPECT_EQ(model.WarmUpSampleCount(), 6347);
  model.SetWarmUpOnReset(false);
  model.Reset(48000.0, 2048);
  const double level = 0.25;
  // Different starting values, so the comparison below can't pass if WarmUp leaves both outputs
  // untouched.
  double first = 0.0, second = 1.0;
  model.WarmUp(&level, &first);
  // Three blocks cover 6144 frames, short of 6347, so a fourth is needed.
  EXPECT_EQ(model.calls, 4); // 6347 frames in whole blocks of 2048
  model.WarmUp(&level, &second);
  EXPECT_EQ(model.calls, 4);
  EXPECT_EQ(first, second);

  // After the cached refill the model plays exactly as after a full warm-up.
  const std::vector<double> input = fx::a2_signal(3000, kSeed + 4);
  const std::vector<double> refilled = fx::run_in_random_blocks(model, input, 2048, kSeed);
  CountingA2<C> fresh(fx::a2_weights(C, kSeed), 48000.0);
  fresh.SetWarmUpOnReset(false);
  fresh.Reset(48000.0, 2048);
  fresh.WarmUp(&level, nullptr);
  // The fresh model computed its warm-up in full while the other was refilled from the cache, so
  // equal output means the cache restores the whole state.
  EXPECT_EQ(fx::run_in_random_blocks(fresh, input, 2048, kSeed), refilled);

  // Reset clears the rings but keeps the cache: its warm-up at level 0 is a new level once...
  model.calls = 0;
  model.SetWarmUpOnReset(true);
  model.Reset(48000.0, 2048);
  EXPECT_EQ(model.calls, 4);
  model.Reset(48000.0, 2048);
  EXPECT_EQ(model.calls, 4);
  // ... and a NaN level never hits the cache.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN compares unequal even to itself, so both calls run in full: 4 + 4 + 4 = 12.
  model.WarmUp(&nan, nullptr);
  model.WarmUp(&nan, nullptr);
  EXPECT_EQ(model.calls, 12);
}

TEST(A2FastModelTest, RepeatedWarmUpUsesTheCache)
{
  expect_warm_up_cache<3>();
  expect_warm_up_cache<8>();
}

TEST(A2FastModelTest, SizingAndOversizedBlocks)
{
  auto model = make_model<3>(kSeed, false);
  model->Reset(48000.0, 2048);
  // The capacity is the same for all layers, whatever their look-back.
  for (const auto& layer : model->Layers())
    EXPECT_EQ(layer.history.capacity, 4096);
  EXPECT_EQ(model->HeadHistory().capacity, 4096);

  // A block of zero frames changes nothing.
  const std::vector<double> input = fx::a2_signal(700, kSeed + 5);
  auto reference = make_model<3>(kSeed, false);
  reference->Reset(48000.0, 2048);
  const std::vector<double> expected = fx::run_in_random_blocks(*reference, input, 700, kSeed);
  double dummy = 0.0;
  double* p = &dummy;
  // Input and output may share a pointer here, as no frame is read or written.
  model->Process(&p, &p, 0);
  EXPECT_EQ(fx::run_in_random_blocks(*model, input, 700, kSeed), expected);

  // A block beyond the maximum resizes and starts again from silence.
  auto small = make_model<3>(kSeed, false);
  small->Reset(48000.0, 64);
  // Fills the rings with another signal first, so that leftover history would show up in the
  // comparison after the resize.
  fx::run_in_random_blocks(*small, fx::a2_signal(300, kSeed + 6), 64, kSeed);
  std::vector<double> in = input, out(input.size());
  double* ip = in.data();
  double* op = out.data();
  // 700 frames against a limit of 64 force the resize inside Process.
  small->Process(&ip, &op, int(input.size()));
  EXPECT_EQ(small->MaxBufferSize(), 700);
  EXPECT_EQ(out, expected);
}

template <int C> void expect_no_allocation()
{
  SCOPED_TRACE(testing::Message() << C << " channels");
  auto model = make_model<C>(kSeed, true);
  model->Reset(48000.0, 512);
  std::vector<double> in = fx::a2_signal(512, kSeed + 7), out(512);
  double* ip = in.data();
  double* op = out.data();
  // One block is played before counting starts, so the counted calls are those of a model already
  // running.
  model->Process(&ip, &op, 512);
  EXPECT_EQ(kestrane::testing::count_allocations([&] {
              model->Process(&ip, &op, 512);
              // Blocks shorter than the maximum must not allocate either, down to a single frame.
              model->Process(&ip, &op, 13);
              model->Process(&ip, &op, 1);
            }),
            0u);
  // The cached warm-up that every later Reset runs is allocation-free too, bar the buffers.
  EXPECT_EQ(kestrane::testing::count_allocations([&] { model->WarmUp(); }), 0u);
}

TEST(A2FastModelTest, ProcessAllocatesNothing)
{
  expect_no_allocation<3>();
  expect_no_allocation<8>();
}

} // namespace
