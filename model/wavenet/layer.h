// One layer of a WaveNet layer array, with its FiLM, gating and blending stages.
//
// A Layer takes the array's running signal (channels rows) and the condition (condition_size rows)
// and produces its output (the next layer's input) and its head output (summed by the layer array):
//
//   x --[conv_pre_film]--> conv --[conv_post_film]--+
//                                                    +--> z --[activation_pre_film]--> activation
//   c --[input_mixin_pre_film]--> input_mixin --[input_mixin_post_film]--+              (none, gated
//                                                                                        or blended)
//   A = activation output --[activation_post_film]--+--> layer1x1 --[layer1x1_post_film]--> + x = output
//                                                   +--> head1x1  --[head1x1_post_film]--> head output
//
// Without layer1x1 the output is x itself; without head1x1 the head output is A.
//
// Phases: the constructor and SetWeights run on the loading thread; SetMaximumBufferSize sizes every
// buffer (may allocate); Process [audio thread] allocates nothing and takes at most the maximum
// block. One thread at a time.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <memory>
#include <optional>

#include "model/activations.h"
#include "model/conv.h"
#include "model/dsp.h"
#include "model/wavenet/wavenet_config.h"
#include "model/weights.h"

namespace qor::wavenet {

using qor::activations::Activation;

// A writable view of a block of a float matrix (a row range of a taller matrix binds too).
using SignalRef = Eigen::Ref<Eigen::MatrixXf, 0, Eigen::OuterStride<>>;

// What a Layer is built from: layer i of a LayerArrayParams.
struct LayerParams {
  // Layer `index` of `array`. Precondition: index < array.NumLayers().
  static LayerParams FromArray(const LayerArrayParams& array, int index);

  int condition_size = 0;
  int channels = 0;
  int bottleneck = 0;
  int kernel_size = 1;
  int dilation = 1;
  ActivationConfig activation;
  GatingMode gating_mode = GatingMode::NONE;
  int groups_input = 1;
  int groups_input_mixin = 1;
  Layer1x1Params layer1x1;
  Head1x1Params head1x1;
  ActivationConfig secondary_activation;
  FiLMParams conv_pre_film;
  FiLMParams conv_post_film;
  FiLMParams input_mixin_pre_film;
  FiLMParams input_mixin_post_film;
  FiLMParams activation_pre_film;
  FiLMParams activation_post_film;
  FiLMParams layer1x1_post_film;
  FiLMParams head1x1_post_film;
};

// Scales (and with shift also offsets) a signal of `width` rows by amounts computed from the
// condition: out = scale(c) * x [+ shift(c)], scale and shift from one pointwise convolution.
class FiLM {
public:
  FiLM(int condition_size, int width, const FiLMParams& params);

  // Weights: the convolution (condition_size -> width, or 2 x width with shift), then its biases.
  void SetWeights(qor::WeightIterator& weights);
  static std::int64_t WeightCount(int condition_size, int width, const FiLMParams& params);
  void SetMaximumBufferSize(int frames);
  // [audio thread] GetOutput() := modulated x, first num_frames columns.
  void Process(const qor::ConvInput& x, const qor::ConvInput& condition, int num_frames);
  // [audio thread] x := modulated x (each element depends only on itself, so in place is safe).
  void ProcessInPlace(SignalRef x, const qor::ConvInput& condition, int num_frames);

