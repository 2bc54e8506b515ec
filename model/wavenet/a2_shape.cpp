/*
 * Decides whether a JSON model configuration has the one fixed shape that the fast model is
 * compiled for, and if so hands back a configuration object that builds that model. The check
 * descends from the top-level object to its single layer array and from there to the kernel,
 * dilation, activation and head settings, and stops at the first mismatch. A mismatch gives false,
 * while a member of an unusable type can raise an exception instead. The channel count is the one
 * value carried out of the check, and it later selects the template instance that consumes the
 * weights.
 */
#include "model/wavenet/a2_shape.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "model/wavenet/a2_fast_model.h"
#include "model/wavenet/wavenet_config.h"

namespace qor::wavenet::a2_fast {

namespace {

using nlohmann::json;

// The member under key, or null when the object has no such member. Never inserts.
const json* find_member(const json& object, const char* key)
{
  if (!object.is_object())
    return nullptr;
  // The returned pointer refers into object, so it is valid only while that JSON value lives and
  // is not modified.
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// An integer member read as the general reader reads it, so a number outside int fails with its
// message instead of an undefined cast; fallback when absent. Like value(), a non-object raises
// the library's type error 306.
int int_member(const json& object, const char* key, int fallback)
{
  if (!object.is_object())
    return object.value(key, fallback);
  const json* value = find_member(object, key);
  return value == nullptr ? fallback : json_to_int(*value, key);
}

bool absent_or_null(const json& object, const char* key)
{
  // A non-object also counts as absent, because find_member gives null for it.
  const json* value = find_member(object, key);
  return value == nullptr || value->is_null();
}

// An array of exactly 23 integer-typed entries equal to the table. A floating entry (6.0) fails:
// such a file is built by the general WaveNet, which reads the same weights.
bool matches_int_table(const json& object, const char* key, const std::array<int, kA2LayerCount>& table)
{
  const json* value = find_member(object, key);
  if (value == nullptr || !value->is_array() || value->size() != std::size_t(kA2LayerCount))
    return false;
  for (int l = 0; l < kA2LayerCount; ++l) {
    const json& entry = (*value)[std::size_t(l)];
    if (!entry.is_number_integer())
      return false;
    // Compared in the entry's own 64-bit type, since narrowing to int first could create a false
    // match: 4294967302 is 2^32 + 6 and would typically become 6.
    if (entry.is_number_unsigned() ? entry.get<std::uint64_t>() != std::uint64_t(table[l])
                                   : entry.get<std::int64_t>() != std::int64_t(table[l]))
      return false;
  }
  return true;
}

// Every entry an object {"type": "LeakyReLU", "negative_slope": ~0.01}; the fast model hard-codes
// the slope, so a slope further than 1e-7 from it (or absent: the default here is 0) fails.
bool matches_activations(const json& layer)
{
  const json* value = find_member(layer, "activation");
  if (value == nullptr || !value->is_array() || value->size() != std::size_t(kA2LayerCount))
    return false;
  for (const json& entry : *value) {
    if (!entry.is_object())
      return false;
    if (entry.value("type", std::string()) != "LeakyReLU")
      return false;
    const float slope = entry.value("negative_slope", 0.0f);
    // Written as a negated <= so that a NaN slope fails too. A slope of 0.0100002 is about 2e-7
    // away and is rejected.
    if (!(std::fabs(slope - 0.01f) <= 1e-7f))
      return false;
  }
  return true;
}

bool matches_head(const json& layer)
{
  const json* head = find_member(layer, "head");
  if (head == nullptr || !head->is_object())
    return false;
  if (int_member(*head, "out_channels", 0) != 1)
    return false;
  if (int_member(*head, "kernel_size", 0) != kA2HeadKernelSize)
    return false;
  // An absent dilation is accepted as 1, the spacing at which the fast head reads its taps.
  const json* dilation = find_member(*head, "head_dilation");
  if (dilation != nullptr && json_to_int(*dilation, "head_dilation") != 1)
    return false;
  const json* bias = find_member(*head, "bias");
  // The bias must be present and true because the weight stream always carries a head bias value.
  // A value that is not a boolean raises the library's type error.
  return bias != nullptr && bias->get<bool>();
}

bool matches_layer_array(const json& layer, int& channels)
{
  // value() on a layer that is not an object raises type error 306, as the general reader would.
  if (int_member(layer, "input_size", 0) != 1)
    return false;
  const json* condition_size = find_member(layer, "condition_size");
  if (condition_size == nullptr || json_to_int(*condition_size, "condition_size") != 1)
    return false;
  const json* channels_value = find_member(layer, "channels");
  const int c = channels_value == nullptr ? 0 : json_to_int(*channels_value, "channels");
  // Channels and bottleneck must agree because the layer weights are square C x C matrices. If
  // both are absent they compare equal as 0, and the test for 3 or 8 then rejects them.
  if (c != int_member(layer, "bottleneck", 0) || (c != 3 && c != 8))
    return false;
  if (!matches_int_table(layer, "kernel_sizes", kA2KernelSizes) || !matches_int_table(layer, "dilations", kA2Dilations))
    return false;
  if (!matches_activations(layer))
    return false;

  if (!absent_or_null(layer, "gating_mode")) {
    const json& gating = layer.at("gating_mode");
    // The size test is needed besides the content test, which an empty array would pass.
    if (gating.size() != std::size_t(kA2LayerCount) || !is_all_none_array(gating))
      return false;
  }
  const json* gated = find_member(layer, "gated");
  if (gated != nullptr && gated->is_boolean() && gated->get<bool>())
    return false;
  if (!absent_or_null(layer, "secondary_activation")) {
    const json& secondary = layer.at("secondary_activation");
    if (secondary.size() != std::size_t(kA2LayerCount) || !is_all_null_array(secondary))
      return false;
  }

  // The fast kernel adds the activations straight into the head sums, so an active head1x1 has no
  // place in it.
  const json* head1x1 = find_member(layer, "head1x1");
  if (head1x1 != nullptr && head1x1->is_object() && head1x1->value("active", false))
    return false;
  const json* layer1x1 = find_member(layer, "layer1x1");
  // Unlike head1x1, this one must be present and active: the weight stream holds its C x C matrix
  // and bias for each layer, and a full matrix means one group.
  if (layer1x1 == nullptr || !layer1x1->is_object() || !layer1x1->value("active", false) ||
      int_member(*layer1x1, "groups", 1) != 1)
    return false;
  if (!matches_head(layer))
    return false;

  static const char* const kFilmKeys[] = {"conv_pre_film",         "conv_post_film",      "input_mixin_pre_film",
                                          "input_mixin_post_film", "activation_pre_film", "activation_post_film",
                                          "layer1x1_post_film",    "head1x1_post_film"};
  for (const char* key : kFilmKeys)
    if (!is_film_inactive(layer, key))
      return false;

  if (int_member(layer, "groups_input", 1) != 1 || int_member(layer, "groups_input_mixin", 1) != 1)
    return false;
  // Any value other than null rejects here, even false.
  if (!absent_or_null(layer, "slimmable"))
    return false;
  // Assigned only after every test has passed, so a mismatch leaves the caller's value alone.
  channels = c;
  return true;
}

// The fast model's configuration: only the channel count varies.
struct A2FastConfig : public qor::ModelConfig {
  explicit A2FastConfig(int channels_)
      : channels(channels_)
  {
  }

  // Turns the runtime channel count into a compile-time one. The model's constructor throws if the
  // number of weights does not fit that count.
  std::unique_ptr<qor::DSP> CreateModel(std::vector<float> weights, double expected_sample_rate) override
  {
    if (channels == 3)
      return std::make_unique<A2FastModel<3>>(std::move(weights), expected_sample_rate);
    if (channels == 8)
      return std::make_unique<A2FastModel<8>>(std::move(weights), expected_sample_rate);
    throw std::runtime_error("A2FastConfig: unsupported channel count " + std::to_string(channels));
  }

  int channels;
};

} // namespace

// True for an empty array, so a caller that needs one entry per layer must check the size itself.
bool is_all_none_array(const json& value)
{
  if (!value.is_array())
    return false;
  for (const json& entry : value)
    if (!entry.is_string() || entry.get_ref<const std::string&>() != "none")
      return false;
  return true;
}

bool is_all_null_array(const json& value)
{
  if (!value.is_array())
    return false;
  for (const json& entry : value)
    if (!entry.is_null())
      return false;
  return true;
}

// An object without "active" counts as inactive, while a number, string or array counts as active.
bool is_film_inactive(const json& layer_array, const std::string& key)
{
  const json* value = find_member(layer_array, key.c_str());
  if (value == nullptr || value->is_null())
    return true;
  if (value->is_boolean())
    return !value->get<bool>();
  if (value->is_object())
    return !value->value("active", false);
  return false;
}

bool matches_a2_shape(const json& config, int* channels)
{
  const json* layers = find_member(config, "layers");
  if (layers == nullptr || !layers->is_array() || layers->size() != 1)
    return false;
  if (!absent_or_null(config, "head") || !absent_or_null(config, "condition_dsp"))
    return false;
  // Only the type is checked, because the fast model takes its scale from the last value of the
  // weight stream.
  const json* head_scale = find_member(config, "head_scale");
  if (head_scale == nullptr || !head_scale->is_number())
    return false;
  if (int_member(config, "in_channels", 1) != 1)
    return false;
  int c = 0;
  if (!matches_layer_array((*layers)[0], c))
    return false;
  // channels may be null when only the yes or no answer is wanted; it is written only on a match.
  if (channels != nullptr)
    *channels = c;
  return true;
}

// Repeats the whole match, so the configuration it returns always holds 3 or 8 channels.
std::unique_ptr<qor::ModelConfig> create_a2_fast_config(const json& config)
{
  int channels = 0;
  if (!matches_a2_shape(config, &channels))
    throw std::runtime_error("create_a2_fast_config: config does not match A2 shape");
  return std::make_unique<A2FastConfig>(channels);
}

} // namespace qor::wavenet::a2_fast
