// The slimmable WaveNet resized from another thread while the audio thread processes. Run under
// ThreadSanitizer by `make tsan-test`.
#include <atomic>
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "model/wavenet/slimmable_wavenet.h"
#include "model/wavenet/wavenet.h"
#include "model/wavenet/wavenet_config.h"
#include "tests/model/wavenet/slimmable_fixtures.h"

namespace {

namespace fx = kestrane::testing::slim;
using qor::slimmable_wavenet::SlimmableWavenet;

TEST(SlimmableWavenetConcurrency, ResizingWhileProcessingEndsAtTheLastRequest)
{
  const std::uint32_t seed = 9137;
  std::printf("seed %u\n", seed);
  auto built = qor::wavenet::create_wavenet_config(fx::two_array_config(), 48000.0)
                   ->CreateModel(fx::two_array_weights(), 48000.0);
  auto* slim = dynamic_cast<SlimmableWavenet*>(built.get());
  ASSERT_NE(slim, nullptr);
  slim->SetWarmUpOnReset(false); // keeps each of the thousands of builds cheap
  slim->Reset(48000.0, 64);

  constexpr int kRequests = 3000;
  std::atomic<bool> done{false};
  std::atomic<long> blocks{0};
  std::atomic<bool> finite{true};
  double last_value = 1.0;

  std::thread audio([&] {
    std::vector<double> in(64), out(64);
    std::mt19937 rng(seed + 1);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    while (!done.load(std::memory_order_acquire)) {
      for (double& v : in)
        v = u(rng);
      double* ip = in.data();
      double* op = out.data();
      slim->Process(&ip, &op, 64);
      for (double v : out)
        if (!std::isfinite(v))
          finite.store(false);
      blocks.fetch_add(1, std::memory_order_relaxed);
    }
  });

  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> value(0.0, 1.0);
  for (int r = 0; r < kRequests; ++r) {
    // Now and then ask for the running size or repeat a request: both take the short paths.
    last_value = r % 7 == 3 ? last_value : value(rng);
    slim->SetSlimmableSize(last_value);
    EXPECT_EQ(slim->LastResizeError(), "");
  }
  // Let the audio thread adopt whatever is pending before stopping it.
  const long seen = blocks.load();
  while (blocks.load() < seen + 2)
    std::this_thread::yield();
  done.store(true, std::memory_order_release);
  audio.join();

  EXPECT_TRUE(finite.load());
  EXPECT_GT(blocks.load(), 0);
  const std::vector<int> expected = slim->ChannelsForValue(last_value);
  EXPECT_EQ(slim->RequestedChannels(), expected);
  EXPECT_EQ(slim->ActiveChannels(), expected);

  // The model left running is intact: it plays like a fresh WaveNet of the same size.
  qor::wavenet::WaveNetConfig small;
  qor::wavenet::read_wavenet_config(small, fx::two_array_config(expected[0], expected[1], false), 48000.0);
  qor::wavenet::WaveNet reference(1, small.layer_arrays, 1.0f, false, std::nullopt,
                                  fx::two_array_weights(expected[0], expected[1]), nullptr, 48000.0);
  reference.SetWarmUpOnReset(false);
  reference.Reset(48000.0, 64);
  slim->Reset(48000.0, 64);
  std::vector<double> in(64), a(64), b(64);
  for (int t = 0; t < 64; ++t)
    in[std::size_t(t)] = std::sin(0.1 * t);
  double* ip = in.data();
  double* ap = a.data();
  double* bp = b.data();
  slim->Process(&ip, &ap, 64);
  reference.Process(&ip, &bp, 64);
  EXPECT_EQ(a, b);
}

} // namespace
