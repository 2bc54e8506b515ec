// The memory budget's arithmetic and messages, and the footprint estimates it relies on: a model's
// estimate must cover what it really allocates (or a file could slip past the budget) without
// being so far above it that real models are refused.
#include "model/memory_budget.h"

#include <cstdint>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <malloc.h>
#include <string>

#include "model/linear/linear.h"
#include "model/linear/linear_footprint.h"
#include "model/loader.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRANE_OWN_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KESTRANE_OWN_ALLOCATOR 0
#endif
#endif
#ifndef KESTRANE_OWN_ALLOCATOR
#define KESTRANE_OWN_ALLOCATOR 1
#endif

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

TEST(MemoryBudget, EstimatesSaturateInsteadOfWrapping)
{
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(qor::MemoryTally().FloatMatrix(std::int64_t{1} << 40, std::int64_t{1} << 40).Bytes(), kMax);
  EXPECT_EQ(qor::MemoryTally().Add(kMax).Add(1).Bytes(), kMax);
  EXPECT_EQ(qor::MemoryTally().Add(3, std::int64_t{1} << 62).Bytes(), kMax);
  EXPECT_EQ(qor::MemoryTally().Add(-5).Block(0, 4).Bytes(), 0);
  // A reservation taken at the saturated total still gives back exactly what it took.
  {
    qor::MemoryReservation a(kMax - 10);
    qor::MemoryReservation b(100);
    EXPECT_EQ(qor::reserved_memory(), kMax);
  }
  EXPECT_EQ(qor::reserved_memory(), 0);
}

TEST(MemoryBudget, MessagesNameTheSizeTheLimitAndWhatIsHeld)
{
  const qor::ScopedMemoryBudget budget(1000);
  EXPECT_NO_THROW(qor::check_memory_budget(1000, "x"));
  EXPECT_THAT([] { qor::check_memory_budget(1001, "the thing"); },
              ThrowsMessage<std::length_error>(StrEq("Model is too large: the thing needs 1001 bytes (1.0 KiB), and "
                                                     "one model may use at most 1000 bytes (1.0 KiB)")));
  const qor::MemoryReservation held(600);
  EXPECT_THAT([] { qor::check_memory_budget(401, "the thing"); },
              ThrowsMessage<std::length_error>(
                  StrEq("Model is too large: the thing needs 401 bytes (0.4 KiB), and one model may use at most 1000 "
                        "bytes (1.0 KiB), of which the rest of the load already takes 600 bytes (0.6 KiB)")));
}

TEST(MemoryBudget, NestingLevelsEndAtTheLimitAndUnwind)
{
  {
    std::vector<std::unique_ptr<qor::ModelNestingLevel>> levels;
    for (int i = 0; i < qor::kMaxModelNesting; ++i)
      levels.push_back(std::make_unique<qor::ModelNestingLevel>());
    EXPECT_THAT([] { qor::ModelNestingLevel one_more; },
                ThrowsMessage<std::runtime_error>(StrEq("Nested models are deeper than the limit of 8 levels")));
  }
  EXPECT_NO_THROW(qor::ModelNestingLevel first);
}

TEST(MemoryBudget, TheWavReadersBoundCoversEveryLinearModel)
{
  // The reader refuses long responses by the bound before it reads them; the model then checks
  // its exact footprint, which follows the FFT plan it chooses for the response and the block.
  for (const int channels : {1, 2})
    for (const int length : {1, 40, 700, 3000, 9000, 33000, 150000, 400000}) {
      const std::vector<float> weights(std::size_t(channels) * std::size_t(length), 0.0f);
      const qor::Linear model(1, channels, length, false, weights, 48000.0);
      for (const int block : {1, 64, 2048, 4096, 16384}) {
        SCOPED_TRACE(std::to_string(channels) + " x " + std::to_string(length) + ", blocks of " +
                     std::to_string(block));
        const std::int64_t exact = model.MemoryFootprint(48000.0, block);
        const std::int64_t bound = qor::linear::linear_memory_bound(1, channels, length, length, block);
        EXPECT_GE(bound, exact);
        // Close enough that the longest response it admits is near what fits.
        EXPECT_LE(bound, 2 * exact + (8 << 20));
      }
    }
}

