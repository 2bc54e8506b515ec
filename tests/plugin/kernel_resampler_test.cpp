#include "plugin/kernel_resampler.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/kernel_resampler_reference.h"

namespace {

TEST(KernelResampler, StepsAndLookAheadOfTheUsualRatePairs)
{
  struct Case {
    float in, out;
    int32_t stepIn, stepOut;
    uint64_t firstFrameNeeds; // InputsRequired(1) of a fresh resampler
  };
  const Case cases[] = {
      {44100.f, 48000.f, 160, 147, 14}, {48000.f, 44100.f, 147, 160, 15}, {48000.f, 96000.f, 2, 1, 14},
      {96000.f, 48000.f, 1, 2, 16},     {48000.f, 88200.f, 147, 80, 14},  {88200.f, 48000.f, 80, 147, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out);
    auto r = std::make_unique<KernelResampler<1>>(c.in, c.out);
    EXPECT_EQ(r->StepIn(), c.stepIn);
    EXPECT_EQ(r->StepOut(), c.stepOut);
    EXPECT_EQ(r->InputsRequired(1), c.firstFrameNeeds);
    // Pushing that many frames makes the frame available; 13 frames give nothing at any ratio.
    std::vector<double> zeros(64, 0.0), out(64);
    const double* in = zeros.data();
    double* o = out.data();
    r->Push(&in, 13);
    EXPECT_EQ(r->Pull(&o, 1), 0u);
    r->Push(&in, c.firstFrameNeeds - 13);
    EXPECT_EQ(r->InputsRequired(1), 0u);
    EXPECT_EQ(r->Pull(&o, 1), 1u);
  }
}

TEST(KernelResampler, EveryInterpolatedKernelRowSumsToOne)
{
  const auto tables = lanczos_kernel::build_tables();
  for (int t = 0; t < lanczos_kernel::kSubPositions; t += 7) {
    for (double f : {0.0, 0.25, 0.5, 0.999}) {
      double sum = 0.0;
      for (int k = 0; k < lanczos_kernel::kTaps; ++k)
        sum += tables.kernel[t * lanczos_kernel::kTaps + k] + f * tables.delta[t * lanczos_kernel::kTaps + k];
      ASSERT_NEAR(sum, 1.0, 1e-4) << "row " << t << " f " << f;
    }
  }
  // The last row is the first shifted by one tap, reached only with f = 0.
  EXPECT_NEAR(tables.kernel[lanczos_kernel::kSubPositions * lanczos_kernel::kTaps + 11], 1.0, 1e-12);
}

TEST(KernelResampler, NeverPullsInsideTheLookAheadEvenAtLargeRatios)
{
  // 1000 -> 20000 Hz, and 20000 -> 1000 Hz, where one output step spans 20 input frames, more
  // than the 13-frame look-ahead.
  for (auto [in, out] : {std::pair{1000.f, 20000.f}, std::pair{20000.f, 1000.f}}) {
    SCOPED_TRACE(testing::Message() << in << " -> " << out);
    auto r = std::make_unique<KernelResampler<1>>(in, out);
    std::vector<double> frame(1, 0.5), buffer(4096);
    const double* f = frame.data();
    double* o = buffer.data();
    for (int i = 0; i < 3000; ++i) {
      r->Push(&f, 1);
      r->Pull(&o, buffer.size());
      ASSERT_LE(r->PhaseIn() - r->PhaseOut(), 13 * r->StepIn()) << i;
      r->Renormalize();
    }
  }
}

// Both rates the same: the output is the input delayed, so the window that straddles the ring's
// end (read from the mirrored half) must give back exactly what went in.
TEST(KernelResampler, WindowAcrossTheRingEndReadsTheMirror)
{
  auto r = std::make_unique<KernelResampler<2>>(48000.f, 48000.f);
  const size_t total = lanczos_kernel::kRingFrames + 5000;
  std::vector<double> a(total), b(total), outA(total), outB(total);
  for (size_t i = 0; i < total; ++i) {
    a[i] = std::sin(0.001 * static_cast<double>(i) * static_cast<double>(i % 977));
    b[i] = -a[i];
  }
  size_t produced = 0;
  for (size_t start = 0; start < total; start += 100) {
    const double* in[2] = {a.data() + start, b.data() + start};
    r->Push(in, std::min<size_t>(100, total - start));
    double* out[2] = {outA.data() + produced, outB.data() + produced};
    produced += r->Pull(out, total - produced);
    r->Renormalize();
  }
  // Unit ratio: every output frame lies exactly on an input frame (the one before, counted from
  // the first output), so the output is the input one frame late.
  ASSERT_GT(produced, total - 20);
  EXPECT_NEAR(outA[0], 0.0, 1e-12);
  for (size_t i = 1; i < produced; ++i) {
    ASSERT_NEAR(outA[i], a[i - 1], 1e-12) << i;
    ASSERT_NEAR(outB[i], b[i - 1], 1e-12) << i;
  }
}

// Runs a resampler and the scalar reference through the same calls: pushes of 1 to 2048 frames,
// pulls of up to 1 to 4096 frames, renormalisations, over more than the ring's length so windows
// cross its end. Returns the largest difference between their outputs.
template <int C> double largest_difference_from_reference(int inRate, int outRate, uint32_t seed)
{
  auto resampler = std::make_unique<KernelResampler<C>>(static_cast<float>(inRate), static_cast<float>(outRate));
  kestrane::testing::ReferenceResampler reference(C, inRate, outRate);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::uniform_int_distribution<int> pushSize(1, 2048), pullSize(1, 4096);
  std::vector<double> in[C], out[C], expected[C];
  for (int c = 0; c < C; ++c) {
    in[c].resize(2048);
    out[c].resize(4096);
    expected[c].resize(4096);
  }
  double worst = 0.0;
  size_t frame = 0;
  for (size_t pushed = 0; pushed < 300000;) {
    const int count = pushSize(rng);
    const double* inPointers[C];
    double *outPointers[C], *expectedPointers[C];
    for (int c = 0; c < C; ++c) {
      for (int n = 0; n < count; ++n)
        in[c][n] = 0.5 * noise(rng) + 0.5 * std::sin(0.003 * static_cast<double>(pushed + n) * (c + 1));
      inPointers[c] = in[c].data();
      outPointers[c] = out[c].data();
      expectedPointers[c] = expected[c].data();
    }
    resampler->Push(inPointers, static_cast<size_t>(count));
    reference.Push(inPointers, static_cast<size_t>(count));
    pushed += static_cast<size_t>(count);
    for (int pulls = 0; pulls < 2; ++pulls) {
      const auto max = static_cast<size_t>(pullSize(rng));
      const size_t got = resampler->Pull(outPointers, max);
      EXPECT_EQ(got, reference.Pull(expectedPointers, max)) << "after " << pushed << " frames in";
      for (int c = 0; c < C; ++c)
        for (size_t n = 0; n < got; ++n) {
          const double difference = std::abs(out[c][n] - expected[c][n]);
          if (difference > worst) {
            worst = difference;
            if (worst > 1e-12)
              ADD_FAILURE() << "channel " << c << ", output frame " << frame + n << ": " << out[c][n] << ", reference "
                            << expected[c][n];
          }
        }
      frame += got;
    }
    if (rng() % 2 == 0) {
      resampler->Renormalize();
      reference.Renormalize();
    }
  }
  return worst;
}

// The rate pairs the engine meets most (both directions: host to model and back), and one whose
// step is too long for a per-resampler copy of the kernel rows, so the shared tables serve it.
TEST(KernelResampler, OutputWithinOneTrillionthOfTheScalarReference)
{
  const std::pair<int, int> pairs[] = {{44100, 48000}, {48000, 44100}, {96000, 48000}, {48000, 96000},
                                       {88200, 48000}, {48000, 88200}, {44100, 47999}, {47999, 44100}};
  uint32_t seed = 2024;
  for (const auto& [in, out] : pairs) {
    SCOPED_TRACE(testing::Message() << in << " -> " << out << ", seed " << seed);
    EXPECT_LE(largest_difference_from_reference<1>(in, out, seed), 1e-12);
    EXPECT_LE(largest_difference_from_reference<2>(in, out, seed + 1), 1e-12);
    seed += 2;
  }
}

// Constructing resamplers of both channel counts on several threads at once, in a fresh process
// (run under ThreadSanitizer), builds each kernel table once, fully, before anyone reads it.
TEST(KernelResamplerConcurrency, TablesBuiltOnceWhenConstructedOnManyThreads)
{
  constexpr int kThreads = 4;
  std::atomic<int> ready{0};
  std::vector<std::vector<double>> results(kThreads);
  auto work = [&](int index) {
    ready.fetch_add(1);
    while (ready.load() < kThreads) {
    }
    std::vector<double> in(512), out(1024);
    for (size_t i = 0; i < in.size(); ++i)
      in[i] = std::sin(0.05 * static_cast<double>(i));
    if (index % 2 == 0) {
      auto r = std::make_unique<KernelResampler<1>>(44100.f, 48000.f);
      const double* i0 = in.data();
      double* o0 = out.data();
      r->Push(&i0, in.size());
      out.resize(r->Pull(&o0, out.size()));
    } else {
      auto r = std::make_unique<KernelResampler<2>>(44100.f, 48000.f);
      std::vector<double> second(out.size());
      const double* i2[2] = {in.data(), in.data()};
      double* o2[2] = {out.data(), second.data()};
      r->Push(i2, in.size());
      out.resize(r->Pull(o2, out.size()));
    }
    results[index] = out;
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back(work, i);
  for (auto& t : threads)
    t.join();
  ASSERT_FALSE(results[0].empty());
  for (int i = 1; i < kThreads; ++i)
    EXPECT_EQ(results[i], results[0]) << "thread " << i;
}

} // namespace
