// The general WaveNet model: an optional condition model, one or more layer arrays, the output
// scale and an optional post-stack head.
//
//   input --> input_array --(condition model, or the input itself)--> condition (to every layer)
//   input_array --> array 0 --> array 1 --> ... --> last array's head output
//                     \  head output --->/  \ --->/            |
//                                                   x head_scale --> [post-stack head] --> output
//
// Warm-up (numbered, as it spans calls):
//   1. With a condition model that warms up directly, that model is warmed to the input level and
//      the stack runs its receptive field on the constant input.
//   2. With any other condition model, the generic warm-up runs WarmUpSampleCount() frames.
//   3. Without one, the first warm-up to a level runs the model, then stores that level, the
//      settled output and every convolution's settled input column. A later warm-up to the same
//      level (each Reset) only refills the convolution histories from those columns.
//
// Phases: construction (loading thread) assigns the weights; Reset / SetMaximumBufferSize size every
// buffer (may allocate); Process [audio thread] allocates nothing. One thread at a time.
#pragma once

#include <Eigen/Dense>
#include <memory>
#include <optional>
#include <vector>

#include "model/activations.h"
#include "model/conv.h"
#include "model/dsp.h"
#include "model/wavenet/layer_array.h"
#include "model/wavenet/wavenet_config.h"

namespace qor::wavenet {

// Resizes column to the history's channel count and copies into it the most recently written
// input column (the one just before the write position).
void copy_last_column(const qor::LookbackBuffer& history, Eigen::VectorXf& column);

// The post-stack head: stages of (activation in place, then a dilation-1 convolution).
class Head {
public:
  // Throws std::runtime_error "WaveNet Head: kernel_sizes must be non-empty",
  // "WaveNet Head: kernel_sizes entries must be >= 1",
  // "WaveNet Head: unsupported activation for post-stack head".
  explicit Head(const HeadParams& params);
  static void Validate(const HeadParams& params);
  static std::int64_t WeightCount(const HeadParams& params);
  // The bytes a head of these parameters holds once sized for blocks of frames (64-bit).
  static std::int64_t MemoryFootprint(const HeadParams& params, int frames);
  // Multiply-adds per frame of a head of these parameters (64-bit).
  static std::int64_t FrameWork(const HeadParams& params);

  // Weights: each stage's convolution taps, then its biases.
  void SetWeights(qor::WeightIterator& weights);
  void SetMaximumBufferSize(int frames);
  // [audio thread] input (in_channels rows) is used as scratch: the first activation runs in place.
  void Process(Eigen::MatrixXf& input, int num_frames);
  // out_channels rows; the first num_frames columns after Process.
  const Eigen::MatrixXf& GetOutput() const { return stages.back().conv.GetOutput(); }

  struct Stage {
    std::shared_ptr<qor::activations::Activation> activation;
    qor::DilatedConv conv;
  };
  std::vector<Stage>& GetStages() { return stages; }

private:
  std::vector<Stage> stages;
};

class WaveNet : public qor::DSP {
public:
  // Takes over the head parameters, the weights (consumed, not stored) and the condition model.
  // Throws std::runtime_error with the construction and weight-count messages (see wavenet.cpp),
  // and passes the layers' checks through. A failed construction releases everything.
  WaveNet(int in_channels, const std::vector<LayerArrayParams>& layer_arrays, float head_scale, bool with_head,
          std::optional<HeadParams> head, std::vector<float> weights, std::unique_ptr<qor::DSP> condition_dsp,
          double expected_sample_rate);
  ~WaveNet() override;

  // Assigns the whole weight stream: each array, the post-stack head, then the output scale.
  // Throws "Weight mismatch: provided n weights, but the model expects more." before reading past
  // the end, and "Weight mismatch: assigned a weights, but n were provided." for leftovers.
  void SetWeights(const std::vector<float>& weights);

