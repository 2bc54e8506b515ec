// The "config" object of a "WaveNet" model file, as parameter records, and the reader that fills
// them.
//
// create_wavenet_config is the parser registered under "WaveNet": it picks the implementation that
// builds the model (slimmable, fixed-shape fast, or the general WaveNet) and returns its
// configuration. The records below are shared by every WaveNet implementation.
//
// Threads: the reader runs on the loading thread [main thread] and touches nothing shared.
// Failures: std::runtime_error / std::invalid_argument with the messages documented at each
// function, and the JSON library's type and out-of-range errors, which pass through. A failed read
// leaves nothing behind (the condition model loaded so far is released).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/activations.h"
#include "model/dsp.h"
#include "model/registry.h"

namespace qor::wavenet {

using qor::activations::ActivationConfig;

// How a layer turns its convolution output into the activation output.
enum class GatingMode : int {
  NONE = 0,    // the activation on all bottleneck channels
  GATED = 1,   // 2 x bottleneck: primary(first half) * secondary(second half)
  BLENDED = 2, // 2 x bottleneck: a * primary(first) + (1 - a) * first, a = secondary(second half)
};

// One FiLM position of a layer: scales (and with shift also offsets) a signal by amounts computed
// from the condition.
struct FiLMParams {
  bool active = false;
  bool shift = false;
  int groups = 1;
};

// The residual 1x1 convolution of each layer (bottleneck -> channels).
struct Layer1x1Params {
  bool active = true;
  int groups = 1;
};

// The optional head 1x1 convolution of each layer (bottleneck -> out_channels).
struct Head1x1Params {
  bool active = false;
  int out_channels = 0;
  int groups = 1;
};

// The parameters of one layer array. The layer count is dilations.size(); the per-layer vectors
// all have that length (the constructor checks it).
struct LayerArrayParams {
  // Throws std::invalid_argument, checked in this order:
  //   "LayerArrayParams: head_kernel_size must be >= 1"
  //   "LayerArrayParams: kernel_sizes must not be empty"
  //   "LayerArrayParams: dilations size (d) must match kernel_sizes size (k)", then the same with
  //   activation_configs, gating_modes and secondary_activation_configs.
  LayerArrayParams(int input_size, int condition_size, int head_size, int head_dilation, int head_kernel_size,
                   int channels, int bottleneck, std::vector<int> kernel_sizes, std::vector<int> dilations,
                   std::vector<ActivationConfig> activation_configs, std::vector<GatingMode> gating_modes,
                   bool head_bias, int groups_input, int groups_input_mixin, Layer1x1Params layer1x1,
                   Head1x1Params head1x1, std::vector<ActivationConfig> secondary_activation_configs,
                   FiLMParams conv_pre_film, FiLMParams conv_post_film, FiLMParams input_mixin_pre_film,
                   FiLMParams input_mixin_post_film, FiLMParams activation_pre_film, FiLMParams activation_post_film,
                   FiLMParams layer1x1_post_film, FiLMParams head1x1_post_film);

  int NumLayers() const { return static_cast<int>(dilations.size()); }
  // Rows of the array's head accumulator: head1x1.out_channels when head1x1 is active, else bottleneck.
  int HeadWidth() const { return head1x1.active ? head1x1.out_channels : bottleneck; }

  int input_size;
  int condition_size;
  int head_size;
  int head_dilation;
  int head_kernel_size;
  int channels;
  int bottleneck;
  std::vector<int> kernel_sizes;
  std::vector<int> dilations;
  std::vector<ActivationConfig> activation_configs;
  std::vector<GatingMode> gating_modes;
  bool head_bias;
  int groups_input;
  int groups_input_mixin;
  Layer1x1Params layer1x1;
  Head1x1Params head1x1;
  // Entry i is read only when gating_modes[i] is not NONE (a Sigmoid placeholder otherwise).
  std::vector<ActivationConfig> secondary_activation_configs;
  FiLMParams conv_pre_film;
  FiLMParams conv_post_film;
  FiLMParams input_mixin_pre_film;
  FiLMParams input_mixin_post_film;
  FiLMParams activation_pre_film;
  FiLMParams activation_post_film;
  FiLMParams layer1x1_post_film;
  FiLMParams head1x1_post_film;
};

// The post-stack head after all layer arrays: len(kernel_sizes) stages of activation + convolution,
// in_channels -> channels -> ... -> out_channels.
struct HeadParams {
  int in_channels = 0;
  int channels = 0;
  int out_channels = 0;
  std::vector<int> kernel_sizes;
  ActivationConfig activation;
};

// The configuration of the general WaveNet.
class WaveNetConfig : public qor::ModelConfig {
public:
  // Builds the general WaveNet. The head parameters and the condition model are moved into the
  // model, so one configuration builds one model.
  std::unique_ptr<qor::DSP> CreateModel(std::vector<float> weights, double expected_sample_rate) override;

  int in_channels = 1;
  std::vector<LayerArrayParams> layer_arrays;
  float head_scale = 1.0f;
  bool with_head = false;
  std::optional<HeadParams> head; // present exactly when with_head
  std::unique_ptr<qor::DSP> condition_dsp;
};

// The parser registered under "WaveNet": chooses the implementation and returns its configuration.
std::unique_ptr<qor::ModelConfig> create_wavenet_config(const nlohmann::json& config, double expected_sample_rate);

// True when a layer array carries "slimmable" with method "slice_channels_uniform".
// Throws std::runtime_error "SlimmableWavenet: unsupported slimmable method '<m>'".
bool has_slimmable_layers(const nlohmann::json& config);

// Fills config_out from the "config" object of a general WaveNet. The JSON is never altered.
// Sizes read from the file are checked here: zero or negative sizes, and look-backs or receptive
// fields too large for int, fail with a std::runtime_error naming the key and the value.
void read_wavenet_config(WaveNetConfig& config_out, const nlohmann::json& config, double expected_sample_rate);

// The JSON library's integer conversion (a number cut toward zero, a boolean as 0 or 1, any other
// type its type error 302) without its undefined cast of a number outside int: such a number
// throws std::runtime_error "<what> is out of range: <value>". For every integer read from a file.
int json_to_int(const nlohmann::json& value, const std::string& what);

// "none", "gated", "blended" (case-sensitive). Throws std::runtime_error "Invalid gating_mode: <text>".
GatingMode parse_gating_mode(const std::string& text);

// Reads the FiLM value under key of a layer-array object: absent or false is inactive; an object
// is {"active": true, "shift": true, "groups": 1} by default; anything else is the JSON library's
// type error 306.
FiLMParams parse_film_params(const nlohmann::json& layer_array, const std::string& key);

} // namespace qor::wavenet
