// The "LSTM" architecture: a stack of long short-term memory layers and a linear output head, run
// one frame at a time.
//
// Every layer's hidden and cell state start at values stored in the model file and carry over from
// frame to frame and from call to call; Reset does not restore them, it only warms the model up
// from wherever it is. Built on the loading thread; Process [audio thread] allocates nothing and
// accepts blocks of any length.
//
// The gates follow the process-wide fast-tanh switch (qor::activations::fast_tanh_is_active),
// read at every frame: with it set, tanh is the rational approximation and the logistic sigmoid is
// computed from it as 0.5 * (fast_tanh(0.5 * x) + 1).
#pragma once

#include <Eigen/Dense>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "model/dsp.h"
#include "model/registry.h"
#include "model/weights.h"

namespace qor::lstm {

// The parsed "config" object of an "LSTM" model file.
struct LSTMConfig : public ModelConfig {
  int num_layers = 0;
  int input_size = 0;
  int hidden_size = 0;
  int in_channels = 1;
  int out_channels = 1;

  // Builds an LSTM from the flat weight list; throws as the LSTM constructor does.
  std::unique_ptr<DSP> CreateModel(std::vector<float> weights, double expected_sample_rate) override;
};

// The ConfigParser registered as "LSTM". Reads "num_layers", "input_size", "hidden_size" (required)
// and "in_channels", "out_channels" (default 1) through the JSON library's integer conversion.
// Throws std::runtime_error "LSTM: config is missing required key \"<key>\"" for a missing key.
// The sample rate is not used.
std::unique_ptr<ModelConfig> parse_lstm_config(const nlohmann::json& config, double sample_rate);

// The number of weights a configuration consumes, computed in checked 64-bit arithmetic:
// 4H(I0 + H) + 6H + (L - 1)(8H^2 + 6H) + O(H + 1) for L >= 1 layers, O(H + 1) for none (a negative
// L counts as none). Empty when the count does not fit in 64 bits.
std::optional<long long> lstm_weight_count(int num_layers, int input_size, int hidden_size, int out_channels);

// One layer's weights and state. With I = the layer's input size and H = hidden_size:
//
//   gate_weights  4H x (I + H)      columns [0, I) weigh the input, [I, I + H) the hidden state
//   gate rows     [0, H) input gate i | [H, 2H) forget gate f | [2H, 3H) cell candidate g |
//                 [3H, 4H) output gate o
//   input_and_hidden  [ x_0 .. x_{I-1} | h_0 .. h_{H-1} ]
struct LSTMLayer {
  // Reads gate_weights row by row, gate_bias, the initial hidden state, the initial cell state.
  // The caller has checked that enough values remain.
  LSTMLayer(int input_size, int hidden_size, WeightIterator& weights);

  // Advances the layer by one frame on x[0 .. I-1]. [audio thread] No allocation.
  void Step(const float* x, bool fast_tanh);

  const float* Hidden() const { return input_and_hidden.data() + input_size; }

  int input_size;
  int hidden_size;
  Eigen::MatrixXf gate_weights;
  Eigen::VectorXf gate_bias;
  Eigen::VectorXf input_and_hidden;
  Eigen::VectorXf gate_values;
  Eigen::VectorXf cell_state;
  // tanh of the new cell state, scratch of Step.
  Eigen::VectorXf cell_tanh;
};

class LSTM : public DSP {
public:
  // Rates above this, and rates that are not finite, are refused: half a second of them is not a
  // warm-up any caller could wait for.
  static constexpr double kMaxSampleRate = 10'000'000.0;

  // Reads the layers (layer 0 with input_size inputs, the others with hidden_size), then the head:
  // out_channels rows of hidden_size weights, then out_channels biases. Values past the expected
  // count are ignored. [loading thread] Throws std::runtime_error, before anything is read, for
  //   "Channel counts must be positive" (the base),
  //   "LSTM: input_size (<n>) must not be negative", "LSTM: hidden_size (<n>) must not be negative",
  //   "LSTM: hidden_size must be positive when the model has layers",
  //   "LSTM: in_channels (<n>) exceeds input_size (<m>)",
  //   "LSTM: the configuration needs <n> weights, but the model file holds <m>" (or "needs more
  //   weights than fit in 64 bits"),
  //   "LSTM: sample_rate <r> is out of range; it must be finite and at most 10000000".
  LSTM(int in_channels, int out_channels, int num_layers, int input_size, int hidden_size,
       const std::vector<float>& weights, double expected_sample_rate);

  // [audio thread] Runs the frames in order; num_frames <= 0 does nothing. No allocation, any
  // block length.
  QOR_AUDIO_THREAD void Process(double** input, double** output, int num_frames) override;
  // Half a second at the model's own rate, truncated; 1 when that is below 1 (no rate is -1).
  int WarmUpSampleCount() const override;
  // Its weights and frame vectors; nothing depends on the block size.
  std::int64_t MemoryFootprint(double sample_rate, int max_buffer_size) const override;
  // Every layer's gate product and the head. The constructor refuses, before it builds a layer, a
  // model whose warm-up (the generic one, half a second of frames) exceeds kMaxWarmUpWork.
  std::int64_t FrameWork() const override { return frame_work; }

  int NumLayers() const { return static_cast<int>(layers.size()); }
  const std::vector<LSTMLayer>& Layers() const { return layers; }

private:
  // Runs the stack and the head on input_frame into output_frame. [audio thread]
  void ProcessSample();

  Eigen::MatrixXf head_weights;
  Eigen::VectorXf head_biases;
  std::vector<LSTMLayer> layers;
  Eigen::VectorXf input_frame;
  Eigen::VectorXf output_frame;
  std::int64_t frame_work = 0;
};

} // namespace qor::lstm
