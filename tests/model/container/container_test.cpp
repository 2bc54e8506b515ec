/*
 * Tests a container that holds several submodels and runs the one chosen by a size value. The
 * helpers build models as JSON and pass them through load_model_json, or assemble a container
 * directly from Probe objects that log their resets. A test requests a submodel with
 * SetSlimmableSize, and the next Process call moves over to it, so most checks alternate the two
 * and look at the output, the indices or the reset log. The concurrency tests make the requests
 * from one thread while another processes.
 */
#include "model/container/container.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/convnet/convnet.h"
#include "model/loader.h"
#include "model/lstm/lstm.h"
#include "tests/support/allocation_guard.h"

namespace {

using qor::container::ContainerModel;
using qor::container::Submodel;
using ::testing::ThrowsMessage;
using json = nlohmann::json;

// A rate of -1 stands for no rate and leaves the key out of the file. The model is taken by value,
// so the caller's JSON stays unchanged.
json with_rate(json model, double rate)
{
  if (rate != -1.0)
    model["sample_rate"] = rate;
  return model;
}

// A ConvNet whose output is the constant k whatever it hears: every weight is zero but the head's
// bias. With out_channels 2 it breaks the container's one-channel rule.
json constant_model(double k, double rate = -1.0, int out_channels = 1)
{
  // The arguments must describe the same net as the config below, or the number of weights would
  // not fit the model.
  std::vector<float> w(static_cast<size_t>(*qor::convnet::convnet_weight_count(1, out_channels, 1, {1}, false, 1)),
                       0.0f);
  w.back() = static_cast<float>(k);
  return with_rate({{"version", "0.7.0"},
                    {"architecture", "ConvNet"},
                    {"config",
                     {{"channels", 1},
                      {"dilations", {1}},
                      {"batchnorm", false},
                      {"activation", "ReLU"},
                      {"out_channels", out_channels}}},
                    {"weights", w}},
                   rate);
}

// The generator is passed by reference and moves on, so two models made in one test get different
// weights.
json lstm_model(int hidden, std::mt19937& rng)
{
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  std::vector<float> w(static_cast<size_t>(*qor::lstm::lstm_weight_count(1, 1, hidden, 1)));
  for (auto& v : w)
    v = dist(rng);
  return {{"version", "0.7.0"},
          {"architecture", "LSTM"},
          {"config", {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", hidden}}},
          {"weights", w}};
}

json container_json(std::vector<std::pair<double, json>> entries, double rate = -1.0)
{
  // Starts as an array because a default-constructed json is null; with no entries the file must
  // contain an empty list for the "empty" case.
  json submodels = json::array();
  for (auto& [max_value, model] : entries)
    submodels.push_back({{"max_value", max_value}, {"model", model}});
  return with_rate({{"version", "0.7.0"},
                    {"architecture", "SlimmableContainer"},
                    {"config", {{"submodels", submodels}}},
                    {"weights", json::array()}},
                   rate);
}

// The value the container outputs for one frame of silence.
double run_one(qor::DSP& model)
{
  // The output starts at -99, a value no test expects, so a model that writes nothing is noticed.
  double in = 0.0, out = -99.0;
  double* ip = &in;
  double* op = &out;
  model.Process(&ip, &op, 1);
  return out;
}

// A submodel that records its resets and detects being reset while it runs. The detector uses
// relaxed atomics so that it adds no ordering of its own: ThreadSanitizer still sees any
// unsynchronised access to `state`.
class Probe : public qor::DSP {
public:
  // One input and one output channel, as the container demands. The default rate of -1 lets a
  // probe go into a container of any rate.
  explicit Probe(double id, double rate = -1.0)
      : DSP(1, 1, rate)
      , id(id)
  {
  }
  // Marks the probe busy for the whole call. A non-zero previous value means another Reset or
  // Process was still inside, which counts as an overlap.
  void Reset(double rate, int size) override
  {
    if (busy.exchange(2, std::memory_order_relaxed) != 0)
      overlaps.fetch_add(1, std::memory_order_relaxed);
    // The flag is cleared before throwing; left set, it would make the next call look like an
    // overlap. A failed reset is not logged.
    if (fail_reset) {
      busy.store(0, std::memory_order_relaxed);
      throw std::runtime_error("probe reset failed");
    }
    resets.push_back({rate, size});
    // Keeps writing state for a while, so that a Process call running at the same time has a wider
    // window to collide with.
    for (int k = 0; k < 200; ++k)
      state = state * 0.5 + k;
    state = 0.0;
    DSP::Reset(rate, size);
    busy.store(0, std::memory_order_relaxed);
  }
  void Process(double** input, double** output, int n) override
  {
    if (busy.exchange(1, std::memory_order_relaxed) != 0)
      overlaps.fetch_add(1, std::memory_order_relaxed);
    for (int t = 0; t < n; ++t) {
      // Touches state without synchronisation on purpose of detection: it is the access that would
      // race with a concurrent Reset.
      state += input[0][t];
      // Each sample carries the id, so the output tells which submodel produced it.
      output[0][t] = id;
    }
    busy.store(0, std::memory_order_relaxed);
  }

  struct Call {
    double rate;
    int size;
    bool operator==(const Call&) const = default;
  };
  const double id;
  std::vector<Call> resets;
  // Set by a test to make the next resets throw.
  bool fail_reset = false;
  double state = 0.0;
  std::atomic<int> busy{0};
  // One counter for all probes, so a test that relies on it has to clear it first.
  static std::atomic<int> overlaps;
};
std::atomic<int> Probe::overlaps{0};

// The model owns the probes; the raw pointers are valid only while it lives.
struct Probed {
  std::unique_ptr<ContainerModel> model;
  std::vector<Probe*> probes;
};

// Builds one probe per upper bound and gives it its index as id, so run_one returns the index of
// the submodel that ran.
Probed probed(const std::vector<double>& bounds, double rate = -1.0)
{
  std::vector<Submodel> submodels;
  Probed result;
  for (size_t i = 0; i < bounds.size(); ++i) {
    auto probe = std::make_unique<Probe>(static_cast<double>(i));
    // The pointer has to be taken before the probe is moved into the submodel list.
    result.probes.push_back(probe.get());
    submodels.push_back({bounds[i], std::move(probe)});
  }
  result.model = std::make_unique<ContainerModel>(std::move(submodels), rate);
  return result;
}

// Exclusive upper bounds; 1.0 and above and NaN select the last submodel.
TEST(Container, ValuesSelectTheirSubmodel)
{
  auto model = qor::load_model_json(container_json({{0.5, constant_model(10)}, {1.0, constant_model(20)}}));
  auto* slim = dynamic_cast<qor::SlimmableModel*>(model.get());
  ASSERT_NE(slim, nullptr);
  model->Reset(48000.0, 64);
  EXPECT_EQ(run_one(*model), 20.0); // the last one runs first

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rows run in order on one model, so each starts from the choice the row before left. With
  // the bound at 0.5, a value of 0.49 gives the first submodel and 0.5 already the second; NaN is
  // below no bound and falls through to the last.
  const struct {
    double value;
    double output;
  } cases[] = {{0.0, 10}, {0.49, 10}, {0.5, 20}, {1.0, 20}, {-1.0, 10}, {2.0, 20}, {0.2, 10}, {nan, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    slim->SetSlimmableSize(c.value);
    EXPECT_EQ(run_one(*model), c.output);
  }
}

// A boundary is a value where the choice changes. Nothing follows the last submodel, so its bound
// is not reported, and a single submodel has no boundaries even with a bound of 3.
TEST(Container, BoundariesAreAllButTheLastMaxValue)
{
  auto three = probed({0.25, 0.5, 1.0});
  EXPECT_EQ(three.model->GetSlimmableBoundaries(), (std::vector<double>{0.25, 0.5}));
  auto one = probed({3.0});
  EXPECT_TRUE(one.model->GetSlimmableBoundaries().empty());
}

TEST(Container, RejectsBadFiles)
{
  // The whole message is compared, so rewording an error in the container or its loader means
  // changing this table.
  struct Case {
    const char* name;
    json model;
    std::string message;
  } cases[] = {
      {"equal bounds", container_json({{1.0, constant_model(1)}, {1.0, constant_model(2)}}),
       "ContainerModel: submodels must be sorted by ascending max_value"},
      {"descending", container_json({{0.7, constant_model(1)}, {0.3, constant_model(2)}, {1.0, constant_model(3)}}),
       "ContainerModel: submodels must be sorted by ascending max_value"},
      {"last below one", container_json({{0.5, constant_model(1)}, {0.9, constant_model(2)}}),
       "ContainerModel: last submodel max_value must be >= 1.0"},
      {"rate mismatch", container_json({{1.0, constant_model(1, 44100)}}, 48000),
       "ContainerModel: submodel sample rate mismatch (expected 48000, got 44100)"},
      {"empty", container_json({}), "SlimmableContainer: 'submodels' must be a non-empty array"},
      {"missing",
       {{"version", "0.7.0"}, {"architecture", "SlimmableContainer"}, {"config", json::object()}, {"weights", {1}}},
       "SlimmableContainer: 'submodels' must be a non-empty array"},
      {"two outputs", container_json({{1.0, constant_model(1, -1, 2)}}),
       "ContainerModel: submodel 0 has 1 input and 2 output channels; a slimmable container needs 1 and 1"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { qor::load_model_json(c.model); }, ThrowsMessage<std::runtime_error>(c.message));
  }

  // The JSON library's own errors pass through.
  json not_object = container_json({});
  not_object["config"] = 5;
  EXPECT_THROW(qor::load_model_json(not_object), nlohmann::json::type_error); // 305
  json entry_not_object = container_json({});
  entry_not_object["config"]["submodels"] = {3};
  EXPECT_THROW(qor::load_model_json(entry_not_object), nlohmann::json::type_error); // 304
  json no_bound = container_json({{1.0, constant_model(1)}});
  no_bound["config"]["submodels"][0].erase("max_value");
  EXPECT_THROW(qor::load_model_json(no_bound), nlohmann::json::out_of_range); // 403

  // A container without a rate takes submodels of any rate.
  EXPECT_NO_THROW(qor::load_model_json(container_json({{0.5, constant_model(1, 44100)}, {1.0, constant_model(2)}})));
  // The loader already refuses an empty list, so the constructor's own check can be reached only
  // by calling it directly.
  std::vector<Submodel> none;
  EXPECT_THAT([&] { ContainerModel(std::move(none), -1.0); },
              ThrowsMessage<std::runtime_error>("ContainerModel: no submodels provided"));
}

// Reset reaches only the submodel that runs; a switch resets the new one at the container's rate
// and maximum block (the file's rate and 0 before any Reset).
TEST(Container, ResetsOnlyWhatItSwitchesTo)
{
  // The last submodel is the initial choice, so asking for 0.1 is a real switch and triggers a
  // reset.
  auto p = probed({0.5, 1.0}, 48000);
  p.model->SetSlimmableSize(0.1);
  EXPECT_EQ(p.probes[0]->resets, (std::vector<Probe::Call>{{48000, 0}}));

  p.model->Reset(44100, 512);
  EXPECT_EQ(p.probes[0]->resets.size(), 2u); // adopted, then reset
  EXPECT_TRUE(p.probes[1]->resets.empty());
  p.model->SetSlimmableSize(0.9);
  EXPECT_EQ(p.probes[1]->resets, (std::vector<Probe::Call>{{44100, 512}}));
  // Asking again for the submodel already chosen must not reset it.
  p.model->SetSlimmableSize(0.9);
  EXPECT_EQ(p.probes[1]->resets.size(), 1u);
}

// A switch away and straight back before the audio thread has moved never resets the submodel that
// is playing; once the audio thread has left a submodel, switching back resets it.
TEST(Container, SwitchingBackToThePlayingSubmodelDoesNotResetIt)
{
  auto p = probed({0.5, 1.0});
  p.model->Reset(48000, 64);
  ASSERT_EQ(run_one(*p.model), 1.0);
  // The count is stored and compared later, so the test does not depend on how many resets the
  // start-up takes.
  const size_t resets1 = p.probes[1]->resets.size();

  // No Process call comes between these two requests, so submodel 1 is still the one playing when
  // it is chosen again.
  p.model->SetSlimmableSize(0.0);
  p.model->SetSlimmableSize(1.0);
  EXPECT_EQ(p.probes[1]->resets.size(), resets1);
  EXPECT_EQ(p.model->RequestedIndex(), 1u);
  EXPECT_EQ(run_one(*p.model), 1.0);

  p.model->SetSlimmableSize(0.0);
  // This call makes the move to submodel 0. From then on submodel 1 is idle and its state is
  // stale, which is why the next switch must reset it.
  EXPECT_EQ(run_one(*p.model), 0.0);
  EXPECT_EQ(p.model->ActiveIndex(), 0u);
  p.model->SetSlimmableSize(1.0);
  EXPECT_EQ(p.probes[1]->resets.size(), resets1 + 1);
  EXPECT_EQ(run_one(*p.model), 1.0);
}

TEST(Container, FailedSwitchLeavesTheChoice)
{
  auto p = probed({0.5, 1.0});
  p.model->Reset(48000, 64);
  // The exception has to reach the caller, and since the reset comes before the choice is
  // recorded, submodel 1 stays both requested and playing.
  p.probes[0]->fail_reset = true;
  EXPECT_THAT([&] { p.model->SetSlimmableSize(0.0); }, ThrowsMessage<std::runtime_error>("probe reset failed"));
  EXPECT_EQ(p.model->RequestedIndex(), 1u);
  EXPECT_EQ(run_one(*p.model), 1.0);
}

// The maximum block reaches the submodel that runs, also one switched to before it was adopted.
TEST(Container, SetMaximumBufferSizeReachesTheRunningSubmodel)
{
  auto model = qor::load_model_json(container_json({{0.5, constant_model(10)}, {1.0, constant_model(20)}}));
  auto& container = dynamic_cast<ContainerModel&>(*model);
  container.SetSlimmableSize(0.0); // staged, reset with block size 0
  container.SetMaximumBufferSize(8192);
  EXPECT_EQ(container.GetSubmodel(0).MaxBufferSize(), 8192);
  // The block is as long as the new maximum, and the first and last samples are checked, so a
  // submodel left at its old size of 0 would be exposed.
  std::vector<double> in(8192, 0.3), out(8192);
  double* ip = in.data();
  double* op = out.data();
  container.Process(&ip, &op, 8192);
  EXPECT_EQ(out.front(), 10.0);
  EXPECT_EQ(out.back(), 10.0);

  // The setting must also reach submodel 1, which is not the one running.
  container.SetWarmUpOnReset(false);
  EXPECT_FALSE(container.GetSubmodel(1).WarmUpOnReset());
}

TEST(Container, ProcessAllocatesNothing)
{
  std::mt19937 rng(9);
  auto model = qor::load_model_json(container_json({{0.5, lstm_model(4, rng)}, {1.0, constant_model(2)}}));
  auto& container = dynamic_cast<ContainerModel&>(*model);
  container.Reset(48000, 256);
  std::vector<double> in(256, 0.1), out(256);
  double* ip = in.data();
  double* op = out.data();
  container.Process(&ip, &op, 256);
  // The values select submodels 0, 1 and 0 in turn, so each pass includes a real switch. The
  // request stays outside the counted part, which covers the audio side only.
  for (double value : {0.0, 1.0, 0.2}) {
    container.SetSlimmableSize(value);
    // The first call adopts the switch.
    EXPECT_EQ(kestrane::testing::count_allocations([&] {
                container.Process(&ip, &op, 256);
                container.Process(&ip, &op, 64);
              }),
              0u);
  }
}

// Thousands of switches from a control thread while the audio thread processes: no submodel is
// ever reset while it runs, every block comes from one submodel, and the last request wins.
TEST(ContainerConcurrency, SwitchesWhileProcessingNeverResetARunningSubmodel)
{
  // The seed differs between runs and is printed, so the sequence of requests can be repeated; the
  // thread timing cannot.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::printf("seed %u\n", seed);
  auto p = probed({0.25, 0.5, 0.75, 1.0});
  p.model->Reset(48000, 64);
  Probe::overlaps.store(0);

  std::atomic<bool> stop{false};
  std::atomic<long long> blocks{0}, mixed{0};
  std::thread audio([&] {
    std::vector<double> in(64, 0.01), out(64);
    double* ip = in.data();
    double* op = out.data();
    while (!stop.load()) {
      p.model->Process(&ip, &op, 64);
      // A probe fills its block with one id, so two different samples in a block mean that two
      // submodels contributed.
      for (double y : out)
        if (y != out[0])
          mixed.fetch_add(1);
      blocks.fetch_add(1);
    }
  });

  std::mt19937 rng(seed);
  // Goes a little beyond both ends of 0 to 1, so values outside the range are requested too.
  std::uniform_real_distribution<double> value(-0.1, 1.2);
  for (int k = 0; k < 5000; ++k) {
    if (k % 3 == 0) {
      // Away and straight back, faster than the audio thread moves.
      p.model->SetSlimmableSize(0.1);
      p.model->SetSlimmableSize(0.9);
    } else {
      p.model->SetSlimmableSize(value(rng));
    }
    if (k % 64 == 0)
      std::this_thread::yield();
  }
  // 0.6 lies between the bounds 0.5 and 0.75 and selects submodel 2, the result expected from
  // run_one at the end.
  p.model->SetSlimmableSize(0.6);
  // The control loop may finish before the audio thread has done much, so wait until at least 100
  // blocks have been processed.
  while (blocks.load() < 100)
    std::this_thread::yield();
  stop.store(true);
  audio.join();

  EXPECT_EQ(Probe::overlaps.load(), 0);
  EXPECT_EQ(mixed.load(), 0);
  // After the join this thread may call Process itself; if the audio thread had not yet moved to
  // the last request, this call does it.
  EXPECT_EQ(run_one(*p.model), 2.0);
  std::printf("%lld blocks processed during the switches\n", blocks.load());
}

// The same with real models that warm up on every switch.
TEST(ContainerConcurrency, RealSubmodelsSwitchCleanly)
{
  std::mt19937 rng(17);
  auto model = qor::load_model_json(
      container_json({{0.3, lstm_model(3, rng)}, {0.6, constant_model(5)}, {1.0, lstm_model(6, rng)}}));
  auto* slim = dynamic_cast<qor::SlimmableModel*>(model.get());
  model->Reset(48000, 128);

  std::atomic<bool> stop{false}, finite{true};
  std::thread audio([&] {
    std::vector<double> in(128), out(128);
    for (int t = 0; t < 128; ++t)
      in[t] = std::sin(0.05 * t);
    double* ip = in.data();
    double* op = out.data();
    while (!stop.load()) {
      model->Process(&ip, &op, 128);
      // Random weights give no fixed output to compare with, so the test asks that samples stay
      // finite during the switches.
      for (double y : out)
        if (!std::isfinite(y))
          finite.store(false);
    }
  });
  std::uniform_real_distribution<double> value(0.0, 1.0);
  for (int k = 0; k < 2000; ++k)
    slim->SetSlimmableSize(value(rng));
  stop.store(true);
  audio.join();
  EXPECT_TRUE(finite.load());
}

} // namespace
