// The "Linear" architecture: a multi-channel finite impulse response plus an optional bias.
//
// Every cabinet impulse response becomes one (a WAV file is read into a Linear record). Short
// responses are convolved directly, longer ones through a latency-free, non-uniformly partitioned
// FFT convolution (model/linear/fft_convolver.h): "auto" takes whichever is faster for the length.
// A model whose training rate is known resamples its responses to the processing rate in Reset,
// so it runs at the host rate as it is.
//
// Routing, for k = 0 ... max(in, out) - 1, with N impulse responses (N = 1 when in == out, else
// max(in, out)):
//
//   input (in == 1 ? 0 : k)  --*  response (N == 1 ? 0 : k)  -->  + output (out == 1 ? 0 : k)
//
// Phases: the constructor, Reset and SetMaximumBufferSize [main thread] allocate; Process
// [audio thread] allocates nothing after Reset.
#pragma once

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/dsp.h"
#include "model/linear/float8.h"
#include "model/registry.h"

namespace qor {

namespace linear {

enum class LinearImplementation : int { Auto = 0, Direct = 1, Fft = 2 };

// Case-insensitive: "auto"; "direct", "legacy", "old"; "fft", "partitioned_fft",
// "partitioned-fft". Throws std::runtime_error "Unsupported Linear implementation: " + text.
LinearImplementation parse_linear_implementation(const std::string& text);

// The implementation "auto" takes for a response of receptive_field samples processed in calls of
// at most max_block frames: Direct when the direct convolution is modelled cheaper than the best
// FFT partitioning (short responses), else Fft. Both give the same output up to rounding.
LinearImplementation choose_linear_implementation(int receptive_field, int max_block);

// Length of h resampled from training_rate to processing_rate: max(1, ceil(ratio x length)).
// Throws std::length_error "Resampled Linear impulse response is too large" past 2147483647.
int resampled_impulse_response_length(long long length, double training_rate, double processing_rate);

// 4-point cubic (Catmull-Rom) interpolation of h at the processing rate, scaled by
// training_rate / processing_rate so that the sum (the steady-state gain) stays about the same.
// Throws as resampled_impulse_response_length. [any thread] Allocates the result.
std::vector<float> resample_impulse_response(const std::vector<float>& h, double training_rate, double processing_rate);

struct LinearConfig : public ModelConfig {
  int receptive_field = 0;
  bool bias = false;
  int in_channels = 1;
  int out_channels = 1;
  LinearImplementation implementation = LinearImplementation::Auto;

  std::unique_ptr<DSP> CreateModel(std::vector<float> weights, double expected_sample_rate) override;
  // The model only reads its weights: a kept list (a WAV record's samples) is not copied first.
  std::unique_ptr<DSP> CreateModelFrom(const std::vector<float>& weights, double expected_sample_rate) override;
};

// The "Linear" config parser. Reads "receptive_field" (integer, 1 ... 2147483647), "bias"
// (boolean), "in_channels" and "out_channels" (integers, default 1) and "implementation" (string,
// default "auto"). The sample rate is not used.
std::unique_ptr<ModelConfig> parse_linear_config(const nlohmann::json& config, double sample_rate);

struct FftConvolver;

} // namespace linear

class Linear : public Buffer {
public:
  using LinearImplementation = linear::LinearImplementation;

  // weights: N responses of receptive_field values each (value t weighs the input t samples ago),
  // then, with bias, 1 value when in == out, else out_channels values. Throws std::runtime_error
  // for bad channel counts ("Linear requires equal channel counts or one input/output channel"),
  // a receptive field below 1 ("Linear receptive field must be at least 1") or a wrong count
  // ("Linear parameter count does not match impulse responses and output biases"), and
  // std::length_error "Linear input buffer is too large" for a response longer than the history
  // limit. The input history is sized by SetMaximumBufferSize (hence Reset), not here.
  Linear(int in_channels, int out_channels, int receptive_field, bool bias, const std::vector<float>& weights,
         double expected_sample_rate, LinearImplementation implementation = LinearImplementation::Auto);
  ~Linear() override;

