/*
 * Checks how WaveNet JSON becomes a WaveNetConfig: defaults, accepted value forms, older keys, and
 * the messages and exception types for bad input. Most tests start from one small valid config,
 * change a few keys and run it through the general reader, either to inspect the parsed result or
 * to compare the error text. Others go through the architecture registry to build a model from a
 * weight list, or call the FiLM parser, the slimmable check and the LayerArrayParams constructor
 * directly. Message texts are compared exactly where the wording is the project's own, so
 * rewording one means changing its case here.
 */
#include "model/wavenet/wavenet_config.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/registry.h"

namespace {

using nlohmann::json;
using qor::activations::ActivationConfig;
using qor::activations::ActivationType;
using qor::wavenet::GatingMode;
using qor::wavenet::WaveNetConfig;
using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The smallest complete config: one array of one layer, 23 weights.
json small_config()
{
  // Parsed anew on each call, so a test can edit its copy without affecting another. A key added
  // or removed here shifts the starting point of nearly every case below, as well as the weight
  // count of 23.
  return json::parse(R"({
    "head_scale": 1,
    "layers": [{"input_size": 1, "condition_size": 1, "channels": 2, "head_size": 1, "head_bias": false,
                "dilations": [1], "kernel_size": 2, "activation": "Tanh"}]
  })");
}

// Lets exceptions through, for tests that check their type. The default rate of -1 is passed on as
// it is, and the condition model test shows that it is not treated as matching any other rate.
WaveNetConfig read(const json& config, double rate = -1.0)
{
  WaveNetConfig out;
  qor::wavenet::read_wavenet_config(out, config, rate);
  return out;
}

