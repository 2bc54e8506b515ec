/*
 * Turns the JSON description of a WaveNet into checked parameters, and those parameters into a
 * model. A factory registered by architecture name picks the slimmable, the fixed-shape or the
 * general configuration; the general path loads the condition model, reads the layer arrays in
 * order, then the scale and the post-stack head. One 64-bit look-back total is passed by reference
 * through the arrays and on to the head, so the limit applies to their sum. Problems are reported
 * by exceptions, either with a message naming the field or with the JSON library's own error, and
 * the order of the reads decides which problem is reported first. CreateModel then moves the
 * collected parts into the WaveNet.
 */
#include "model/wavenet/wavenet_config.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

#include "model/loader.h"
#include "model/wavenet/a2_shape.h"
#include "model/wavenet/slimmable_wavenet.h"
#include "model/wavenet/wavenet.h"

namespace qor::wavenet {

namespace {

using nlohmann::json;
using qor::activations::ActivationType;
using qor::activations::parse_activation_config;

// The sum of every look-back of the model stays below this (about 22 s at 48 kHz, far beyond any
// trained model): convolution histories (a block plus twice the look-back) and the receptive field
// then fit in an int, and a warm-up over the receptive field stays bounded in time and memory.
constexpr std::int64_t kMaxReceptiveField = std::int64_t{1} << 20;

// The default second activation, used where a gated layer names none and as filler for ungated
// layers, so the list of secondaries keeps one entry per layer.
ActivationConfig sigmoid_config() { return ActivationConfig(ActivationType::Sigmoid); }

const json& null_json()
{
  // A function-local static, because member_or_null returns a reference: a temporary null would be
  // gone before the caller reads it.
  static const json value;
  return value;
}

// The member `key` of an object, or null when it is absent (a required key then fails in its
// conversion with the library's type error naming null).
const json& member_or_null(const json& object, const char* key)
{
  // The result refers either into object or to the shared null, so the caller's JSON must outlive
  // it.
  if (!object.is_object())
    return null_json();
  const auto it = object.find(key);
  return it == object.end() ? null_json() : *it;
}

bool has_non_null(const json& object, const char* key)
{
  // An explicit null counts as absent here, so "head": null behaves like no head at all. The
  // contains test must come before at(), which throws for a missing key.
  return object.is_object() && object.contains(key) && !object.at(key).is_null();
}

std::string describe(const json& value) { return value.dump(); }

// An integer read with a default; a parent that is not an object raises type error 306.
int int_value(const json& object, const char* key, int fallback, const std::string& context)
{
  if (!object.is_object())
    (void)object.value(key, fallback);
  const auto it = object.find(key);
  // Only a missing key gives the fallback; a key present with null still goes to the conversion.
  // The context is joined to the key without a separator, so callers end it with one: "head." and
  // "head_dilation" give "head.head_dilation".
  return it == object.end() ? fallback : json_to_int(*it, context + key);
}

// The fallback applies only to a missing key. A value that is present but not a boolean, such as
// 1, raises the library's type error instead of being converted.
bool bool_value(const json& object, const char* key, bool fallback) { return object.value(key, fallback); }

// Sizes (channels, kernel sizes, dilations, groups) are at least 1. Widths are also bounded, so
// doubled widths (gated layers, FiLM shifts) and per-tap products stay far inside int; a real model
// is a few hundred channels wide at most.
constexpr int kMaxWidth = 1 << 16;

void require_positive(int value, const std::string& what)
{
  if (value < 1)
    throw std::runtime_error(what + " must be >= 1, got " + std::to_string(value));
}

void require_width(int value, const std::string& what)
{
  // Values below 1 are refused first with the common message. The upper bound is inclusive: 65536
  // passes, and doubled it is 131072, still a small int.
  require_positive(value, what);
  if (value > kMaxWidth)
    throw std::runtime_error(what + " must be at most " + std::to_string(kMaxWidth) + ", got " + std::to_string(value));
}

// Raises the library's type error 305 for a value that is not an object, as indexing it by a key
// would. A const operator[] on a non-object throws; on an object it is never reached.
void require_object_305(const json& value, const char* key)
{
  if (!value.is_object())
    (void)value[key];
}

std::string array_prefix(std::size_t index) { return "Layer array " + std::to_string(index) + ": "; }

// Adds one convolution's look-back to a running receptive field, in 64 bits.
void add_lookback(std::int64_t& total, int kernel_size, int dilation, const std::string& what)
{
  // A kernel of size K reaches (K - 1) x dilation frames back: size 3 at dilation 512 gives 2 x
  // 512 = 1024, and size 1 gives 0. Both factors are widened before the product, since two large
  // ints from the file could overflow a 32-bit multiplication.
  const std::int64_t lookback = (std::int64_t(kernel_size) - 1) * std::int64_t(dilation);
  total += lookback;
  // A total of exactly 1048576 is still accepted. As a larger one throws at once, the running
  // total starts each call within the limit, and adding one more 64-bit product to it cannot
  // overflow.
  if (lookback > kMaxReceptiveField || total > kMaxReceptiveField)
    throw std::runtime_error(what + " makes the receptive field too large: " + std::to_string(total) +
                             " frames (at most " + std::to_string(kMaxReceptiveField) + ")");
}

Layer1x1Params read_layer1x1(const json& layer, const std::string& prefix)
{
  Layer1x1Params params; // active, 1 group
  const auto it = layer.find("layer1x1");
  // Only a missing key selects the defaults. A "layer1x1" that is present but null fails the
  // object test below.
  if (it == layer.end())
    return params;
  require_object_305(*it, "active");
  if (!it->contains("active") || !it->contains("groups"))
    throw std::runtime_error(prefix + "layer1x1 requires both 'active' and 'groups'");
  params.active = it->at("active").get<bool>();
  params.groups = json_to_int(it->at("groups"), prefix + "layer1x1.groups");
  // An inactive layer1x1 may carry any group count that fits an int, even 0; the range matters
  // only when it is active.
  if (params.active)
    require_positive(params.groups, prefix + "layer1x1.groups");
  return params;
}

Head1x1Params read_head1x1(const json& layer, int channels, const std::string& prefix)
{
  Head1x1Params params;
  // Without a "head1x1" entry the output width stays equal to the layer's channels, rather than
  // the struct's own default.
  params.out_channels = channels;
  const auto it = layer.find("head1x1");
  if (it == layer.end())
    return params;
  require_object_305(*it, "active");
  if (!it->contains("active") || !it->contains("out_channels") || !it->contains("groups"))
    throw std::runtime_error(prefix + "head1x1 requires 'active', 'out_channels' and 'groups'");
  params.active = it->at("active").get<bool>();
  params.out_channels = json_to_int(it->at("out_channels"), prefix + "head1x1.out_channels");
  params.groups = json_to_int(it->at("groups"), prefix + "head1x1.groups");
  // As with layer1x1, the width and groups of an inactive head1x1 must be present and convertible,
  // but their range is not checked.
  if (params.active) {
    require_width(params.out_channels, prefix + "head1x1.out_channels");
    require_positive(params.groups, prefix + "head1x1.groups");
  }
  return params;
}

// The output convolution of one layer array, as read from either form of the file. The older form
// sets only size and bias, so the defaults of kernel size 1 and dilation 1 stand and it adds no
// look-back.
struct ArrayHead {
  int size = 0;
  int dilation = 1;
  int kernel_size = 1;
  bool bias = false;
};

ArrayHead read_array_head(const json& layer, const std::string& prefix)
{
  ArrayHead head;
  // The "head" object wins over the older keys when both are present. A null "head" falls through
  // to "head_size", while a non-null value that is not an object is an error rather than a
  // fallback.
  if (has_non_null(layer, "head")) {
    const json& h = layer.at("head");
    if (!h.is_object())
      throw std::runtime_error(prefix + "'head' must be a JSON object");
    head.size = json_to_int(h.at("out_channels"), prefix + "head.out_channels");
    // The only optional member of the object; the other three are read with at(), which throws
    // when they are missing.
    head.dilation = int_value(h, "head_dilation", 1, prefix + "head.");
    head.kernel_size = json_to_int(h.at("kernel_size"), prefix + "head.kernel_size");
    if (head.kernel_size < 1)
      throw std::runtime_error(prefix + "head.kernel_size must be >= 1");
    head.bias = h.at("bias").get<bool>();
    require_width(head.size, prefix + "head.out_channels");
    require_positive(head.dilation, prefix + "head.head_dilation");
  } else {
    if (!layer.contains("head_size"))
      throw std::runtime_error(prefix + "expected 'head' object with out_channels, kernel_size, and bias, or legacy "
                                        "'head_size' and 'head_bias'");
    head.size = json_to_int(layer.at("head_size"), prefix + "head_size");
    // The test above covers "head_size" alone, so a file without "head_bias" fails here with the
    // library's missing-key error.
    head.bias = layer.at("head_bias").get<bool>();
    require_width(head.size, prefix + "head_size");
  }
  return head;
}

// Returns one kernel size per layer, from exactly one of the two keys. Giving both is refused even
// if they agree.
std::vector<int> read_kernel_sizes(const json& layer, std::size_t num_layers, const std::string& prefix)
{
  const bool has_single = layer.contains("kernel_size");
  const bool has_list = layer.contains("kernel_sizes");
  if (has_single && has_list)
    throw std::runtime_error(prefix + "only one of kernel_size (int) or kernel_sizes (array) may be provided");
  if (has_single) {
    const int k = json_to_int(layer.at("kernel_size"), prefix + "kernel_size");
    require_positive(k, prefix + "kernel_size");
    // The single size is repeated for each layer: 3 with four dilations becomes 3, 3, 3, 3. With
    // no dilations the result is empty, which the LayerArrayParams constructor refuses.
    return std::vector<int>(num_layers, k);
  }
  if (!has_list)
    throw std::runtime_error(prefix + "either kernel_size (int) or kernel_sizes (array) must be provided");
  const json& list = layer.at("kernel_sizes");
  if (!list.is_array())
    throw std::runtime_error(prefix + "kernel_sizes must be an array");
  std::vector<int> sizes;
  sizes.reserve(list.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    const std::string what = prefix + "kernel_sizes[" + std::to_string(k) + "]";
    sizes.push_back(json_to_int(list[k], what));
    require_positive(sizes.back(), what);
  }
  // The count is compared after the entries are read, so a bad entry is reported before a wrong
  // length.
  if (sizes.size() != num_layers)
    throw std::runtime_error(prefix + "kernel_sizes array size (" + std::to_string(sizes.size()) +
                             ") must match dilations size (" + std::to_string(num_layers) + ")");
  return sizes;
}

std::vector<ActivationConfig> read_activations(const json& layer, std::size_t num_layers, const std::string& prefix)
{
  const json& value = member_or_null(layer, "activation");
  // A value that is not an array is parsed once and copied to every layer. A missing key arrives
  // as null and is left to parse_activation_config to judge.
  if (!value.is_array())
    return std::vector<ActivationConfig>(num_layers, parse_activation_config(value));
  std::vector<ActivationConfig> configs;
  configs.reserve(value.size());
  for (const json& entry : value)
    configs.push_back(parse_activation_config(entry));
  if (configs.size() != num_layers)
    throw std::runtime_error(prefix + "activation array size (" + std::to_string(configs.size()) +
                             ") must match dilations size (" + std::to_string(num_layers) + ")");
  return configs;
}

// Fills two parallel lists, the gating mode and the second activation, with one entry per layer.
// Whatever the vectors held before is dropped.
void read_gating(const json& layer, std::size_t num_layers, const std::string& prefix, std::vector<GatingMode>& modes,
                 std::vector<ActivationConfig>& secondaries)
{
  modes.clear();
  secondaries.clear();
  const bool has_secondary = layer.contains("secondary_activation");
  const json& secondary = member_or_null(layer, "secondary_activation");

  // When "gating_mode" is present, the older "gated" flag is not looked at.
  if (layer.contains("gating_mode")) {
    const json& gating = layer.at("gating_mode");
    if (gating.is_array()) {
      for (std::size_t k = 0; k < gating.size(); ++k) {
        const GatingMode mode = parse_gating_mode(gating[k].get<std::string>());
        modes.push_back(mode);
        if (mode == GatingMode::NONE) {
          secondaries.push_back(sigmoid_config()); // placeholder, never read
        } else if (secondary.is_array()) {
          // The size must be tested before secondary[k], because indexing a const JSON array past
          // its end is undefined. With modes none, gated and a single secondary, k = 1 needs two
          // entries and throws here.
          if (secondary.size() < k + 1)
            throw std::runtime_error(prefix + "secondary_activation array size must be at least " +
                                     std::to_string(k + 1));
          secondaries.push_back(parse_activation_config(secondary[k]));
        } else if (has_secondary) {
          // One secondary that is not an array serves every gated or blended layer; it is parsed
          // again for each of them.
          secondaries.push_back(parse_activation_config(secondary));
        } else {
          secondaries.push_back(sigmoid_config());
        }
      }
      if (modes.size() != num_layers)
        throw std::runtime_error(prefix + "gating_mode array size (" + std::to_string(modes.size()) +
                                 ") must match dilations size (" + std::to_string(num_layers) + ")");
      // Catches lengths the loop lets through: a list that is too long, or a short one whose
      // missing entries belong to ungated layers. Modes gated, none with one secondary pass the
      // loop but fail here.
      if (secondary.is_array() && secondary.size() != num_layers)
        throw std::runtime_error(prefix + "secondary_activation array size (" + std::to_string(secondary.size()) +
                                 ") must match dilations size (" + std::to_string(num_layers) + ")");
      return;
    }
    // A single mode applies to all layers. Its secondary is then parsed as one activation, and
    // under mode none it is ignored without being parsed.
    const GatingMode mode = parse_gating_mode(gating.get<std::string>());
    ActivationConfig second = sigmoid_config();
    if (mode != GatingMode::NONE && has_secondary)
      second = parse_activation_config(secondary);
    modes.assign(num_layers, mode);
    secondaries.assign(num_layers, second);
    return;
  }

  // The older files say only whether every layer is gated, always with a sigmoid gate.
  const bool gated = layer.contains("gated") && layer.at("gated").get<bool>();
  modes.assign(num_layers, gated ? GatingMode::GATED : GatingMode::NONE);
  secondaries.assign(num_layers, sigmoid_config());
}

std::vector<int> read_dilations(const json& layer, const std::string& prefix)
{
  const json& value = member_or_null(layer, "dilations");
  // The conversion is called only for the error it raises; the elements are read one by one below,
  // so that a bad one is reported with its index.
  if (!value.is_array())
    (void)value.get<std::vector<int>>(); // type error 302 naming the type
  std::vector<int> dilations;
  dilations.reserve(value.size());
  for (std::size_t k = 0; k < value.size(); ++k) {
    const std::string what = prefix + "dilations[" + std::to_string(k) + "]";
    dilations.push_back(json_to_int(value[k], what));
    require_positive(dilations.back(), what);
  }
  return dilations;
}

// Reads one entry of "layers" and adds its look-back to receptive_field, which the caller carries
// from array to array. The first int_value call throws for a layer that is not an object, so the
// helpers further down can rely on having one.
LayerArrayParams read_layer_array(const json& layer, std::size_t index, std::int64_t& receptive_field)
{
  const std::string prefix = array_prefix(index);

  const int groups_input = int_value(layer, "groups_input", 1, prefix);
  require_positive(groups_input, prefix + "groups_input");
  const int groups_input_mixin = int_value(layer, "groups_input_mixin", 1, prefix);
  require_positive(groups_input_mixin, prefix + "groups_input_mixin");
  const int channels = json_to_int(member_or_null(layer, "channels"), prefix + "channels");
  require_width(channels, prefix + "channels");
  const int bottleneck = int_value(layer, "bottleneck", channels, prefix);
  require_width(bottleneck, prefix + "bottleneck");
  const Layer1x1Params layer1x1 = read_layer1x1(layer, prefix);
  const int input_size = json_to_int(member_or_null(layer, "input_size"), prefix + "input_size");
  require_width(input_size, prefix + "input_size");
  const int condition_size = json_to_int(member_or_null(layer, "condition_size"), prefix + "condition_size");
  require_width(condition_size, prefix + "condition_size");

  const ArrayHead head = read_array_head(layer, prefix);

  // The layer count is taken before the type of "dilations" is checked: a plain number counts as 1
  // and null as 0. read_dilations refuses both later, after the per-layer lists have been compared
  // with this count.
  const std::size_t num_layers = layer.contains("dilations") ? layer.at("dilations").size() : 0;
  std::vector<int> kernel_sizes = read_kernel_sizes(layer, num_layers, prefix);
  std::vector<ActivationConfig> activations = read_activations(layer, num_layers, prefix);
  std::vector<GatingMode> gating_modes;
  std::vector<ActivationConfig> secondaries;
  read_gating(layer, num_layers, prefix, gating_modes, secondaries);

  const Head1x1Params head1x1 = read_head1x1(layer, channels, prefix);

  // The order is a contract: films[f] belongs to kFilmKeys[f], index 6 is tested by number below,
  // and the eight are passed on by position at the end. A reordered key would attach its
  // parameters to another place in the layer.
  static const char* const kFilmKeys[8] = {"conv_pre_film",         "conv_post_film",      "input_mixin_pre_film",
                                           "input_mixin_post_film", "activation_pre_film", "activation_post_film",
                                           "layer1x1_post_film",    "head1x1_post_film"};
  FiLMParams films[8];
  for (int f = 0; f < 8; ++f) {
    films[f] = parse_film_params(layer, kFilmKeys[f]);
    if (films[f].active)
      require_positive(films[f].groups, prefix + kFilmKeys[f] + ".groups");
  }
  // Index 6 is layer1x1_post_film, which needs the output of an active layer1x1 to work on.
  if (films[6].active && !layer1x1.active)
    throw std::runtime_error(prefix + "layer1x1_post_film cannot be active when layer1x1.active is false");

  std::vector<int> dilations = read_dilations(layer, prefix);

  // Look-backs of stacked layers add up: kernel size 3 with dilations 1, 2, 4 gives 2 + 4 + 8 = 14
  // frames. This must run before the vectors are moved into the result below.
  for (std::size_t k = 0; k < dilations.size() && k < kernel_sizes.size(); ++k)
    add_lookback(receptive_field, kernel_sizes[k], dilations[k],
                 prefix + "kernel size " + std::to_string(kernel_sizes[k]) + " with dilations[" + std::to_string(k) +
                     "] = " + std::to_string(dilations[k]));
  add_lookback(receptive_field, head.kernel_size, head.dilation,
               prefix + "head kernel size " + std::to_string(head.kernel_size) + " with head_dilation " +
                   std::to_string(head.dilation));

  // The arguments are matched by position only. Many neighbours are plain ints, so swapping two of
  // them, such as channels and bottleneck, would still compile.
  return LayerArrayParams(input_size, condition_size, head.size, head.dilation, head.kernel_size, channels, bottleneck,
                          std::move(kernel_sizes), std::move(dilations), std::move(activations),
                          std::move(gating_modes), head.bias, groups_input, groups_input_mixin, layer1x1, head1x1,
                          std::move(secondaries), films[0], films[1], films[2], films[3], films[4], films[5], films[6],
                          films[7]);
}

std::string size_text(std::size_t n) { return std::to_string(n); }

} // namespace

int json_to_int(const nlohmann::json& value, const std::string& what)
{
  // An empty result becomes an error with the caller's field name and the raw JSON text; an
  // exception thrown by read_json_int itself passes through.
  const std::optional<int> result = read_json_int(value);
  if (!result)
    throw std::runtime_error(what + " is out of range: " + describe(value));
  return *result;
}

LayerArrayParams::LayerArrayParams(
    int input_size_, int condition_size_, int head_size_, int head_dilation_, int head_kernel_size_, int channels_,
    int bottleneck_, std::vector<int> kernel_sizes_, std::vector<int> dilations_,
    std::vector<ActivationConfig> activation_configs_, std::vector<GatingMode> gating_modes_, bool head_bias_,
    int groups_input_, int groups_input_mixin_, Layer1x1Params layer1x1_, Head1x1Params head1x1_,
    std::vector<ActivationConfig> secondary_activation_configs_, FiLMParams conv_pre_film_, FiLMParams conv_post_film_,
    FiLMParams input_mixin_pre_film_, FiLMParams input_mixin_post_film_, FiLMParams activation_pre_film_,
    FiLMParams activation_post_film_, FiLMParams layer1x1_post_film_, FiLMParams head1x1_post_film_)
    : input_size(input_size_)
    , condition_size(condition_size_)
    , head_size(head_size_)
    , head_dilation(head_dilation_)
    , head_kernel_size(head_kernel_size_)
    , channels(channels_)
    , bottleneck(bottleneck_)
    , kernel_sizes(std::move(kernel_sizes_))
    , dilations(std::move(dilations_))
    , activation_configs(std::move(activation_configs_))
    , gating_modes(std::move(gating_modes_))
    , head_bias(head_bias_)
    , groups_input(groups_input_)
    , groups_input_mixin(groups_input_mixin_)
    , layer1x1(layer1x1_)
    , head1x1(head1x1_)
    , secondary_activation_configs(std::move(secondary_activation_configs_))
    , conv_pre_film(conv_pre_film_)
    , conv_post_film(conv_post_film_)
    , input_mixin_pre_film(input_mixin_pre_film_)
    , input_mixin_post_film(input_mixin_post_film_)
    , activation_pre_film(activation_pre_film_)
    , activation_post_film(activation_post_film_)
    , layer1x1_post_film(layer1x1_post_film_)
    , head1x1_post_film(head1x1_post_film_)
{
  // The checks read the members, not the parameters with a trailing underscore, because the
  // vectors have already been moved out of those. They throw std::invalid_argument, unlike the
  // std::runtime_error of the JSON readers.
  if (head_kernel_size < 1)
    throw std::invalid_argument("LayerArrayParams: head_kernel_size must be >= 1");
  // An array without layers stops here. The comparisons below would accept it, since all the lists
  // would have the same length of 0.
  if (kernel_sizes.empty())
    throw std::invalid_argument("LayerArrayParams: kernel_sizes must not be empty");
  const std::size_t d = dilations.size();
  // Four lists are compared with the number of dilations, so that one layer index is valid in all
  // of them.
  const auto check = [d](std::size_t n, const char* name) {
    if (n != d)
      throw std::invalid_argument("LayerArrayParams: dilations size (" + size_text(d) + ") must match " + name +
                                  " size (" + size_text(n) + ")");
  };
  check(kernel_sizes.size(), "kernel_sizes");
  check(activation_configs.size(), "activation_configs");
  check(gating_modes.size(), "gating_modes");
  check(secondary_activation_configs.size(), "secondary_activation_configs");
}

std::unique_ptr<qor::DSP> WaveNetConfig::CreateModel(std::vector<float> weights, double expected_sample_rate)
{
  // The head and the condition model are moved out, so a configuration can build one model only: a
  // second call would pass a null condition model and a head with moved-from contents.
  return std::make_unique<WaveNet>(in_channels, layer_arrays, head_scale, with_head, std::move(head),
                                   std::move(weights), std::move(condition_dsp), expected_sample_rate);
}

std::unique_ptr<qor::ModelConfig> create_wavenet_config(const nlohmann::json& config, double expected_sample_rate)
{
  // The specialised implementations are chosen here, before the general reader, in this order:
  //   1. slimmable layers (has_slimmable_layers) -> the slimmable WaveNet's configuration;
  //   2. the fixed A2 shape (matches_a2_shape)   -> the fast WaveNet's configuration.
  if (has_slimmable_layers(config))
    return std::make_unique<qor::slimmable_wavenet::SlimmableWavenetConfig>(config, expected_sample_rate);
  if (a2_fast::matches_a2_shape(config))
    return a2_fast::create_a2_fast_config(config);
  auto result = std::make_unique<WaveNetConfig>();
  read_wavenet_config(*result, config, expected_sample_rate);
  return result;
}

// Answers false for a config or entry of the wrong shape rather than throwing, which leaves the
// complaint to the reader that is chosen afterwards.
bool has_slimmable_layers(const nlohmann::json& config)
{
  if (!config.is_object())
    return false;
  const auto layers = config.find("layers");
  if (layers == config.end() || !layers->is_array())
    return false;
  for (const json& entry : *layers) {
    if (!entry.is_object())
      continue;
    const auto slimmable = entry.find("slimmable");
    if (slimmable == entry.end() || !slimmable->is_object())
      continue;
    const std::string method = slimmable->value("method", std::string());
    // The first match ends the search, so later entries are not examined here, not even for an
    // unsupported method.
    if (method == "slice_channels_uniform")
      return true;
    // A missing or empty method counts as not slimmable. Any other name throws, as falling through
    // to the general reader would silently ignore the request.
    if (!method.empty())
      throw std::runtime_error("SlimmableWavenet: unsupported slimmable method '" + method + "'");
  }
  return false;
}

GatingMode parse_gating_mode(const std::string& text)
{
  // The match is exact and case-sensitive: "Gated" is refused.
  if (text == "none")
    return GatingMode::NONE;
  if (text == "gated")
    return GatingMode::GATED;
  if (text == "blended")
    return GatingMode::BLENDED;
  throw std::runtime_error("Invalid gating_mode: " + text);
}

FiLMParams parse_film_params(const nlohmann::json& layer_array, const std::string& key)
{
  FiLMParams params; // inactive, no shift, 1 group
  if (!layer_array.is_object())
    (void)layer_array.value(key, false); // type error 306 naming the parent's type
  const auto it = layer_array.find(key);
  // Absent and false both mean inactive. An object is active unless it says otherwise, so an empty
  // one gives active, shift and 1 group, which differs from the struct's inactive default. The
  // group range is left to the caller.
  if (it == layer_array.end() || (it->is_boolean() && !it->get<bool>()))
    return params;
  // Anything but an object (null, true, a number) raises type error 306 here.
  params.active = bool_value(*it, "active", true);
  params.shift = bool_value(*it, "shift", true);
  params.groups = int_value(*it, "groups", 1, key + ".");
  return params;
}

void read_wavenet_config(WaveNetConfig& config_out, const nlohmann::json& config, double expected_sample_rate)
{
  // 1. The condition model, checked against this model's rate (two unknown rates of -1 match).
  std::unique_ptr<qor::DSP> condition_dsp;
  if (has_non_null(config, "condition_dsp")) {
    condition_dsp = qor::load_model_json(config.at("condition_dsp"));
    const double condition_rate = condition_dsp->ExpectedSampleRate();
    // Equality is exact, and an unknown rate is no wildcard: -1 against 48000 is refused.
    if (!(condition_rate == expected_sample_rate))
      throw std::runtime_error("Condition DSP expected sample rate (" + format_rate(condition_rate) +
                               ") doesn't match WaveNet expected sample rate (" + format_rate(expected_sample_rate) +
                               ")!\n");
  }

  // 2. The layer arrays, read through const references: the caller's JSON is never touched.
  if (!config.is_object() || !config.contains("layers"))
    throw std::runtime_error("WaveNet config: missing required key 'layers'");
  const json& layers = config.at("layers");
  std::vector<LayerArrayParams> layer_arrays;
  std::int64_t receptive_field = 0;
  // A null "layers" has size 0, as an empty list does, so both pass the loop and are refused by
  // the check for at least one array further down.
  const std::size_t count = layers.size();
  for (std::size_t i = 0; i < count; ++i) {
    const json& layer = layers[i]; // type error 305 when "layers" is not an array
    layer_arrays.push_back(read_layer_array(layer, i, receptive_field));
  }

  // 3. Scale, input channels and the post-stack head.
  const bool with_head = has_non_null(config, "head");
  if (!config.contains("head_scale"))
    throw std::runtime_error("WaveNet config: missing required key 'head_scale'");
  const double head_scale = config.at("head_scale").get<double>();
  // The range is tested as a double, before the cast to float at the end, because converting a
  // value beyond float's range is undefined. Thus 1e39 is refused, and the negated form refuses
  // NaN as well.
  if (!(head_scale >= -3.4e38 && head_scale <= 3.4e38))
    throw std::runtime_error("WaveNet config: head_scale is out of range: " + describe(config.at("head_scale")));
  const int in_channels = int_value(config, "in_channels", 1, "WaveNet config: ");
  require_width(in_channels, "WaveNet config: in_channels");
  // Must come before the head is read, which calls back() on this vector; that is undefined when
  // it is empty.
  if (layer_arrays.empty())
    throw std::runtime_error("WaveNet config requires at least one layer array");

  std::optional<HeadParams> head;
  if (with_head) {
    const json& h = config.at("head");
    const int last_head_size = layer_arrays.back().head_size;
    // The head's input width is always taken from the last array. A width given in the file is
    // only compared with it, and may be left out or null.
    if (has_non_null(h, "in_channels")) {
      const int given = json_to_int(h.at("in_channels"), "WaveNet config: head.in_channels");
      if (given != last_head_size)
        throw std::runtime_error("WaveNet config: head.in_channels (" + std::to_string(given) +
                                 ") must equal last layer's head_size (" + std::to_string(last_head_size) + ")");
    }
    HeadParams params;
    params.in_channels = last_head_size;
    params.channels = json_to_int(h.at("channels"), "WaveNet config: head.channels");
    params.out_channels = json_to_int(h.at("out_channels"), "WaveNet config: head.out_channels");
    const json& kernels = h.at("kernel_sizes");
    if (!kernels.is_array())
      (void)kernels.get<std::vector<int>>(); // type error 302 naming the type
    for (std::size_t k = 0; k < kernels.size(); ++k)
      params.kernel_sizes.push_back(
          json_to_int(kernels[k], "WaveNet config: head.kernel_sizes[" + std::to_string(k) + "]"));
    params.activation = parse_activation_config(h.at("activation"));
    if (params.kernel_sizes.empty())
      throw std::runtime_error("WaveNet config: head.kernel_sizes must be non-empty");
    require_width(params.out_channels, "WaveNet config: head.out_channels");
    // With a single kernel size the range of channels is not checked, though the key must still be
    // there: channels 0 passes with one entry and is refused with two.
    if (params.kernel_sizes.size() > 1)
      require_width(params.channels, "WaveNet config: head.channels");
    // Kernel sizes below 1 are the head's own check when the model is built; only the look-back
    // total is bounded here.
    for (const int k : params.kernel_sizes)
      if (k > 1)
        add_lookback(receptive_field, k, 1, "WaveNet config: head.kernel_sizes entry " + std::to_string(k));
    head = std::move(params);
  }

  // The output is written only after the last check, so an exception leaves config_out as it was,
  // and a condition model already loaded is released by its local owner.
  config_out.in_channels = in_channels;
  config_out.layer_arrays = std::move(layer_arrays);
  config_out.head_scale = static_cast<float>(head_scale);
  config_out.with_head = with_head;
  config_out.head = std::move(head);
  config_out.condition_dsp = std::move(condition_dsp);
}

namespace {
// Constructed during static initialisation, tying the name to the factory; nothing else here
// refers to it. The order between source files is unspecified, so another static initialiser must
// not count on the name being registered.
const qor::ArchitectureRegistration kWaveNetRegistration("WaveNet", create_wavenet_config);
} // namespace

} // namespace qor::wavenet
