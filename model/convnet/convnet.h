// The "ConvNet" architecture: a chain of blocks, each a kernel-2 dilated convolution followed by an
// optional batch normalisation and an activation, then a per-frame linear head from the last
// block's channels to the output channels.
//
// Every convolution keeps its own input history, so Process never recomputes past frames, and the
// model warms up directly: one frame per block instead of its whole receptive field. Built on the
// loading thread; Reset and SetMaximumBufferSize size every buffer; Process [audio thread]
// allocates nothing for blocks up to the maximum size.
#pragma once

#include <Eigen/Dense>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "model/activations.h"
#include "model/conv.h"
#include "model/dsp.h"
#include "model/registry.h"
#include "model/weights.h"

namespace qor::convnet {

// The parsed "config" object of a "ConvNet" model file.
struct ConvNetConfig : public ModelConfig {
  int channels = 0;
  std::vector<int> dilations;
  bool batchnorm = false;
  activations::ActivationConfig activation;
  int groups = 1;
  int in_channels = 1;
  int out_channels = 1;

  // Builds a ConvNet from the flat weight list; throws as the ConvNet constructor does.
  std::unique_ptr<DSP> CreateModel(std::vector<float> weights, double expected_sample_rate) override;
};

// The ConfigParser registered as "ConvNet". "channels", "dilations", "batchnorm" and "activation"
// are required (std::runtime_error "ConvNet: config is missing required key \"<key>\""); "groups",
// "in_channels" and "out_channels" default to 1. JSON type errors and activation errors pass
// through. The sample rate is not used.
std::unique_ptr<ModelConfig> parse_convnet_config(const nlohmann::json& config, double sample_rate);

// The number of weights a configuration consumes, in 64 bits. Empty when a block's channel counts
// are not divisible by the group count (the convolution reports that itself).
std::optional<long long> convnet_weight_count(int in_channels, int out_channels, int channels,
                                              const std::vector<int>& dilations, bool batchnorm, int groups);

// A per-channel affine map folded from batch-norm statistics: x * scale + offset.
struct BatchNorm {
  // Reads running mean, running variance, weight, bias (channels values each), then eps:
  // scale = weight / sqrt(eps + variance), offset = bias - mean * scale.
  void SetWeights(int channels, WeightIterator& weights);

  Eigen::VectorXf scale;
  Eigen::VectorXf offset;
};

struct ConvNetBlock {
  // conv -> batch norm (when present) -> activation, into the first num_frames columns of output.
  // [audio thread] No allocation.
  QOR_AUDIO_THREAD void Process(const ConvInput& input, int num_frames);
  void SetMaximumBufferSize(int max_frames);

  DilatedConv conv;
  BatchNorm batchnorm;
  bool has_batchnorm = false;
  std::shared_ptr<activations::Activation> activation;
  Eigen::MatrixXf output;
};

struct ConvNetHead {
  Eigen::MatrixXf weight; // out_channels x channels
  Eigen::VectorXf bias;   // out_channels
};

class ConvNet : public Buffer {
public:
  // The weights, front to back:
  //
  //   per block   convolution taps (kernel 2, the DilatedConv order)
  //               then either  channels biases                       (no batch norm)
  //               or           mean[C] variance[C] weight[C] bias[C] eps   (batch norm)
  //   head        out_channels rows of channels weights, then out_channels biases
  //
  // [loading thread] Throws std::runtime_error, before any weight is read:
  //   "ConvNet: 'dilations' must not be empty", "ConvNet: dilation (<d>) must not be negative",
  //   "ConvNet: channels (<c>) must be positive",
  //   "ConvNet: the configuration needs <n> weights, but the model file holds <m>",
  //   the convolution's group messages; and after the head, with values left over,
  //   "Didn't touch all the weights when initializing ConvNet".
  ConvNet(int in_channels, int out_channels, int channels, const std::vector<int>& dilations, bool batchnorm,
          const activations::ActivationConfig& activation, const std::vector<float>& weights,
          double expected_sample_rate, int groups = 1);

  // Direct warm-up: each convolution's history is filled with the settled input it sees, so the
  // next Process continues from the settled state of constant_input (0 when null). Writes the
  // settled output when settled_output is not null. Sets the maximum block to 4096 when unset.
  void WarmUp(const double* constant_input, double* settled_output) override;
  using DSP::WarmUp;
  bool HasDirectWarmUp() const override { return true; }
  // [audio thread] num_frames <= max_buffer_size. No allocation.
  QOR_AUDIO_THREAD void Process(double** input, double** output, int num_frames) override;
  // 1 + the sum of the dilations.
  int WarmUpSampleCount() const override { return warm_up_sample_count; }
  // Sizes every block and the staging for blocks of up to max_frames; clears every history.
  // Throws std::length_error, before allocating, when the model would exceed the memory budget
  // (as the constructor does for blocks of kBudgetBlockFrames).
  void SetMaximumBufferSize(int max_frames) override;
  std::int64_t MemoryFootprint(double sample_rate, int max_buffer_size) const override;
  std::int64_t FrameWork() const override;
  // The direct warm-up runs one frame through every block.
  std::int64_t WarmUpWork() const override { return FrameWork(); }
  // The bytes of a ConvNet of this shape sized for blocks of max_frames (64-bit; nothing is built).
  static std::int64_t ShapeFootprint(int in_channels, int out_channels, int channels, const std::vector<int>& dilations,
                                     bool batchnorm, int groups, int max_frames);

  const std::vector<ConvNetBlock>& Blocks() const { return blocks; }
  int ReceptiveField() const { return receptive_field; }
  size_t InputBufferLength() const { return input_buffers.empty() ? 0 : input_buffers[0].size(); }

private:
  std::vector<ConvNetBlock> blocks;
  // The current block's input frames, in_channels x max_buffer_size.
  Eigen::MatrixXf block_input;
  Eigen::MatrixXf head_output;
  ConvNetHead head;
  int warm_up_sample_count = 1;
  std::vector<int> dilations;
  int channels = 0;
  int groups = 1;
  bool batchnorm = false;
};

} // namespace qor::convnet