#if KESTRANE_OWN_ALLOCATOR
std::int64_t heap_in_use()
{
  const struct mallinfo2 info = mallinfo2();
  return std::int64_t(info.uordblks + info.hblkhd);
}

std::string zeros(std::int64_t n)
{
  std::string text = "[";
  for (std::int64_t i = 0; i < n; ++i)
    text += i == 0 ? "0" : ",0";
  return text + "]";
}

std::string model(const std::string& architecture, const std::string& config, std::int64_t weights,
                  const std::string& extra = "")
{
  return R"({"version": "0.7.0", "architecture": ")" + architecture + R"(", "config": )" + config + R"(, "weights": )" +
         zeros(weights) + extra + "}";
}

// The glibc allocator's own count of the bytes in use: only meaningful with it in place, so not
// under the sanitizers, which bring their own.
TEST(MemoryBudget, FootprintsCoverWhatModelsAllocate)
{
  struct Case {
    const char* name;
    std::string file;
  };
  const std::string wavenet_array = R"({"input_size": 1, "condition_size": 1, "channels": 16, "head_size": 8,
      "head_bias": true, "kernel_size": 3, "dilations": [1, 2, 4, 8, 16, 32, 64, 128, 256, 512],
      "activation": "Tanh", "gating_mode": "gated"})";
  const Case cases[] = {
      {"WaveNet", model("WaveNet", R"({"head_scale": 1, "layers": [)" + wavenet_array + "]}", 18873)},
      {"WaveNet, grouped, with FiLM and a post-stack head",
       model("WaveNet", R"({"head_scale": 1, "head": {"channels": 4, "out_channels": 1, "kernel_sizes": [3, 1],
           "activation": "ReLU"}, "layers": [{"input_size": 1, "condition_size": 1, "channels": 16, "bottleneck": 8,
           "head": {"out_channels": 4, "kernel_size": 2, "bias": true}, "kernel_size": 2, "groups_input": 4,
           "dilations": [1, 4, 16, 64], "activation": "Tanh", "conv_post_film": {"shift": true}}]})",
             1166)},
      {"Sequential of two",
       model("Sequential",
             R"({"models": [)" + model("Linear", R"({"receptive_field": 3000, "bias": false})", 3000) + "," +
                 model("LSTM", R"({"num_layers": 1, "input_size": 1, "hidden_size": 8})", 385) + "]}",
             0)},
      {"Linear, direct", model("Linear", R"({"receptive_field": 900, "bias": true})", 901)},
      {"Linear, FFT, stereo", model("Linear", R"({"receptive_field": 60000, "bias": false, "out_channels": 2})", 120000,
                                    R"(, "sample_rate": 48000)")},
      {"ConvNet", model("ConvNet", R"({"channels": 16, "dilations": [1, 2, 4, 8, 16, 32, 64, 128, 256, 512],
          "batchnorm": false, "activation": "Tanh"})",
                        4817)},
      {"LSTM", model("LSTM", R"({"num_layers": 2, "input_size": 1, "hidden_size": 32})", 13000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int64_t before = heap_in_use();
    std::unique_ptr<qor::DSP> built;
    try {
      built = qor::load_model_bytes(c.file.data(), c.file.size(), "m.qor");
    } catch (const std::exception& e) {
      // The weight counts above are rounded up; the exact count is in the message.
      ADD_FAILURE() << e.what();
      continue;
    }
    built->Reset(48000.0, 4096);
    const std::int64_t actual = heap_in_use() - before;
    const std::int64_t estimate = built->MemoryFootprint(48000.0, 4096);
    std::printf("%s: %lld allocated, %lld estimated\n", c.name, (long long)actual, (long long)estimate);
    EXPECT_GE(estimate, actual);
    EXPECT_LE(estimate, 2 * actual + (256 << 10));
  }
}
#endif

} // namespace
