/*
 * Checks a WaveNet whose layer arrays can run with fewer channels: how a size value picks a
 * channel count per array, how parameters and weights are cut to those counts, and how a new size
 * takes over. Cut weights are compared with fixtures that write the smaller set directly, and
 * sound with a plain WaveNet of that size. A successful request stages a model and the next
 * Process call adopts it, so RequestedChannels can run ahead of ActiveChannels until a block has
 * been processed. The helpers build models through the config reader and feed them seeded noise in
 * blocks.
 */
#include "model/wavenet/slimmable_wavenet.h"

#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/wavenet/wavenet.h"
#include "model/wavenet/wavenet_config.h"
#include "tests/model/wavenet/slimmable_fixtures.h"
#include "tests/support/allocation_guard.h"
#include "tests/support/random.h"

namespace {

namespace fx = kestrane::testing::slim;
using nlohmann::json;
using qor::slimmable_wavenet::compute_slim_boundaries;
using qor::slimmable_wavenet::slice_layer_array_params;
using qor::slimmable_wavenet::slice_weights;
using qor::slimmable_wavenet::SlimmableWavenet;
using qor::wavenet::create_wavenet_config;
using qor::wavenet::read_wavenet_config;
using qor::wavenet::WaveNetConfig;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StrEq;
using testing::ThrowsMessage;

constexpr std::uint32_t kSeed = 4242;

// Takes the same route as a loaded file, config reader first and then CreateModel, so errors from
// either reach the caller. Returns null when the config yields some other kind of model.
std::unique_ptr<SlimmableWavenet> build_slimmable(const json& config, const std::vector<float>& weights,
                                                  double rate = 48000.0)
{
  auto model = create_wavenet_config(config, rate)->CreateModel(weights, rate);
  auto* slim = dynamic_cast<SlimmableWavenet*>(model.get());
  if (slim == nullptr)
    return nullptr;
  // Ownership is given up only after the cast has succeeded. Released earlier, a model of another
  // type would leak on the null return.
  model.release();
  return std::unique_ptr<SlimmableWavenet>(slim);
}

WaveNetConfig read(const json& config)
{
  WaveNetConfig parsed;
  read_wavenet_config(parsed, config, 48000.0);
  return parsed;
}

std::vector<double> signal(int frames, std::uint32_t seed)
{
  std::mt19937 rng(seed);
  return kestrane::testing::uniform_doubles(rng, static_cast<std::size_t>(frames), -0.5, 0.5);
}

// Feeds one channel through the model in blocks and lets the last block be shorter: 3000 frames in
// blocks of 256 make 11 full blocks and one of 184. The model keeps its state between calls, so
// callers Reset it first when two runs must match.
std::vector<double> process(qor::DSP& model, const std::vector<double>& input, int block)
{
  std::vector<double> in = input, out(input.size());
  for (std::size_t t = 0; t < in.size(); t += std::size_t(block)) {
    const int n = int(std::min<std::size_t>(std::size_t(block), in.size() - t));
    double* ip = in.data() + t;
    double* op = out.data() + t;
    model.Process(&ip, &op, n);
  }
  return out;
}

TEST(SlimmableWavenetTest, BoundariesAndTheChoiceOfCounts)
{
  EXPECT_THAT(compute_slim_boundaries({{4, 8, 16}}), ElementsAre(1.0 / 3, 2.0 / 3));
  // Two counts switch at 1/2 and four at 1/4, 1/2 and 3/4. The shared 0.5 appears once in the
  // merged list, and the empty list adds nothing.
  EXPECT_THAT(compute_slim_boundaries({{1, 2}, {}, {1, 2, 3, 4}}), ElementsAre(0.25, 0.5, 0.75));
  EXPECT_TRUE(compute_slim_boundaries({{16}}).empty());

  auto model =
      build_slimmable(fx::one_array_config(16, 8, 1, fx::slimmable({4, 8, 16})), fx::one_array_weights(16, 8, 1));
  ASSERT_NE(model, nullptr);
  EXPECT_THAT(model->GetSlimmableBoundaries(), ElementsAre(1.0 / 3, 2.0 / 3));
  EXPECT_EQ(model->WarmUpSampleCount(), 0);
  // With three counts the index is the value times 3, rounded down: 0.33 gives 0.99 and picks 4,
  // 0.34 gives 1.02 and picks 8, 0.67 gives 2.01 and picks 16. 1.0 would give index 3, so it is
  // held at the last entry. Values outside 0 to 1 go to the nearer end, and NaN picks the smallest
  // count.
  const struct {
    double value;
    int channels;
  } cases[] = {{0.0, 4},  {0.33, 4}, {0.34, 8}, {0.67, 16},
               {1.0, 16}, {-1.0, 4}, {2.0, 16}, {std::numeric_limits<double>::quiet_NaN(), 4}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.value);
    EXPECT_THAT(model->ChannelsForValue(test.value), ElementsAre(test.channels));
  }
}

