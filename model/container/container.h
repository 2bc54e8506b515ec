// The "SlimmableContainer" architecture: several complete models (submodels), each responsible for
// a range of the slim value, of which one runs at a time.
//
// Hand-over between the thread that calls SetSlimmableSize (the control thread; the engine calls
// it under its own swap lock) and the audio thread that calls Process:
//   1. The control thread picks the submodel for the value. When it is already the requested one,
//      nothing happens.
//   2. When the audio thread holds it (it is running it, or ran it last and has not yet adopted a
//      newer request), the control thread only retargets the request: the audio thread never left
//      that submodel, so it carries on with its state intact and nothing is reset. (Should the
//      audio thread adopt the other request at that very moment, it runs that one for a block and
//      then returns to this one, which keeps its state and is not reset either.)
//   3. Otherwise nobody holds it: the control thread resets it at the container's rate and
//      maximum block, then publishes it as requested_index.
//   4. At the start of every Process the audio thread adopts requested_index: it publishes it as
//      active_index and then re-reads the request, adopting again if it changed in between. Once
//      the check passes, the control thread can no longer consider that submodel free (step 3).
//   5. The control thread therefore resets only submodels that the audio thread neither runs nor
//      can start running, and a quick switch away and straight back (before the audio thread has
//      moved) can never reset the submodel that is playing.
// All submodels live as long as the container; nothing is freed on either thread. Reset,
// SetMaximumBufferSize, SetWarmUpOnReset and WarmUp are serialised with Process by the caller, as
// for every model. Reset, SetMaximumBufferSize and SetWarmUpOnReset take container_mutex, as
// SetSlimmableSize does; Process, WarmUp and WarmUpSampleCount take no lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "model/dsp.h"
#include "model/registry.h"

namespace qor::container {

struct Submodel {
  // Exclusive upper bound of the slim values this submodel runs for.
  double max_value = 0.0;
  std::unique_ptr<DSP> model;
};

// The parsed "config" object of a "SlimmableContainer" model file: a reference to it (it outlives
// CreateModel, as every parsed configuration's JSON does; the submodels' weights live in it), read
// when the model is built.
struct ContainerConfig : public ModelConfig {
  const nlohmann::json* config = nullptr;
  double expected_sample_rate = -1.0;

  // Reads "submodels" and builds each entry's "model" through load_model_json; the weights are
  // released unread. Throws std::runtime_error "SlimmableContainer: 'submodels' must be a non-empty
  // array"; JSON errors (an entry that is not an object, a missing "max_value" or "model") and the
  // submodels' own errors pass through; then as the ContainerModel constructor.
  std::unique_ptr<DSP> CreateModel(std::vector<float> weights, double expected_sample_rate) override;
};

// The ConfigParser registered as "SlimmableContainer"; keeps a reference to config and the rate.
std::unique_ptr<ModelConfig> parse_container_config(const nlohmann::json& config, double expected_sample_rate);

class ContainerModel : public DSP, public SlimmableModel {
public:
  // Takes the submodels over; the last (largest) one runs first. One input and one output
  // channel. Throws std::runtime_error:
  //   "ContainerModel: no submodels provided",
  //   "ContainerModel: submodels must be sorted by ascending max_value",
  //   "ContainerModel: last submodel max_value must be >= 1.0",
  //   "ContainerModel: submodel sample rate mismatch (expected <c>, got <s>)" (-1 matches any),
  //   "ContainerModel: submodel <i> has <n> input and <m> output channels; a slimmable container
  //   needs 1 and 1".
  ContainerModel(std::vector<Submodel> submodels, double expected_sample_rate);
  ~ContainerModel() override;

  // Forwarded to the submodel that runs, after adopting a pending switch.
  void WarmUp(const double* constant_input, double* settled_output) override;
  void WarmUp() override;
  // [audio thread] Adopts a pending switch, then runs that submodel. Lock-free, no allocation.
  QOR_AUDIO_THREAD void Process(double** input, double** output, int num_frames) override;
  // The count of the submodel that runs next.
  int WarmUpSampleCount() const override;
  // Stores the rate and the maximum block and resets the submodel that runs (after adopting a
  // pending switch); the others are reset when they are switched to.
  void Reset(double sample_rate, int max_buffer_size) override;
  // Sets its own flag and every submodel's.
  void SetWarmUpOnReset(bool warm_up) override;
  // Stores the size and passes it to the submodel that runs; a submodel switched to later is
  // reset with it. May allocate.
  void SetMaximumBufferSize(int max_buffer_size) override;
  // Every submodel's footprint at this rate and block: each is sized so when it is switched to.
  // Reset and SetMaximumBufferSize, like the constructor (at blocks of kBudgetBlockFrames), throw
  // std::length_error before they allocate when it exceeds the memory budget.
  std::int64_t MemoryFootprint(double sample_rate, int max_buffer_size) const override;
  // The largest of the submodels': any of them may run, and each warms up when switched to.
  std::int64_t FrameWork() const override;
  std::int64_t WarmUpWork() const override;

  // Chooses the first submodel whose max_value exceeds value; the last one for values of 1.0 and
  // above and for NaN. [control thread] May reset a submodel the audio thread does not hold (and
  // thus allocate and run its warm-up); never blocks the audio thread. A submodel's Reset failure
  // passes out and leaves the choice unchanged.
  void SetSlimmableSize(double value) override;
  // max_value of every submodel but the last, ascending. [any thread]
  std::vector<double> GetSlimmableBoundaries() override;

  size_t NumSubmodels() const { return submodels.size(); }
  const DSP& GetSubmodel(size_t i) const { return *submodels[i].model; }
  // The submodel the audio thread runs (or ran last). [any thread]
  size_t ActiveIndex() const { return active_index.load(); }
  // The submodel it will run from its next Process. [any thread]
  size_t RequestedIndex() const { return requested_index.load(); }

private:
  // Publishes the requested submodel as the one that runs; see step 4. [the thread running the
  // container: audio thread, or the caller of Reset/WarmUp]
  size_t _Adopt();
  size_t _IndexFor(double value) const;

  std::vector<Submodel> submodels;
  // Written only by the thread that runs the container.
  std::atomic<size_t> active_index;
  // Written only under container_mutex.
  std::atomic<size_t> requested_index;
  static_assert(std::atomic<size_t>::is_always_lock_free);
  std::mutex container_mutex;
};

} // namespace qor::container
