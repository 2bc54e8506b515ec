// SlimmableWavenet: a WaveNet that can switch, while it plays, to fewer channels per layer array.
//
// A model file marks layer arrays "slimmable" with the method "slice_channels_uniform" and the
// channel counts each array may run with. The smaller model keeps the leading channels of every
// weight tensor. This class keeps the full parameters and weights, and for each choice of counts
// builds a complete general WaveNet (cutting the weights down below full size).
//
// Hand-over of a new size (the staging side is the thread that calls SetSlimmableSize; the engine
// never runs two such calls at once; the audio thread runs Process). Both slots are atomic raw
// pointers, lock-free on every target; each record is owned by exactly one side at a time.
//   1. SetSlimmableSize maps the value to one count per array and calls StageChannels.
//   2. StageChannels first frees a record the audio thread handed back in `retired_model`, then
//      withdraws any record waiting in `staged_model` (one atomic exchange). From then on Process
//      cannot adopt anything, so the model it runs is known from the staging side's own
//      bookkeeping (`latest_channels`, `stable_channels`); no vector that Process writes is ever
//      read here.
//   3. Asked for the running size, it drops the withdrawn record (freed on this thread) and stops.
//      Asked for the withdrawn record's size, it puts that record back.
//   4. Otherwise it builds the model, resets it to the last Reset's rate and block (which warms it
//      up), and publishes the finished record with one atomic store. On failure it puts the
//      withdrawn record back, so the running model and any pending one stay as they were.
//   5. At the start of each block Process looks for a record, but only while `retired_model` is
//      empty: it exchanges `staged_model` with null and, with a record, swaps the new model in and
//      stores the record, now holding the replaced model, in `retired_model`. The audio thread
//      thus frees nothing; a record it could not yet hand back waits for a later block.
//   6. The staging side frees the retired record at its next call (step 2, and once more on the
//      way out), or the destructor does.
// The outcome of any series of requests is the model for the last one that succeeded.
//
// Reset, WarmUp, SetWarmUpOnReset and SetMaximumBufferSize reach the running and the pending
// model; their callers never overlap them with Process [main thread].
#pragma once

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/dsp.h"
#include "model/registry.h"
#include "model/wavenet/wavenet_config.h"

namespace qor::slimmable_wavenet {

using qor::wavenet::LayerArrayParams;

// The "WaveNet" config of a file with slimmable layer arrays, referred to whole (it must outlive
// CreateModel, as every parsed configuration's JSON does); it is read and checked when the model
// is built.
class SlimmableWavenetConfig : public qor::ModelConfig {
public:
  SlimmableWavenetConfig(const nlohmann::json& config, double expected_sample_rate);
  // Reads the config (the member "model" when there is one) with the general WaveNet reader and
  // its checks, then each array's allowed channel counts, and builds the SlimmableWavenet. Throws
  // std::runtime_error "SlimmableWavenet: unsupported slimmable method '<m>'" and the
  // constructor's messages; the reader's and the JSON library's errors pass through.
  std::unique_ptr<qor::DSP> CreateModel(std::vector<float> weights, double expected_sample_rate) override;

  const nlohmann::json& config;
  double expected_sample_rate;
};

// The values in (0, 1) at which SetSlimmableSize changes its choice: i / n for every array with n
// allowed counts, i = 1 .. n - 1, ascending, without duplicates.
std::vector<double> compute_slim_boundaries(const std::vector<std::vector<int>>& per_array_allowed_channels);

// The parameters of the model with counts[a] channels in array a: each array's input size is the
// previous array's count (array 0 keeps its own), its head size the next array's count (the last
// array keeps its own), and its bottleneck max(1, c * bottleneck / channels) with layer1x1, else
// c. Throws std::runtime_error "SlimmableWavenet: allowed_channels entries must be >= 1" for a
// count below 1, and the LayerArrayParams checks.
std::vector<LayerArrayParams> slice_layer_array_params(const std::vector<LayerArrayParams>& layer_arrays,
                                                       const std::vector<int>& counts);

// The leading rows and columns of every tensor of the full weight list, in stream order, for the
// model of slice_layer_array_params. Throws std::runtime_error for a cut it does not support:
// "SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head kernel_size > 1 is
// not implemented)", "SlimmableWavenet: groups_input > 1 not supported", "... groups_input_mixin
// > 1 not supported", "... layer1x1 groups > 1 not supported", "... head1x1 groups > 1 not
// supported", "... FiLM groups > 1 not supported", and for a weight list whose length does not
// fit the parameters. Never reads outside the list.
std::vector<float> slice_weights(const std::vector<LayerArrayParams>& layer_arrays, const std::vector<float>& weights,
                                 const std::vector<int>& counts);

class SlimmableWavenet : public qor::DSP, public qor::SlimmableModel {
public:
  // A built model and the counts it was built for; never changed once published (the audio
  // thread swaps the replaced model and its counts in before handing it back).
  struct StagedSlimModel {
    std::unique_ptr<qor::DSP> model;
    std::vector<int> channels;
  };