TEST(SlimmableWavenetTest, SlicedParametersChainTheArrays)
{
  const std::vector<qor::wavenet::LayerArrayParams> one = read(fx::one_array_config(16, 8, 1, nullptr)).layer_arrays;
  // The bottleneck shrinks in proportion to the channels: 8 * 4 / 16 = 2.
  EXPECT_EQ(slice_layer_array_params(one, {4})[0].bottleneck, 2);
  EXPECT_EQ(slice_layer_array_params(one, {1})[0].bottleneck, 1); // 8 * 1 / 16 = 0, kept at 1
  EXPECT_THAT([&] { slice_layer_array_params(one, {0}); },
              ThrowsMessage<std::runtime_error>(StrEq("SlimmableWavenet: allowed_channels entries must be >= 1")));

  const auto two = slice_layer_array_params(read(fx::two_array_config()).layer_arrays, {2, 3});
  EXPECT_EQ(two[0].input_size, 1);
  EXPECT_EQ(two[0].channels, 2);
  EXPECT_EQ(two[0].bottleneck, 1);
  EXPECT_EQ(two[0].head_size, 3); // the next array's chosen count
  // Follows the first array's chosen count, because the second array takes the first one's output
  // as its input.
  EXPECT_EQ(two[1].input_size, 2);
  EXPECT_EQ(two[1].channels, 3);
  EXPECT_EQ(two[1].bottleneck, 3);
  EXPECT_EQ(two[1].head_size, 1); // the output channel count never changes
}

TEST(SlimmableWavenetTest, SlicedWeightsAreTheLeadingRowsOfEveryTensor)
{
  // Gated and blended layers keep the first 2b of their 2B rows; FiLMs with shift the first 2x.
  const auto full = read(fx::two_array_config()).layer_arrays;
  const std::vector<float> weights = fx::two_array_weights();
  // The pairs cover no cut at all, a cut in one array, and cuts in both. {4, 5} is the full size,
  // so slicing must hand back the whole list unchanged.
  for (const auto& counts : std::vector<std::vector<int>>{{4, 5}, {2, 5}, {4, 1}, {2, 3}, {2, 1}}) {
    SCOPED_TRACE(testing::Message() << counts[0] << ", " << counts[1]);
    EXPECT_EQ(slice_weights(full, weights, counts), fx::two_array_weights(counts[0], counts[1]));
  }
  std::vector<float> short_list = weights;
  short_list.pop_back();
  EXPECT_THROW(slice_weights(full, short_list, {2, 3}), std::runtime_error);
}

TEST(SlimmableWavenetTest, SlimmedModelPlaysLikeTheSmallerWaveNet)
{
  auto slim = build_slimmable(fx::two_array_config(), fx::two_array_weights());
  ASSERT_NE(slim, nullptr);
  slim->Reset(48000.0, 256);
  const std::vector<double> input = signal(3000, kSeed);
  // The arrays switch at different values: from 0.4 to 0.6 the first goes from 2 to 4 channels
  // while the second stays at 3.
  const struct {
    double value;
    int c0, c1;
  } cases[] = {{0.0, 2, 1}, {0.4, 2, 3}, {0.6, 4, 3}, {1.0, 4, 5}};
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << "value " << test.value << ", seed " << kSeed);
    slim->StageSlimmableSize(test.value);
    EXPECT_THAT(slim->RequestedChannels(), ElementsAre(test.c0, test.c1));
    std::vector<double> first = process(*slim, {0.0}, 1); // adopts the staged model
    EXPECT_THAT(slim->ActiveChannels(), ElementsAre(test.c0, test.c1));
    // The single frame used for the adoption has already passed through this model. Resetting it
    // puts it at the same starting point as the fresh reference.
    slim->Reset(48000.0, 256);

    // The smaller model, built from its own config and from weights written without slicing.
    WaveNetConfig small = read(fx::two_array_config(test.c0, test.c1, false));
    qor::wavenet::WaveNet reference(1, small.layer_arrays, 1.0f, false, std::nullopt,
                                    fx::two_array_weights(test.c0, test.c1), nullptr, 48000.0);
    reference.Reset(48000.0, 256);
    // Compared without a tolerance: both models get the same weights and the same block sizes, so
    // the samples must be equal bit for bit in value.
    EXPECT_EQ(process(*slim, input, 256), process(reference, input, 256));
  }
}