  using DSP::WarmUp;
  // Direct steady state of a constant input: fills the history with the level and prefills the FFT
  // stages; settled_output := bias + level x sum of the response. Processes no frame.
  void WarmUp(const double* constant_input, double* settled_output) override;
  bool HasDirectWarmUp() const override { return true; }
  // [audio thread] after Reset; at most max_buffer_size frames.
  QOR_AUDIO_THREAD void Process(double** input, double** output, int num_frames) override;
  bool AdaptsToSampleRate() const override;
  int WarmUpSampleCount() const override { return receptive_field; }
  // Resamples the training-rate responses to sample_rate (when the training rate is known), sizes
  // the history to R + 32 x max_buffer_size, chooses the implementation and warms up. Throws
  // std::invalid_argument for a bad rate or a negative size and std::length_error for a response or
  // history too large; a failed check leaves the model as it was. [main thread] Allocates.
  void Reset(double sample_rate, int max_buffer_size) override;
  // Sizes the history and output buffers, then chooses (and rebuilds) the implementation. Throws
  // std::length_error "Linear input buffer is too large". [main thread] Allocates.
  void SetMaximumBufferSize(int max_buffer_size) override;
  // With the responses resampled to sample_rate (model/linear/linear_footprint.h). Both Reset and
  // SetMaximumBufferSize, like the constructor (at blocks of kBudgetBlockFrames), throw
  // std::length_error before they allocate when it exceeds the memory budget.
  std::int64_t MemoryFootprint(double sample_rate, int max_buffer_size) const override;
  // Direct: a dot product of the response per routed channel; FFT: the head and a share of every
  // stage's products and transforms.
  std::int64_t FrameWork() const override;
  // The direct warm-up fills the history and prefills the FFT stages; Reset also transforms every
  // partition of the response.
  std::int64_t WarmUpWork() const override;

  LinearImplementation RequestedImplementation() const { return requested_implementation; }
  LinearImplementation ActiveImplementation() const { return active_implementation; }
  int ReceptiveField() const { return receptive_field; }
  const std::vector<std::vector<float>>& ImpulseResponses() const { return impulse_responses; }
  const std::vector<float>& Biases() const { return biases; }
  // Null unless the FFT path is active.
  const linear::FftConvolver* GetFftConvolver() const { return fft_convolver.get(); }

  // The largest history, R + 32 x max_buffer_size, that the model accepts.
  static constexpr long long kMaxInputBufferSamples = Buffer::kMaxHistorySamples;

private:
  void PrepareImpulseResponses();
  void ChooseImplementation();
  QOR_AUDIO_THREAD void ProcessDirect(double** input, double** output, int num_frames);

  // The partitioned FFT convolution (model/linear/fft_convolver.cpp).
  void BuildFftConvolver();
  QOR_AUDIO_THREAD void ProcessFft(double** input, double** output, int num_frames);
  void PrefillFftConvolver();
  // Adds routed channel `channel`'s convolution of the block to output (which holds the biases).
  QOR_AUDIO_THREAD void ProcessFftChannel(int channel, double* output, int num_frames);
  // Add the stage's output for frames first_frame ... first_frame + num_frames - 1 (input x) to y:
  // a stage whose blocks are done in the frame that completes them, or one that spreads them.
  QOR_AUDIO_THREAD void RunBurstStage(int stage, int channel, const float* x, long long first_frame, float* y,
                                      int num_frames);
  QOR_AUDIO_THREAD void RunSpreadStage(int stage, int channel, const float* x, long long first_frame, float* y,
                                       int num_frames);
  // One completed block (h samples at `block`), or two consecutive ones, of a burst stage: their
  // transforms, products and inverse transforms, added into the ring.
  QOR_AUDIO_THREAD void CompleteBlock(int stage, int channel, const float* block, long long block_start);
  QOR_AUDIO_THREAD void CompleteBlockPair(int stage, int channel, const float* block, long long block_start);
  // The next `calls` product calls of a spread stage's pending block (none when nothing is pending).
  QOR_AUDIO_THREAD void AccumulateStage(int stage, int channel, int calls);
  // Transforms a spread stage's completed block and starts its products.
  QOR_AUDIO_THREAD void StartStageBlock(int stage, int channel, const float* block, long long block_start);
  // Adds the inverse transform of `sums` into the stage's ring, the block starting at block_start.
  QOR_AUDIO_THREAD void FinishBlock(int stage, int channel, float* sums, long long block_start);

  int RoutedChannels() const { return std::max(in_channels, out_channels); }
  int InputOf(int k) const { return in_channels == 1 ? 0 : k; }
  int ResponseOf(int k) const { return impulse_responses.size() == 1 ? 0 : k; }
  int OutputOf(int k) const { return out_channels == 1 ? 0 : k; }

  std::vector<std::vector<float>> reversed_impulse_responses;
  std::vector<std::vector<float>> reversed_head_impulse_responses;
  std::vector<float> biases;
  std::vector<std::vector<float>> training_impulse_responses;
  std::vector<std::vector<float>> impulse_responses;
  std::vector<double> impulse_response_sums;
  LinearImplementation requested_implementation;
  LinearImplementation active_implementation = LinearImplementation::Direct;
  std::unique_ptr<linear::FftConvolver> fft_convolver;
  // One channel's float output of a call, in pieces of at most its length.
  linear::AlignedFloats block_output;
  // The kernels' backend, taken when the implementation is chosen.
  linear::SimdPath simd_path = linear::SimdPath::Portable;
};

} // namespace qor