  const Eigen::MatrixXf& GetOutput() const { return output; }
  bool HasShift() const { return shift; }

private:
  qor::PointwiseConv conv;
  Eigen::MatrixXf output;
  int width;
  bool shift;
};

// primary(first half) * secondary(second half), column by column.
class GatingActivation {
public:
  // Throws std::invalid_argument "GatingActivation: number of input channels must be positive".
  GatingActivation(std::shared_ptr<Activation> primary, std::shared_ptr<Activation> secondary, int channels);
  // [audio thread] z has 2 x channels rows; its first channels rows of the first num_frames columns
  // receive the result. The second half is left activated (scratch).
  void Apply(Eigen::MatrixXf& z, int num_frames);

private:
  std::shared_ptr<Activation> primary;
  std::shared_ptr<Activation> secondary;
  int channels;
};

// a * primary(first half) + (1 - a) * first half, a = secondary(second half), column by column.
class BlendingActivation {
public:
  BlendingActivation(std::shared_ptr<Activation> primary, std::shared_ptr<Activation> secondary, int channels);
  // Sizes the scratch copy of the raw first half. May allocate.
  void SetMaximumBufferSize(int frames);
  // [audio thread] As GatingActivation::Apply.
  void Apply(Eigen::MatrixXf& z, int num_frames);

private:
  std::shared_ptr<Activation> primary;
  std::shared_ptr<Activation> secondary;
  int channels;
  Eigen::MatrixXf raw;
};

class Layer {
public:
  // Throws std::invalid_argument
  //   "When layer1x1.active is false, bottleneck (B) must equal channels (C)",
  //   "layer1x1_post_film cannot be active when layer1x1 is not active",
  //   "Do not use post-head 1x1 FiLM if there is no head 1x1",
  // and passes the convolutions' and activations' own checks through.
  explicit Layer(const LayerParams& params);
  // Runs the constructor's checks, in its order and with its messages, without building anything
  // (so a model can check a whole configuration before it allocates).
  static void Validate(const LayerParams& params);
  Layer(Layer&&) = default;
  Layer& operator=(Layer&&) = default;

  // Weights, in this order: conv (taps, then biases), input_mixin, layer1x1 (+ biases),
  // head1x1 (+ biases), then each FiLM's convolution (+ biases) in FiLM order.
  void SetWeights(qor::WeightIterator& weights);
  // The number of values SetWeights reads, from the parameters alone (64-bit).
  static std::int64_t WeightCount(const LayerParams& params);
  // The bytes a layer of these parameters holds once sized for blocks of frames (64-bit).
  static std::int64_t MemoryFootprint(const LayerParams& params, int frames);
  // Multiply-adds per frame of a layer of these parameters (64-bit).
  static std::int64_t FrameWork(const LayerParams& params);
  void SetMaximumBufferSize(int frames);
  // [audio thread] x: channels rows, condition: condition_size rows, num_frames <= maximum block.
  void Process(const qor::ConvInput& x, const qor::ConvInput& condition, int num_frames);

  // The next layer's input (first num_frames columns after Process).
  const Eigen::MatrixXf& GetOutput() const;
  // The head output (HeadWidth() rows): head1x1's output, or the activation output, which is the
  // first bottleneck rows of the convolution's output buffer (z is computed in place there).
  qor::ConvInput GetHeadOutput() const;
  int HeadWidth() const { return head1x1 ? head1x1->GetOutChannels() : bottleneck; }

  qor::DilatedConv& GetConv() { return conv; }
  const qor::DilatedConv& GetConv() const { return conv; }

private:
  qor::DilatedConv conv;
  qor::PointwiseConv input_mixin;
  // The mixin's weights as one contiguous column, for a one-channel condition.
  Eigen::VectorXf input_mixin_column;
  std::optional<qor::PointwiseConv> layer1x1;
  std::optional<qor::PointwiseConv> head1x1;
  // The output when there is no layer1x1 (with one, its output buffer holds the residual sum).
  Eigen::MatrixXf output;
  std::shared_ptr<Activation> activation;
  GatingMode gating_mode;
  int bottleneck;
  std::optional<GatingActivation> gating_activation;
  std::optional<BlendingActivation> blending_activation;
  std::optional<FiLM> conv_pre_film;
  std::optional<FiLM> conv_post_film;
  std::optional<FiLM> input_mixin_pre_film;
  std::optional<FiLM> input_mixin_post_film;
  std::optional<FiLM> activation_pre_film;
  std::optional<FiLM> activation_post_film;
  std::optional<FiLM> layer1x1_post_film;
  std::optional<FiLM> head1x1_post_film;
};

// [audio thread] dst(:, 0..n) += src(:, 0..n). Whole contiguous columns are summed as one flat run,
// which vectorises far better than column by column at these channel counts.
void add_columns(Eigen::MatrixXf& dst, const qor::ConvInput& src, int num_frames);

// Values a convolution's SetWeights reads (its layout rule and groups), in 64-bit.
std::int64_t conv_weight_count(std::int64_t in_channels, std::int64_t out_channels, std::int64_t kernel_size, bool bias,
                               std::int64_t groups);

} // namespace qor::wavenet