TEST(SlimmableWavenetTest, StagingKeepsOnlyTheLastRequest)
{
  auto slim = build_slimmable(fx::two_array_config(), fx::two_array_weights(), -1.0);
  slim->Reset(44100.0, 64);
  EXPECT_EQ(slim->ActiveModel().ExpectedSampleRate(), -1.0); // built before the Reset: the file's rate
  // A, B, A before any block: B is dropped and A keeps running.
  slim->SetSlimmableSize(1.0);
  slim->SetSlimmableSize(0.0);
  slim->SetSlimmableSize(1.0);
  EXPECT_THAT(slim->RequestedChannels(), ElementsAre(4, 5));
  // The address identifies the running model. If it is unchanged after the next block, that block
  // adopted nothing, neither B nor a rebuilt copy of A.
  const qor::DSP* full = &slim->ActiveModel();
  process(*slim, signal(64, kSeed), 64);
  EXPECT_EQ(&slim->ActiveModel(), full);

  // B twice builds one model: the second request allocates no more than its list of counts.
  // (Counted through operator new only: building a model uses Eigen's heap.)
  const auto allocations = [](const auto& f) {
    const std::size_t before = kestrane::testing::thread_allocation_count();
    f();
    return kestrane::testing::thread_allocation_count() - before;
  };
  std::string probe;
  // A string of 200 characters does not fit in the small-string buffer, so assigning it must
  // allocate. If the counter does not move, counting is off and the lower bound below is skipped;
  // the upper bound of 1 holds with a count of zero too.
  const bool counting = allocations([&] { probe.assign(200, 'x'); }) > 0; // not under ThreadSanitizer
  const std::size_t first = allocations([&] { slim->SetSlimmableSize(0.0); });
  if (counting) {
    EXPECT_GT(first, 20u);
  }
  EXPECT_LE(allocations([&] { slim->SetSlimmableSize(0.0); }), 1u);
  process(*slim, signal(64, kSeed), 64);
  EXPECT_THAT(slim->ActiveChannels(), ElementsAre(2, 1));
  EXPECT_EQ(slim->ActiveModel().ExpectedSampleRate(), 44100.0); // built after the Reset
  EXPECT_EQ(slim->ActiveModel().MaxBufferSize(), 64);

  // The block limit reaches the running, the pending and every later model.
  slim->SetSlimmableSize(0.5);
  // Set while a 0.5 model is still waiting. The checks then look at the running model, at the
  // waiting one once adopted, and at one built afterwards.
  slim->SetMaximumBufferSize(512);
  EXPECT_EQ(slim->ActiveModel().MaxBufferSize(), 512);
  process(*slim, signal(512, kSeed), 512);
  EXPECT_THAT(slim->ActiveChannels(), ElementsAre(4, 3));
  EXPECT_EQ(slim->ActiveModel().MaxBufferSize(), 512);
  slim->SetSlimmableSize(1.0);
  process(*slim, signal(512, kSeed), 512);
  EXPECT_EQ(slim->ActiveModel().MaxBufferSize(), 512);
}

TEST(SlimmableWavenetTest, AFailedResizeKeepsThePreviousSize)
{
  // A head kernel of 3 plays at full size, but cannot be cut.
  auto slim = build_slimmable(fx::one_array_config(4, 4, 3, fx::slimmable({2, 4})), fx::one_array_weights(4, 4, 3));
  ASSERT_NE(slim, nullptr);
  slim->Reset(48000.0, 128);
  const std::vector<double> input = signal(400, kSeed);
  // Taken straight after a Reset at full size, as the baseline for the same input after the failed
  // resize.
  const std::vector<double> before = process(*slim, input, 128);
  const char* message =
      "SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head kernel_size > 1 is not implemented)";
  EXPECT_THAT([&] { slim->StageSlimmableSize(0.0); }, ThrowsMessage<std::runtime_error>(StrEq(message)));
  testing::internal::CaptureStderr();
  // Unlike StageSlimmableSize, this call does not let the error out: it writes the message to
  // stderr and keeps it in LastResizeError. A later request that succeeds clears it.
  EXPECT_NO_THROW(slim->SetSlimmableSize(0.0));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(message));
  EXPECT_EQ(slim->LastResizeError(), message);
  EXPECT_THAT(slim->RequestedChannels(), ElementsAre(4));
  slim->Reset(48000.0, 128);
  EXPECT_EQ(process(*slim, input, 128), before);
  EXPECT_THAT(slim->ActiveChannels(), ElementsAre(4));
  slim->SetSlimmableSize(1.0);
  EXPECT_EQ(slim->LastResizeError(), "");

  // A pending size survives a failed request for another one (a count of 0 passes the
  // constructor's checks and fails when it is built).
  auto zero = build_slimmable(fx::one_array_config(4, 4, 1, fx::slimmable({0, 2, 4})), fx::one_array_weights(4, 4, 1));
  zero->Reset(48000.0, 64);
  // Of the counts 0, 2 and 4, the value 0.5 picks index 1, so 2 channels are waiting. The next
  // call picks 0 and fails, and the request must fall back to the waiting 2, not to the running 4.
  zero->SetSlimmableSize(0.5);
  zero->SetSlimmableSize(0.0);
  EXPECT_EQ(zero->LastResizeError(), "SlimmableWavenet: allowed_channels entries must be >= 1");
  EXPECT_THAT(zero->RequestedChannels(), ElementsAre(2));
  process(*zero, signal(64, kSeed), 64);
  EXPECT_THAT(zero->ActiveChannels(), ElementsAre(2));
}