  // Takes everything over and builds the full-size model (the WaveNet's own checks run here).
  // Throws std::runtime_error, in this order:
  //   "SlimmableWavenet: per_array_allowed_channels size must match number of layer arrays"
  //   "SlimmableWavenet: allowed_channels must be sorted ascending"
  //   "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array"
  //   "SlimmableWavenet: at least one layer array must have allowed_channels"
  //   "SlimmableWavenet: post-stack head is not supported"
  SlimmableWavenet(std::vector<LayerArrayParams> layer_arrays, std::vector<std::vector<int>> per_array_allowed_channels,
                   int in_channels, float head_scale, bool with_head, nlohmann::json condition_dsp,
                   std::vector<float> weights, double expected_sample_rate);
  ~SlimmableWavenet() override;

  // Chooses the size for value (0 smallest, 1 full; outside [0, 1] clamped, NaN read as 0) and
  // stages it for the audio thread [any thread but the audio thread's Process, one call at a
  // time]. Builds and resets the new model on the calling thread (allocates). Never throws: a size
  // that cannot be built (an unsupported cut, a failing condition model) leaves the model at its
  // previous size, writes one "SlimmableWavenet: " line to the standard error stream and is
  // reported by LastResizeError.
  void SetSlimmableSize(double value) noexcept override;
  // As SetSlimmableSize, but the failure is thrown (the model still stays at its previous size).
  void StageSlimmableSize(double value);
  // The message of the last SetSlimmableSize that failed; empty after one that succeeded.
  const std::string& LastResizeError() const { return last_resize_error; }
  std::vector<double> GetSlimmableBoundaries() override;
  // One count per array for value, by the rule of SetSlimmableSize.
  std::vector<int> ChannelsForValue(double value) const;
  // The counts of the model that runs once every published record is adopted [staging side].
  const std::vector<int>& RequestedChannels() const { return latest_channels; }
  // The counts of the model Process runs [audio thread, or while Process is not running].
  const std::vector<int>& ActiveChannels() const { return active_channels; }
  // The model Process runs [audio thread, or while Process is not running].
  const qor::DSP& ActiveModel() const { return *active_model; }

  using qor::DSP::WarmUp;
  // Warms the running model, then the pending one; settled_output comes from the model the next
  // Process runs.
  void WarmUp(const double* constant_input, double* settled_output) override;
  void WarmUp() override;
  // [audio thread] Adopts a pending model at the block boundary, then runs the active model. The
  // adoption is two atomic exchanges and two swaps: nothing is allocated or freed.
  QOR_AUDIO_THREAD void Process(double** input, double** output, int num_frames) override;
  // Resets the running and the pending model; later models are built at this rate and block.
  void Reset(double sample_rate, int max_buffer_size) override;
  void SetWarmUpOnReset(bool warm_up) override;
  // Passes the block limit to the running and the pending model, and to every later one.
  void SetMaximumBufferSize(int max_buffer_size) override;
  // The full weights, the condition model's JSON, and three full-size models: while a new size is
  // staged the running model, a withdrawn pending one and the new one live at once.
  std::int64_t MemoryFootprint(double sample_rate, int max_buffer_size) const override;
  // The full-size model's; a Reset warms up the running and the pending model.
  std::int64_t FrameWork() const override { return full_model_frame_work; }
  std::int64_t WarmUpWork() const override { return 2 * full_model_warm_up_work; }

protected:
  std::unique_ptr<qor::DSP> BuildModel(const std::vector<int>& counts) const;
  // Builds and installs directly (construction only).
  void SetActiveChannels(const std::vector<int>& counts);
  // Builds and publishes for the audio thread; see the hand-over at the top of this file.
  void StageChannels(const std::vector<int>& counts);

private:
  // Sizes a newly built model like the running one.
  void Prepare(qor::DSP& model) const;
  // Calls f on the pending model, if any, taking it out of the slot and putting it back (exchange
  // and store only). Never while Process runs.
  template <class F> void WithStagedModel(F&& f)
  {
    StagedSlimModel* staged = staged_model.exchange(nullptr);
    if (staged)
      f(*staged->model);
    staged_model.store(staged);
  }
  // Frees the record the audio thread handed back, if any. [staging side]
  void CollectRetired();

  std::vector<LayerArrayParams> layer_arrays;
  std::vector<std::vector<int>> per_array_allowed_channels;
  int model_in_channels;
  float head_scale;
  bool with_head;
  nlohmann::json condition_dsp;
  std::vector<float> weights;
  // Owned by the thread that runs Process.
  std::unique_ptr<qor::DSP> active_model;
  std::vector<int> active_channels;
  // The only members both sides write: new models towards Process, replaced ones back. Each holds
  // an owning pointer or null.
  std::atomic<StagedSlimModel*> staged_model{nullptr};
  std::atomic<StagedSlimModel*> retired_model{nullptr};
  static_assert(std::atomic<StagedSlimModel*>::is_always_lock_free);
  // Staging side: the counts of the newest model (published or running), and of the model that ran
  // when it was published.
  std::vector<int> latest_channels;
  std::vector<int> stable_channels;
  std::string last_resize_error;
  int reset_max_buffer_size = 0;
  double reset_sample_rate = 0.0;
  // The block limit of the last Reset or SetMaximumBufferSize; new models get it.
  int prepared_buffer_size = 0;
  // Set at construction: the condition JSON's bytes, and the full model's footprint as
  // full_model_fixed + full_model_per_frame x frames.
  std::int64_t condition_json_bytes = 0;
  std::int64_t full_model_fixed = 0;
  std::int64_t full_model_per_frame = 0;
  std::int64_t full_model_frame_work = 0;
  std::int64_t full_model_warm_up_work = 0;
};

} // namespace qor::slimmable_wavenet
