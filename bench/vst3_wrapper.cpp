// Cost of the VST 3 wrapper around a plug-in that only copies its input: sample conversion,
// connection updates, parameter-change splitting and the bypass delay, per host block.
#include <benchmark/benchmark.h>

#include "framework/plugin/creation_lock.h"
#include "framework/vst3/iplug_vst3.h"
#include "tests/framework/vst3/host_fakes.h"

namespace {

using namespace vst3;
using namespace vst3::testing;

iplug::Config PassConfig()
{
  iplug::Config c;
  c.nParams = 1;
  c.channelIOStr = "1-1 1-2 2-2";
  return c;
}

// Adds a parameter but no audio code of its own, so the timing covers what the IPlugVST3 base does
// with a block.
class PassPlug final : public iplug::IPlugVST3 {
public:
  explicit PassPlug(const iplug::InstanceInfo& info)
      : IPlugVST3(info, PassConfig())
  {
    // Index 0 is the one slot that nParams = 1 provides, and the benchmark's parameter points are
    // queued for it.
    GetParam(0)->InitDouble("Gain", 0.0, -40.0, 40.0, 0.1, "dB");
  }
};

// Arguments: frames per block, 64-bit samples (0/1), parameter points per block.
void BM_WrapperProcess(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  const bool sample64 = state.range(1) != 0;
  const int points = static_cast<int>(state.range(2));
  // Ownership is detached here, so the plug->release() that ends the function has to give the
  // reference back.
  auto* plug = iplug::MakePlug<PassPlug>(iplug::InstanceInfo{}).release();
  IAudioProcessor* processor = plug;
  IComponent* component = plug;
  // VST 3 call order matters: initialize first, then setupProcessing while still inactive, then
  // activation, then processing. The teardown after the loop undoes these steps in reverse.
  component->initialize(nullptr);
  ProcessSetup setup{kRealtime, sample64 ? kSample64 : kSample32, n, 48000.0};
  processor->setupProcessing(setup);
  component->setActive(true);
  processor->setProcessing(true);

  BusBuffers in(2, n), out(2, n);
  ParamChanges changes;
  std::vector<std::pair<int32, double>> queue;
  for (int p = 0; p < points; ++p) {
    // Spreads the points evenly and strictly inside the block: 64 frames with 4 points gives
    // offsets 12, 25, 38 and 51.
    queue.emplace_back(n * (p + 1) / (points + 1), 0.5);
  }
  changes.Add(0, queue);
  AudioBusBuffers inBus = in.Bus(sample64), outBus = out.Bus(sample64);
  ProcessData data{};
  data.symbolicSampleSize = sample64 ? kSample64 : kSample32;
  data.numSamples = n;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  // Without points the host passes no change list at all, rather than a list holding an empty
  // queue.
  data.inputParameterChanges = points > 0 ? &changes : nullptr;
  for (auto _ : state) {
    processor->process(data);
    benchmark::DoNotOptimize(out.p32.data());
    benchmark::DoNotOptimize(out.p64.data());
  }
  // Counts frames, not samples, so the two channels do not double the rate.
  state.SetItemsProcessed(state.iterations() * n);
  processor->setProcessing(false);
  component->setActive(false);
  component->terminate();
  plug->release();
}
// Within a block size, the second and third rows each differ from the first in one argument, which
// isolates the cost of 64-bit samples and of parameter points.
BENCHMARK(BM_WrapperProcess)
    ->ArgNames({"frames", "f64", "points"})
    ->Args({64, 0, 0})
    ->Args({64, 1, 0})
    ->Args({64, 0, 4})
    ->Args({512, 0, 0})
    ->Args({512, 1, 0})
    ->Args({512, 0, 4});

} // namespace