TEST(SlimmableWavenetTest, ConfigurationErrors)
{
  using qor::wavenet::LayerArrayParams;
  const std::vector<LayerArrayParams> arrays = read(fx::two_array_config(4, 5, false)).layer_arrays;
  const std::vector<float> weights = fx::two_array_weights();
  // Each case passes one list per layer array, where an empty list marks an array of fixed size.
  // The repeated 2 in {2, 2, 4} shows that the order must be strictly ascending, and {1, 3} fails
  // because the second array has 5 channels.
  const struct {
    std::vector<std::vector<int>> allowed;
    bool with_head;
    const char* message;
  } cases[] = {
      {{{2, 4}}, false, "SlimmableWavenet: per_array_allowed_channels size must match number of layer arrays"},
      {{{2, 2, 4}, {}}, false, "SlimmableWavenet: allowed_channels must be sorted ascending"},
      {{{4, 2}, {}}, false, "SlimmableWavenet: allowed_channels must be sorted ascending"},
      {{{}, {1, 3}},
       false,
       "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array"},
      {{{}, {}}, false, "SlimmableWavenet: at least one layer array must have allowed_channels"},
      {{{2, 4}, {}}, true, "SlimmableWavenet: post-stack head is not supported"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.message);
    EXPECT_THAT([&] { SlimmableWavenet(arrays, test.allowed, 1, 1.0f, test.with_head, nullptr, weights, 48000.0); },
                ThrowsMessage<std::runtime_error>(StrEq(test.message)));
  }

  // An array with a "slimmable" object but no method, beside a slimmable one.
  json config = fx::two_array_config();
  config["layers"][1]["slimmable"] = json::object();
  EXPECT_THAT([&] { build_slimmable(config, weights); },
              ThrowsMessage<std::runtime_error>(StrEq("SlimmableWavenet: unsupported slimmable method ''")));
  config["layers"][1]["slimmable"] = {{"method", "other"}};
  EXPECT_THAT([&] { build_slimmable(config, weights); },
              ThrowsMessage<std::runtime_error>(StrEq("SlimmableWavenet: unsupported slimmable method 'other'")));
  // The WaveNet's own weight check runs when the file is loaded.
  std::vector<float> longer = weights;
  longer.push_back(0.0f);
  EXPECT_THAT([&] { build_slimmable(fx::two_array_config(), longer); },
              ThrowsMessage<std::runtime_error>(HasSubstr("Weight mismatch")));
  // An allowed list of null makes the array not slimmable; the default list is 1 .. channels.
  config = fx::two_array_config();
  config["layers"][0]["slimmable"]["kwargs"]["allowed_channels"] = nullptr;
  config["layers"][1]["slimmable"].erase("kwargs");
  auto model = build_slimmable(config, weights);
  ASSERT_NE(model, nullptr);
  // The first array stays fixed at 4 channels and adds no boundary. The second has the five counts
  // 1 to 5, hence steps of 1/5.
  EXPECT_THAT(model->GetSlimmableBoundaries(), ElementsAre(0.2, 0.4, 0.6, 0.8));
  EXPECT_THAT(model->ChannelsForValue(0.0), ElementsAre(4, 1));
}

TEST(SlimmableWavenetTest, ProcessAllocatesNothing)
{
  auto slim = build_slimmable(fx::two_array_config(), fx::two_array_weights());
  slim->Reset(48000.0, 128);
  std::vector<double> in = signal(128, kSeed), out(128);
  double* ip = in.data();
  double* op = out.data();
  // An uncounted first block, so that one-time work does not show up in the count.
  slim->Process(&ip, &op, 128);
  EXPECT_EQ(kestrane::testing::count_allocations([&] { slim->Process(&ip, &op, 128); }), 0u);
  // Adopting a staged model allocates nothing either.
  slim->SetSlimmableSize(0.0);
  // The model was built by the SetSlimmableSize call, outside the count. The channel check that
  // follows proves that the adoption took place inside this counted block.
  EXPECT_EQ(kestrane::testing::count_allocations([&] { slim->Process(&ip, &op, 128); }), 0u);
  EXPECT_THAT(slim->ActiveChannels(), ElementsAre(2, 1));
}

} // namespace