// The message of whatever the general reader throws, or "" when it succeeds.
std::string error_of(const json& config, double rate = -1.0)
{
  // Keeps the text but drops the exception's type, which ErrorTypesAreTheDocumentedOnes checks
  // separately. A bad config that is accepted by mistake gives "", which matches none of the
  // expected messages, whole or partial.
  try {
    WaveNetConfig out;
    qor::wavenet::read_wavenet_config(out, config, rate);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Wraps a config as a complete model document, the form a condition model takes inside another
// config. The number of weights must be exactly what the config needs, or building the nested
// model fails; their values do not matter here, so they are zero.
json nested_model(const json& config, std::size_t num_weights, double sample_rate)
{
  return json{{"version", "0.7.0"},
              {"architecture", "WaveNet"},
              {"config", config},
              {"weights", std::vector<float>(num_weights, 0.0f)},
              {"sample_rate", sample_rate}};
}

TEST(WaveNetConfig, SmallConfigReadsEveryDefault)
{
  const json config = small_config();
  const json before = config;
  WaveNetConfig c = read(config);
  EXPECT_EQ(config, before) << "the reader must not alter the caller's JSON";

  EXPECT_EQ(c.in_channels, 1);
  EXPECT_FLOAT_EQ(c.head_scale, 1.0f);
  EXPECT_FALSE(c.with_head);
  EXPECT_FALSE(c.head.has_value());
  EXPECT_EQ(c.condition_dsp, nullptr);
  ASSERT_EQ(c.layer_arrays.size(), 1u);
  const auto& a = c.layer_arrays[0];
  EXPECT_EQ(a.input_size, 1);
  EXPECT_EQ(a.condition_size, 1);
  EXPECT_EQ(a.channels, 2);
  // With no bottleneck key, the value follows channels.
  EXPECT_EQ(a.bottleneck, 2);
  EXPECT_EQ(a.head_size, 1);
  EXPECT_EQ(a.head_kernel_size, 1);
  EXPECT_EQ(a.head_dilation, 1);
  EXPECT_FALSE(a.head_bias);
  EXPECT_EQ(a.kernel_sizes, std::vector<int>{2});
  EXPECT_EQ(a.dilations, std::vector<int>{1});
  EXPECT_EQ(a.activation_configs[0].type, ActivationType::Tanh);
  EXPECT_EQ(a.gating_modes, std::vector<GatingMode>{GatingMode::NONE});
  EXPECT_EQ(a.groups_input, 1);
  EXPECT_EQ(a.groups_input_mixin, 1);
  EXPECT_TRUE(a.layer1x1.active);
  EXPECT_EQ(a.layer1x1.groups, 1);
  EXPECT_FALSE(a.head1x1.active);
  // Filled in even though head1x1 is inactive, so the field holds a usable width in both states.
  EXPECT_EQ(a.head1x1.out_channels, 2);
  for (const auto* film :
       {&a.conv_pre_film, &a.conv_post_film, &a.input_mixin_pre_film, &a.input_mixin_post_film, &a.activation_pre_film,
        &a.activation_post_film, &a.layer1x1_post_film, &a.head1x1_post_film})
    EXPECT_FALSE(film->active);
}

// input rechannel 2, conv 8 + 2 biases, input mixin 2, layer1x1 4 + 2 biases, head rechannel 2,
// then the head scale.
TEST(WaveNetConfig, SmallConfigBuildsFromExactly23Weights)
{
  const auto registered = qor::ArchitectureRegistry::Instance().Names();
  EXPECT_NE(std::find(registered.begin(), registered.end(), "WaveNet"), registered.end());

  // Goes through the registry by name, as opposed to calling the reader directly, so it covers the
  // registration as well as the weight count.
  auto make = [](std::size_t n) {
    auto config = qor::ArchitectureRegistry::Instance().CreateConfig("WaveNet", small_config(), 48000.0);
    return config->CreateModel(std::vector<float>(n, 0.5f), 48000.0);
  };
  // The count follows from the sizes: the input rechannel is 1 x 2 = 2, the convolution 2 x 2 x
  // kernel 2 = 8 plus 2 biases, the mixin 1 x 2 = 2, layer1x1 2 x 2 = 4 plus 2 biases, and the
  // head rechannel 2 x 1 = 2 with no bias because head_bias is false. With the head scale that
  // makes 23.
  auto model = make(23);
  EXPECT_EQ(model->InChannels(), 1);
  EXPECT_EQ(model->OutChannels(), 1);
  EXPECT_DOUBLE_EQ(model->ExpectedSampleRate(), 48000.0);
  // One weight too few and one too many fail with different texts: the short list names just the
  // provided count, the long one also names how many were assigned.
  EXPECT_THAT([&] { make(22); }, ThrowsMessage<std::runtime_error>(
                                     StrEq("Weight mismatch: provided 22 weights, but the model expects more.")));
  EXPECT_THAT([&] { make(24); },
              ThrowsMessage<std::runtime_error>(StrEq("Weight mismatch: assigned 23 weights, but 24 were provided.")));
}

// One bad configuration: an edit to the small config and the error it must cause. Partial matching
// is for errors raised by the JSON library, whose text carries a prefix with its own error id.
struct ErrorCase {
  const char* name;
  std::function<void(json&)> mutate;
  std::string message; // exact, or a substring when `partial`
  bool partial = false;
};

// Returns a reference into the config, so edits made through it change the config under test. It
// must not be used once "layers" has been replaced or erased.
json& layer0(json& c) { return c["layers"][0]; }

TEST(WaveNetConfig, BadConfigurationsFailWithTheirMessages)
{
  // Each entry edits a valid config so that one particular check fires. Where several checks could
  // fire, the expected text fixes which comes first. The channel count 4294967298 is 2^32 + 2: cut
  // to 32 bits it would pass as 2, so the range check has to look at the wide value.
  const std::vector<ErrorCase> cases = {
      {"empty layers", [](json& c) { c["layers"] = json::array(); },
       "WaveNet config requires at least one layer array"},
      {"null layers", [](json& c) { c["layers"] = nullptr; }, "WaveNet config requires at least one layer array"},
      {"missing layers", [](json& c) { c.erase("layers"); }, "WaveNet config: missing required key 'layers'"},
      {"layers as object",
       [](json& c) {
         // The right-hand side copies the layer before the assignment replaces the array, so the
         // new object holds a valid layer and the failure comes from its being an object.
         c["layers"] = json{{"a", layer0(c)}};
       },
       "cannot use operator[] with a numeric argument with object", true},
      {"missing head_scale", [](json& c) { c.erase("head_scale"); },
       "WaveNet config: missing required key 'head_scale'"},
      {"both kernel keys, reported first",
       [](json& c) {
         // Two faults at once: kernel_size is still there beside kernel_sizes, and the activation
         // is gone. The expected text shows that the kernel keys are checked before the
         // activation.
         layer0(c)["kernel_sizes"] = {2};
         layer0(c).erase("activation");
       },
       "Layer array 0: only one of kernel_size (int) or kernel_sizes (array) may be provided"},
      {"no kernel key", [](json& c) { layer0(c).erase("kernel_size"); },
       "Layer array 0: either kernel_size (int) or kernel_sizes (array) must be provided"},
      {"kernel_sizes not an array",
       [](json& c) {
         // Removed first, since leaving kernel_size in place would trigger the "only one of" error
         // instead.
         layer0(c).erase("kernel_size");
         layer0(c)["kernel_sizes"] = 3;
       },
       "Layer array 0: kernel_sizes must be an array"},
      {"kernel_sizes length",
       [](json& c) {
         // Two kernel sizes against three dilations, which gives the (2) and (3) in the message.
         layer0(c).erase("kernel_size");
         layer0(c)["kernel_sizes"] = {3, 3};
         layer0(c)["dilations"] = {1, 2, 4};
       },
       "Layer array 0: kernel_sizes array size (2) must match dilations size (3)"},
      {"no dilations with a kernel size", [](json& c) { layer0(c)["dilations"] = json::array(); },
       "LayerArrayParams: kernel_sizes must not be empty"},
      {"dilations missing", [](json& c) { layer0(c).erase("dilations"); }, "type must be array, but is null", true},
      {"activation length",
       [](json& c) {
         layer0(c)["activation"] = {"Tanh", "ReLU"};
       },
       "Layer array 0: activation array size (2) must match dilations size (1)"},
      {"activation missing", [](json& c) { layer0(c).erase("activation"); },
       "Invalid activation config: expected string or object"},
      {"gating names are case-sensitive", [](json& c) { layer0(c)["gating_mode"] = "Gated"; },
       "Invalid gating_mode: Gated"},
      {"gating_mode length",
       [](json& c) {
         layer0(c)["gating_mode"] = {"none", "gated"};
       },
       "Layer array 0: gating_mode array size (2) must match dilations size (1)"},
      {"secondary too short for a gated layer",
       [](json& c) {
         // The gated layer has index 1 and needs a secondary activation at that index, so the list
         // must hold at least 2 entries. Here it has one.
         layer0(c)["dilations"] = {1, 2};
         layer0(c)["gating_mode"] = {"none", "gated"};
         layer0(c)["secondary_activation"] = {"Tanh"};
       },
       "Layer array 0: secondary_activation array size must be at least 2"},
      {"secondary length",
       [](json& c) {
         // The gated layer finds its entry at index 0, so the minimum length is met. The error
         // then comes from the comparison with the dilations, two entries against one.
         layer0(c)["gating_mode"] = {"gated"};
         layer0(c)["secondary_activation"] = {"Tanh", "Tanh"};
       },
       "Layer array 0: secondary_activation array size (2) must match dilations size (1)"},
      {"FiLM null", [](json& c) { layer0(c)["conv_pre_film"] = nullptr; }, "cannot use value() with null", true},
      {"FiLM true", [](json& c) { layer0(c)["head1x1_post_film"] = true; }, "cannot use value() with boolean", true},
      {"layer1x1 FiLM without layer1x1",
       [](json& c) {
         // An empty FiLM object counts as active, as FiLMValues shows, so it clashes with the
         // disabled layer1x1 without naming an "active" key.
         layer0(c)["layer1x1"] = {{"active", false}, {"groups", 1}};
         layer0(c)["layer1x1_post_film"] = json::object();
       },
       "Layer array 0: layer1x1_post_film cannot be active when layer1x1.active is false"},
      {"layer1x1 missing groups",
       [](json& c) {
         layer0(c)["layer1x1"] = {{"active", true}};
       },
       "Layer array 0: layer1x1 requires both 'active' and 'groups'"},
      {"layer1x1 not an object", [](json& c) { layer0(c)["layer1x1"] = 3; },
       "cannot use operator[] with a string argument with number", true},
      {"head1x1 missing out_channels",
       [](json& c) {
         layer0(c)["head1x1"] = {{"active", true}, {"groups", 1}};
       },
       "Layer array 0: head1x1 requires 'active', 'out_channels' and 'groups'"},
      {"head kernel size 0",
       [](json& c) {
         // The older head_size is dropped here, leaving the head object as the sole description of
         // the head.
         layer0(c).erase("head_size");
         layer0(c)["head"] = {{"out_channels", 1}, {"kernel_size", 0}, {"bias", false}};
       },
       "Layer array 0: head.kernel_size must be >= 1"},
      {"head not an object", [](json& c) { layer0(c)["head"] = 4; }, "Layer array 0: 'head' must be a JSON object"},
      {"head missing bias",
       [](json& c) {
         // head_size is still present, yet the missing bias is reported. A head object therefore
         // takes precedence over the older keys and is not completed from them.
         layer0(c)["head"] = {{"out_channels", 1}, {"kernel_size", 1}};
       },
       "key 'bias' not found", true},
      {"neither head nor head_size", [](json& c) { layer0(c).erase("head_size"); },
       "Layer array 0: expected 'head' object with out_channels, kernel_size, and bias, or legacy 'head_size' and "
       "'head_bias'"},
      {"channels missing", [](json& c) { layer0(c).erase("channels"); }, "type must be number, but is null", true},
      {"channels a string", [](json& c) { layer0(c)["channels"] = "2"; }, "type must be number, but is string", true},
      {"post-stack head in_channels",
       [](json& c) {
         // The post-stack head is fed by the last layer array, whose head_size is 1, so an
         // explicit in_channels of 8 cannot fit.
         c["head"] = {
             {"in_channels", 8}, {"channels", 4}, {"out_channels", 1}, {"kernel_sizes", {1}}, {"activation", "Tanh"}};
       },
       "WaveNet config: head.in_channels (8) must equal last layer's head_size (1)"},
      {"post-stack head without kernels",
       [](json& c) {
         c["head"] = {{"channels", 4}, {"out_channels", 1}, {"kernel_sizes", json::array()}, {"activation", "Tanh"}};
       },
       "WaveNet config: head.kernel_sizes must be non-empty"},
      {"post-stack head missing channels",
       [](json& c) {
         c["head"] = {{"out_channels", 1}, {"kernel_sizes", {1}}, {"activation", "Tanh"}};
       },
       "key 'channels' not found", true},
      {"second array index",
       [](json& c) {
         // The second array is an altered copy of the first, which stays valid, so the reader gets
         // past array 0. This message carries no array index; the next case shows one that does.
         json second = layer0(c);
         second["gating_mode"] = "sometimes";
         c["layers"].push_back(second);
       },
       "Invalid gating_mode: sometimes"},
      {"second array prefix",
       [](json& c) {
         json second = layer0(c);
         second.erase("kernel_size");
         c["layers"].push_back(second);
       },
       "Layer array 1: either kernel_size (int) or kernel_sizes (array) must be provided"},

      // Sizes from the file are checked before anything is sized from them.
      {"channels 0", [](json& c) { layer0(c)["channels"] = 0; }, "Layer array 0: channels must be >= 1, got 0"},
      {"channels negative", [](json& c) { layer0(c)["channels"] = -3; },
       "Layer array 0: channels must be >= 1, got -3"},
      {"channels beyond int", [](json& c) { layer0(c)["channels"] = 4294967298LL; },
       "Layer array 0: channels is out of range: 4294967298"},
      {"channels a huge float", [](json& c) { layer0(c)["channels"] = 1e30; },
       "Layer array 0: channels is out of range: 1e+30"},
      {"channels too wide", [](json& c) { layer0(c)["channels"] = 100000; },
       "Layer array 0: channels must be at most 65536, got 100000"},
      {"bottleneck 0", [](json& c) { layer0(c)["bottleneck"] = 0; }, "Layer array 0: bottleneck must be >= 1, got 0"},
      {"input_size 0", [](json& c) { layer0(c)["input_size"] = 0; }, "Layer array 0: input_size must be >= 1, got 0"},
      {"condition_size negative", [](json& c) { layer0(c)["condition_size"] = -1; },
       "Layer array 0: condition_size must be >= 1, got -1"},
      {"head_size 0", [](json& c) { layer0(c)["head_size"] = 0; }, "Layer array 0: head_size must be >= 1, got 0"},
      {"kernel_size 0", [](json& c) { layer0(c)["kernel_size"] = 0; },
       "Layer array 0: kernel_size must be >= 1, got 0"},
      {"kernel_sizes entry negative",
       [](json& c) {
         layer0(c).erase("kernel_size");
         layer0(c)["kernel_sizes"] = {-2};
       },
       "Layer array 0: kernel_sizes[0] must be >= 1, got -2"},
      {"dilation 0",
       [](json& c) {
         // The single kernel_size applies to both dilations, so the lengths agree and the check
         // reaches the entry at index 1.
         layer0(c)["dilations"] = {1, 0};
       },
       "Layer array 0: dilations[1] must be >= 1, got 0"},
      {"groups 0", [](json& c) { layer0(c)["groups_input"] = 0; }, "Layer array 0: groups_input must be >= 1, got 0"},
      {"head dilation 0",
       [](json& c) {
         layer0(c)["head"] = {{"out_channels", 1}, {"kernel_size", 2}, {"bias", false}, {"head_dilation", 0}};
       },
       "Layer array 0: head.head_dilation must be >= 1, got 0"},
      {"look-back beyond int",
       [](json& c) {
         // The look-back is (3 - 1) * 2000000000 = 4000000000, more than a 32-bit int can hold.
         // The full number appears in the message, so the product has to be computed in a wider
         // type.
         layer0(c)["kernel_size"] = 3;
         layer0(c)["dilations"] = {2000000000};
       },
       "Layer array 0: kernel size 3 with dilations[0] = 2000000000 makes the receptive field too large: 4000000000 "
       "frames (at most 1048576)"},
      {"receptive-field sum beyond the limit",
       [](json& c) {
         // Each layer looks back (2 - 1) * 600000 frames, which is under the limit of 1048576 on
         // its own. The running sum reaches 1200000 at the second layer, so the error names
         // dilations[1].
         layer0(c)["kernel_size"] = 2;
         layer0(c)["dilations"] = {600000, 600000};
       },
       "Layer array 0: kernel size 2 with dilations[1] = 600000 makes the receptive field too large: 1200000 frames "
       "(at most 1048576)"},
      {"in_channels 0", [](json& c) { c["in_channels"] = 0; }, "WaveNet config: in_channels must be >= 1, got 0"},
      {"head_scale beyond float", [](json& c) { c["head_scale"] = 1e300; },
       "WaveNet config: head_scale is out of range: 1e+300"},
      {"post-stack head out_channels 0",
       [](json& c) {
         c["head"] = {{"channels", 4}, {"out_channels", 0}, {"kernel_sizes", {1}}, {"activation", "Tanh"}};
       },
       "WaveNet config: head.out_channels must be >= 1, got 0"},
  };
  for (const ErrorCase& test : cases) {
    SCOPED_TRACE(test.name);
    // A fresh config for each case keeps one edit from leaking into the next.
    json config = small_config();
    test.mutate(config);
    const std::string message = error_of(config);
    if (test.partial)
      EXPECT_THAT(message, HasSubstr(test.message));
    else
      EXPECT_EQ(message, test.message);
  }
}

TEST(WaveNetConfig, ErrorTypesAreTheDocumentedOnes)
{
  // The message table compares text alone, so this test fixes the types callers may catch:
  // invalid_argument from the LayerArrayParams checks, and the JSON library's type_error with its
  // id.
  json empty_dilations = small_config();
  empty_dilations["layers"][0]["dilations"] = json::array();
  EXPECT_THROW(read(empty_dilations), std::invalid_argument);

  json null_film = small_config();
  null_film["layers"][0]["conv_pre_film"] = nullptr;
  // A try block is used because the id needs checking as well as the type. FAIL is reached if read
  // returns normally, and it ends the test.
  try {
    read(null_film);
    FAIL() << "expected a type error";
  } catch (const json::type_error& e) {
    // The library's id for calling value() on something that is not an object; 302, used below, is
    // its id for converting a value of the wrong type.
    EXPECT_EQ(e.id, 306);
  }

  json missing_channels = small_config();
  missing_channels["layers"][0].erase("channels");
  try {
    read(missing_channels);
    FAIL() << "expected a type error";
  } catch (const json::type_error& e) {
    EXPECT_EQ(e.id, 302);
  }
}

TEST(WaveNetConfig, ConditionModelRateMustMatch)
{
  json config = small_config();
  // The nested model is valid by itself, with the right 23 weights, so the rate is the one thing
  // left to disagree.
  config["condition_dsp"] = nested_model(small_config(), 23, 44100.0);
  EXPECT_EQ(error_of(config, 48000.0),
            "Condition DSP expected sample rate (44100) doesn't match WaveNet expected sample rate (48000)!\n");
  // An outer rate of -1 is compared like any other number and does not accept the nested 44100.
  EXPECT_EQ(error_of(config, -1.0),
            "Condition DSP expected sample rate (44100) doesn't match WaveNet expected sample rate (-1)!\n");

  config["condition_dsp"] = nested_model(small_config(), 23, 48000.0);
  WaveNetConfig c = read(config, 48000.0);
  ASSERT_NE(c.condition_dsp, nullptr);
  EXPECT_EQ(c.condition_dsp->OutChannels(), 1);

  config["condition_dsp"] = nullptr;
  EXPECT_EQ(read(config, 48000.0).condition_dsp, nullptr);
}

TEST(WaveNetConfig, GatingAndSecondaryActivations)
{
  // Describes the keys to set and the per-layer result. A null json field or a null legacy_gated
  // leaves the key out, which is how the defaults are reached.
  struct Case {
    const char* name;
    json dilations, gating, secondary; // secondary null = absent
    const char* legacy_gated;          // "true" / "false" / nullptr
    std::vector<GatingMode> modes;
    std::vector<ActivationType> secondaries; // only the non-NONE entries are compared
  };
  // A single mode or secondary is repeated for each dilation, while a list is matched by index.
  // With the older "gated" key the secondary is ignored: the case passes Tanh and still expects
  // Sigmoid. The ReLU beside a "none" mode has no effect, and the Sigmoid listed there is a filler
  // that is not compared.
  const std::vector<Case> cases = {
      {"single gated with a secondary",
       {1, 2},
       "gated",
       "Tanh",
       nullptr,
       {GatingMode::GATED, GatingMode::GATED},
       {ActivationType::Tanh, ActivationType::Tanh}},
      {"single blended defaults to sigmoid",
       {1},
       "blended",
       nullptr,
       nullptr,
       {GatingMode::BLENDED},
       {ActivationType::Sigmoid}},
      {"per-layer modes skip none entries",
       {1, 2},
       {"none", "gated"},
       {"ReLU", "Tanh"},
       nullptr,
       {GatingMode::NONE, GatingMode::GATED},
       {ActivationType::Sigmoid, ActivationType::Tanh}},
      {"per-layer modes with one secondary",
       {1, 2},
       {"blended", "gated"},
       "Softsign",
       nullptr,
       {GatingMode::BLENDED, GatingMode::GATED},
       {ActivationType::Softsign, ActivationType::Softsign}},
      {"legacy gated ignores the secondary",
       {1},
       nullptr,
       "Tanh",
       "true",
       {GatingMode::GATED},
       {ActivationType::Sigmoid}},
      {"legacy not gated", {1}, nullptr, nullptr, "false", {GatingMode::NONE}, {ActivationType::Sigmoid}},
      {"nothing given",
       {1, 1},
       nullptr,
       nullptr,
       nullptr,
       {GatingMode::NONE, GatingMode::NONE},
       {ActivationType::Sigmoid, ActivationType::Sigmoid}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    json config = small_config();
    json& l = config["layers"][0];
    l["dilations"] = test.dilations;
    if (!test.gating.is_null())
      l["gating_mode"] = test.gating;
    if (!test.secondary.is_null())
      l["secondary_activation"] = test.secondary;
    if (test.legacy_gated != nullptr)
      l["gated"] = std::string(test.legacy_gated) == "true";
    const WaveNetConfig c = read(config);
    const auto& a = c.layer_arrays[0];
    EXPECT_EQ(a.gating_modes, test.modes);
    // The result holds one secondary per layer, including layers without gating. This is an ASSERT
    // because the loop indexes the parsed list by the expected size.
    ASSERT_EQ(a.secondary_activation_configs.size(), test.secondaries.size());
    for (std::size_t i = 0; i < test.secondaries.size(); ++i) {
      if (a.gating_modes[i] != GatingMode::NONE) {
        EXPECT_EQ(a.secondary_activation_configs[i].type, test.secondaries[i]) << "layer " << i;
      }
    }
  }
}

TEST(WaveNetConfig, FiLMValues)
{
  struct Case {
    const char* name;
    json value; // null = absent
    bool active, shift;
    int groups;
  };
  // Absent and false both give an inactive FiLM with no shift. An object starts from active, shift
  // on and one group, and its keys override these one at a time, so {"active": false} still
  // reports shift as true.
  const std::vector<Case> cases = {
      {"absent", nullptr, false, false, 1},
      {"false", false, false, false, 1},
      {"empty object", json::object(), true, true, 1},
      {"no shift, two groups", {{"shift", false}, {"groups", 2}}, true, false, 2},
      {"explicitly inactive", {{"active", false}}, false, true, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Copied into a local, because the config returned by small_config() is gone at the end of the
    // statement.
    json layer = small_config()["layers"][0];
    if (!test.value.is_null())
      layer["activation_post_film"] = test.value;
    const auto film = qor::wavenet::parse_film_params(layer, "activation_post_film");
    EXPECT_EQ(film.active, test.active);
    EXPECT_EQ(film.shift, test.shift);
    EXPECT_EQ(film.groups, test.groups);
  }
}

TEST(WaveNetConfig, ValueFormsAndHeads)
{
  json config = small_config();
  json& l = config["layers"][0];
  l["channels"] = 2.9; // integer fields take the integer part of a number
  // A boolean is taken as a number too: true reads as a bottleneck of 1.
  l["bottleneck"] = true;
  l["layer1x1"] = {{"active", true}, {"groups", 1}};
  l["head1x1"] = {{"active", true}, {"out_channels", 3}, {"groups", 1}};
  // The older head keys are removed so that the head values checked below can come from the head
  // object alone.
  l.erase("head_size");
  l.erase("head_bias");
  l["head"] = {{"out_channels", 4}, {"kernel_size", 2}, {"bias", true}, {"head_dilation", 3}};
  // Two dilations beside the single kernel_size of 2 make it repeat, giving kernel_sizes {2, 2}.
  l["dilations"] = {1, 2};
  // The list may mix plain names with objects that carry extra values such as a negative slope.
  l["activation"] = {"ReLU", {{"type", "LeakyReLU"}, {"negative_slope", 0.2}}};
  config["in_channels"] = 1;
  config["head_scale"] = 0.25;
  // A null in_channels counts as not given and is filled from the last array's head size, here 4.
  // A number there would have to equal 4.
  config["head"] = {{"in_channels", nullptr},
                    {"channels", 5},
                    {"out_channels", 2},
                    {"kernel_sizes", {3, 1}},
                    {"activation", "Softsign"}};
  const WaveNetConfig c = read(config);
  const auto& a = c.layer_arrays[0];
  EXPECT_EQ(a.channels, 2);
  EXPECT_EQ(a.bottleneck, 1);
  EXPECT_EQ(a.head_size, 4);
  EXPECT_EQ(a.head_kernel_size, 2);
  EXPECT_EQ(a.head_dilation, 3);
  EXPECT_TRUE(a.head_bias);
  EXPECT_TRUE(a.head1x1.active);
  // With head1x1 active, the width is its out_channels of 3 and not the bottleneck of 1.
  EXPECT_EQ(a.HeadWidth(), 3);
  EXPECT_EQ(a.kernel_sizes, (std::vector<int>{2, 2}));
  EXPECT_EQ(a.activation_configs[0].type, ActivationType::ReLU);
  EXPECT_EQ(a.activation_configs[1].type, ActivationType::LeakyReLU);
  EXPECT_FLOAT_EQ(*a.activation_configs[1].negative_slope, 0.2f);
  EXPECT_FLOAT_EQ(c.head_scale, 0.25f);
  ASSERT_TRUE(c.with_head);
  ASSERT_TRUE(c.head.has_value());
  EXPECT_EQ(c.head->in_channels, 4);
  EXPECT_EQ(c.head->channels, 5);
  EXPECT_EQ(c.head->out_channels, 2);
  EXPECT_EQ(c.head->kernel_sizes, (std::vector<int>{3, 1}));
  EXPECT_EQ(c.head->activation.type, ActivationType::Softsign);

  config["head"] = nullptr; // null counts as absent
  EXPECT_FALSE(read(config).with_head);
}

TEST(WaveNetConfig, SlimmableLayersAreDetected)
{
  json config = small_config();
  EXPECT_FALSE(qor::wavenet::has_slimmable_layers(config));
  // A config without "layers" answers false here, while the full reader rejects it.
  EXPECT_FALSE(qor::wavenet::has_slimmable_layers(json::object()));
  config["layers"].push_back(config["layers"][0]);
  // Only the second of the two arrays carries the key, so the check has to look beyond the first.
  // An empty method counts as not slimmable, the known method as slimmable, and an unknown one
  // throws instead of answering false.
  config["layers"][1]["slimmable"] = {{"method", ""}};
  EXPECT_FALSE(qor::wavenet::has_slimmable_layers(config));
  config["layers"][1]["slimmable"] = {{"method", "slice_channels_uniform"}};
  EXPECT_TRUE(qor::wavenet::has_slimmable_layers(config));
  config["layers"][1]["slimmable"] = {{"method", "other"}};
  EXPECT_THAT([&] { qor::wavenet::has_slimmable_layers(config); },
              ThrowsMessage<std::runtime_error>(StrEq("SlimmableWavenet: unsupported slimmable method 'other'")));
}

TEST(WaveNetConfig, LayerArrayParamsChecksItsSizes)
{
  using qor::wavenet::LayerArrayParams;
  const ActivationConfig tanh(ActivationType::Tanh);
  // Takes the kernel and dilation lists and the lengths of the other three, so a case can make one
  // list disagree while the rest fit. Everything else is fixed at small valid values.
  auto make = [&](int head_kernel, std::vector<int> kernels, std::vector<int> dilations, std::size_t activations,
                  std::size_t modes, std::size_t secondaries) {
    return LayerArrayParams(1, 1, 1, 1, head_kernel, 2, 2, kernels, dilations,
                            std::vector<ActivationConfig>(activations, tanh),
                            std::vector<GatingMode>(modes, GatingMode::NONE), false, 1, 1, {}, {},
                            std::vector<ActivationConfig>(secondaries, tanh), {}, {}, {}, {}, {}, {}, {}, {});
  };
  // Checks the type along with the exact text; these are the constructor's own errors, so they
  // carry no "Layer array" prefix.
  const auto fails = [](auto f, const std::string& message) {
    EXPECT_THAT(f, ThrowsMessage<std::invalid_argument>(StrEq(message)));
  };
  fails([&] { make(0, {3}, {1}, 1, 1, 1); }, "LayerArrayParams: head_kernel_size must be >= 1");
  // The other lists are empty as well, so their lengths agree and the emptiness itself is what
  // gets reported.
  fails([&] { make(1, {}, {}, 0, 0, 0); }, "LayerArrayParams: kernel_sizes must not be empty");
  fails(
      [&] {
        // One kernel size against two dilations. In this case and the ones after it, the dilations
        // set the expected length, and the lists not under test have 2 entries where they can.
        make(1, {3}, {1, 2}, 2, 2, 2);
      },
      "LayerArrayParams: dilations size (2) must match kernel_sizes size (1)");
  fails(
      [&] {
        make(1, {3, 3}, {1, 2}, 1, 2, 2);
      },
      "LayerArrayParams: dilations size (2) must match activation_configs size (1)");
  fails(
      [&] {
        make(1, {3, 3}, {1, 2}, 2, 3, 2);
      },
      "LayerArrayParams: dilations size (2) must match gating_modes size (3)");
  fails(
      [&] {
        // Leaving out the secondary activations is an error even though no layer here is gated:
        // the list needs an entry for each layer whatever its mode.
        make(1, {3, 3}, {1, 2}, 2, 2, 0);
      },
      "LayerArrayParams: dilations size (2) must match secondary_activation_configs size (0)");
  // The same sizes with all lists at length 2 are accepted, which shows that the failures above
  // came from the one length changed.
  EXPECT_NO_THROW(make(1, {3, 3}, {1, 2}, 2, 2, 2));
}

} // namespace