  using qor::DSP::WarmUp;
  void WarmUp(const double* constant_input, double* settled_output) override;
  bool HasDirectWarmUp() const override;
  // [audio thread] Blocks longer than the maximum are run in pieces of the maximum.
  QOR_AUDIO_THREAD void Process(double** input, double** output, int num_frames) override;
  int WarmUpSampleCount() const override { return receptive_field; }
  void SetWarmUpOnReset(bool warm_up) override;
  // Sizes every buffer for blocks of up to frames, and the condition model for the same blocks at
  // its own rate. Clears the convolution histories; keeps the warm-up cache. May allocate; throws
  // std::length_error, before allocating, when the model would exceed the memory budget.
  void SetMaximumBufferSize(int frames) override;
  // Its own layers and buffers, plus the condition model's footprint at that model's rate.
  std::int64_t MemoryFootprint(double sample_rate, int max_buffer_size) const override;
  // The bytes of a WaveNet of these parameters sized for blocks of frames, without the condition
  // model (64-bit; nothing is built). condition_channels is the condition model's output count
  // (0 without one).
  static std::int64_t OwnMemoryFootprint(int in_channels, const std::vector<LayerArrayParams>& layer_arrays,
                                         const std::optional<HeadParams>& head, int condition_channels, int frames);
  // Its own arrays and head, plus the condition model's.
  std::int64_t FrameWork() const override;
  // The frames the first warm-up runs (see the top of this file), at FrameWork() each, and the
  // condition model's own warm-up when it warms up directly. The constructor refuses, before it
  // builds anything, a model whose warm-up exceeds kMaxWarmUpWork.
  std::int64_t WarmUpWork() const override;

  int StackReceptiveField() const { return stack_receptive_field; }
  float HeadScale() const { return head_scale; }
  std::vector<LayerArray>& GetLayerArrays() { return layer_arrays; }
  qor::DSP* GetConditionDSP() { return condition_dsp.get(); }

protected:
  // [audio thread] Fills `condition` for the block.
  virtual void PrepareCondition(int num_frames);
  // [audio thread] input_array(c, k) := input[c][k] as float.
  virtual void SetInputArray(double** input, int num_frames);
  virtual int GetInputArrayChannels() const { return in_channels; }

  // Runs the stack for its receptive field on a constant input, at least one block.
  void WarmUpSteadyState(const double* constant_input, double* settled_output);
  // Refills every convolution history from its cached settled column.
  void FillConvHistories();

  template <class F> void ForEachConv(F&& f);

  Eigen::MatrixXf input_array;
  Eigen::MatrixXf condition;
  std::unique_ptr<qor::DSP> condition_dsp;
  std::vector<std::vector<double>> condition_input;
  std::vector<double*> condition_input_ptrs;
  std::vector<std::vector<double>> condition_output;
  std::vector<double*> condition_output_ptrs;
  std::vector<LayerArray> layer_arrays;
  float head_scale;
  std::optional<Head> head;
  Eigen::MatrixXf head_input;
  int receptive_field = 0;
  int stack_receptive_field = 0;
  // Values SetWeights reads, head_scale included.
  std::int64_t expected_weight_count = 0;
  // OwnMemoryFootprint(frames) = own_footprint_fixed + own_footprint_per_frame x frames.
  std::int64_t own_footprint_fixed = 0;
  std::int64_t own_footprint_per_frame = 0;
  // Multiply-adds per frame of the arrays and the head.
  std::int64_t own_frame_work = 0;
  std::vector<double> cached_input_levels;
  std::vector<double> cached_output_levels;

  // The largest piece a block is processed in (see Process).
  static constexpr int kPieceFrames = 256;

private:
  QOR_AUDIO_THREAD void ProcessBlock(double** input, double** output, int num_frames);
  // Channel pointers offset into the caller's arrays when a long block is run in pieces.
  std::vector<double*> piece_input;
  std::vector<double*> piece_output;
};

} // namespace qor::wavenet
