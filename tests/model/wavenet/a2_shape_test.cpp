/*
 * Pins which JSON configs the fast A2 path accepts, by changing one valid config in many small
 * ways and asking for a verdict on each result. The table-driven tests take a fresh config from
 * a2_config, let a case edit it in place, often through layer0, then call matches_a2_shape. Three
 * outcomes are kept apart: a match that reports the channel count, a plain refusal, and an
 * exception for some values of the wrong type or outside int. The last two tests call the array
 * and FiLM helpers and create_a2_fast_config directly.
 */
#include "model/wavenet/a2_shape.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/model/wavenet/a2_fixtures.h"

namespace {

using kestrane::testing::a2::a2_config;
using nlohmann::json;
using qor::wavenet::a2_fast::create_a2_fast_config;
using qor::wavenet::a2_fast::is_all_none_array;
using qor::wavenet::a2_fast::is_all_null_array;
using qor::wavenet::a2_fast::is_film_inactive;
using qor::wavenet::a2_fast::matches_a2_shape;

// Returns a reference, so an edit lands in the caller's config. The non-const operator[] inserts a
// missing key, which lets the cases below add fields as well as change them.
json& layer0(json& config) { return config["layers"][0]; }

json repeated(const json& value, int n)
{
  json list = json::array();
  for (int i = 0; i < n; ++i)
    list.push_back(value);
  return list;
}

// One edit of the template and its verdict. expected_channels carries both the answer and the
// count: 3 or 8 means a match that reports this number, 0 means a refusal.
struct ShapeCase {
  const char* name;
  std::function<void(json&)> edit;
  int expected_channels; // 0: no match
};

TEST(A2ShapeTest, MatchesOnlyTheTemplate)
{
  // Near pairs show where a rule's edge lies. A slope off by 5e-8 still matches and one off by
  // 2e-7 does not, so the tolerance falls between them. Channels may be written 3.0, but a 6.0 in
  // the kernel list is refused. erase(22) removes the last of 23 dilations and leaves the list one
  // short.
  const std::vector<ShapeCase> cases = {
      {"the template", [](json&) {}, 3},
      {"8 channels", [](json& c) { layer0(c)["channels"] = layer0(c)["bottleneck"] = 8; }, 8},
      {"channels 4", [](json& c) { layer0(c)["channels"] = layer0(c)["bottleneck"] = 4; }, 0},
      {"channels written 3.0", [](json& c) { layer0(c)["channels"] = layer0(c)["bottleneck"] = 3.0; }, 3},
      {"bottleneck absent", [](json& c) { layer0(c).erase("bottleneck"); }, 0},
      {"bottleneck differs", [](json& c) { layer0(c)["bottleneck"] = 8; }, 0},
      {"one dilation off", [](json& c) { layer0(c)["dilations"][6] = 240; }, 0},
      {"22 dilations", [](json& c) { layer0(c)["dilations"].erase(22); }, 0},
      {"kernel sizes written as 6.0", [](json& c) { layer0(c)["kernel_sizes"][0] = 6.0; }, 0},
      {"kernel_size instead of kernel_sizes",
       [](json& c) {
         // The plural key has to go, or the config would still hold a valid list and the case
         // would not show that the scalar form alone is refused.
         layer0(c).erase("kernel_sizes");
         layer0(c)["kernel_size"] = 6;
       },
       0},
      {"gating_mode absent", [](json& c) { layer0(c).erase("gating_mode"); }, 3},
      {"gating_mode null", [](json& c) { layer0(c)["gating_mode"] = nullptr; }, 3},
      {"gating_mode as one string", [](json& c) { layer0(c)["gating_mode"] = "none"; }, 0},
      {"gating_mode of 22", [](json& c) { layer0(c)["gating_mode"].erase(0); }, 0},
      {"one layer gated", [](json& c) { layer0(c)["gating_mode"][3] = "gated"; }, 0},
      {"legacy gated true", [](json& c) { layer0(c)["gated"] = true; }, 0},
      {"legacy gated false", [](json& c) { layer0(c)["gated"] = false; }, 3},
      {"legacy gated as a string is not examined", [](json& c) { layer0(c)["gated"] = "yes"; }, 3},
      {"secondary_activation of 23 nulls", [](json& c) { layer0(c)["secondary_activation"] = repeated(nullptr, 23); },
       3},
      {"secondary_activation of 23 Sigmoids",
       [](json& c) { layer0(c)["secondary_activation"] = repeated("Sigmoid", 23); }, 0},
      {"activations as plain strings", [](json& c) { layer0(c)["activation"] = repeated("LeakyReLU", 23); }, 0},
      {"one activation for all layers",
       [](json& c) {
         // Nested braces of key and value pairs build a JSON object. Its type and slope are the
         // usual ones; the refusal comes from giving one object where a list with an entry per
         // layer is needed.
         layer0(c)["activation"] = {{"type", "LeakyReLU"}, {"negative_slope", 0.01}};
       },
       0},
      {"activation without a slope", [](json& c) { layer0(c)["activation"][5].erase("negative_slope"); }, 0},
      {"slope 5e-8 away", [](json& c) { layer0(c)["activation"][5]["negative_slope"] = 0.01 + 5e-8; }, 3},
      {"slope 2e-7 away", [](json& c) { layer0(c)["activation"][5]["negative_slope"] = 0.01 + 2e-7; }, 0},
      {"a Tanh layer", [](json& c) { layer0(c)["activation"][22]["type"] = "Tanh"; }, 0},
      {"head_scale absent", [](json& c) { c.erase("head_scale"); }, 0},
      {"head_scale an integer", [](json& c) { c["head_scale"] = 7; }, 3},
      {"head_scale a string", [](json& c) { c["head_scale"] = "0.02"; }, 0},
      {"in_channels 2", [](json& c) { c["in_channels"] = 2; }, 0},
      {"a post-stack head", [](json& c) { c["head"] = json::object(); }, 0},
      {"post-stack head null", [](json& c) { c["head"] = nullptr; }, 3},
      {"a condition model", [](json& c) { c["condition_dsp"] = json::object(); }, 0},
      {"two layer arrays", [](json& c) { c["layers"].push_back(c["layers"][0]); }, 0},
      {"input_size absent", [](json& c) { layer0(c).erase("input_size"); }, 0},
      {"condition_size absent", [](json& c) { layer0(c).erase("condition_size"); }, 0},
      {"head1x1 false is not examined", [](json& c) { layer0(c)["head1x1"] = false; }, 3},
      {"head1x1 active", [](json& c) { layer0(c)["head1x1"]["active"] = true; }, 0},
      {"layer1x1 absent", [](json& c) { layer0(c).erase("layer1x1"); }, 0},
      {"layer1x1 inactive", [](json& c) { layer0(c)["layer1x1"]["active"] = false; }, 0},
      {"layer1x1 with 2 groups", [](json& c) { layer0(c)["layer1x1"]["groups"] = 2; }, 0},
      {"head kernel 8", [](json& c) { layer0(c)["head"]["kernel_size"] = 8; }, 0},
      {"head dilation 1", [](json& c) { layer0(c)["head"]["head_dilation"] = 1; }, 3},
      {"head dilation 2", [](json& c) { layer0(c)["head"]["head_dilation"] = 2; }, 0},
      {"head without bias", [](json& c) { layer0(c)["head"]["bias"] = false; }, 0},
      {"legacy head_size",
       [](json& c) {
         layer0(c).erase("head");
         layer0(c)["head_size"] = 1;
         layer0(c)["head_bias"] = true;
       },
       0},
      {"FiLM {} (active defaults to false here)", [](json& c) { layer0(c)["conv_pre_film"] = json::object(); }, 3},
      {"FiLM false", [](json& c) { layer0(c)["head1x1_post_film"] = false; }, 3},
      {"FiLM null", [](json& c) { layer0(c)["activation_post_film"] = nullptr; }, 3},
      {"FiLM active",
       [](json& c) {
         layer0(c)["input_mixin_pre_film"] = {{"active", true}};
       },
       0},
      {"FiLM true", [](json& c) { layer0(c)["layer1x1_post_film"] = true; }, 0},
      {"FiLM 1", [](json& c) { layer0(c)["conv_pre_film"] = 1; }, 0},
      {"groups_input 2", [](json& c) { layer0(c)["groups_input"] = 2; }, 0},
      {"groups_input_mixin 2", [](json& c) { layer0(c)["groups_input_mixin"] = 2; }, 0},
      {"slimmable null", [](json& c) { layer0(c)["slimmable"] = nullptr; }, 3},
      {"slimmable object",
       [](json& c) {
         layer0(c)["slimmable"] = {{"method", "slice_channels_uniform"}};
       },
       0},
  };
  for (const ShapeCase& test : cases) {
    SCOPED_TRACE(test.name);
    json config = a2_config(3);
    test.edit(config);
    // -1 is neither an accepted count nor the table's 0, so finding it after a refusal shows that
    // the output was left unwritten. After the 8-channel case it must read 8, after the one with 4
    // channels still -1.
    int channels = -1;
    EXPECT_EQ(matches_a2_shape(config, &channels), test.expected_channels != 0);
    EXPECT_EQ(channels, test.expected_channels != 0 ? test.expected_channels : -1);
    // The output pointer is optional; the verdict must be the same without it.
    EXPECT_EQ(matches_a2_shape(config), test.expected_channels != 0);
  }
}

struct TypeErrorCase {
  const char* name;
  std::function<void(json&)> edit;
  const char* message; // the start of the JSON library's message
};

TEST(A2ShapeTest, WrongTypesRaiseTheLibraryError)
{
  // Contrast with the table above: head_scale as a string is a plain refusal, while channels as a
  // string throws. Fixing both keeps one from turning into the other unnoticed.
  const std::vector<TypeErrorCase> cases = {
      {"layer array a number", [](json& c) { c["layers"][0] = 5; }, "cannot use value() with number"},
      {"in_channels a string", [](json& c) { c["in_channels"] = "1"; }, "type must be number, but is string"},
      {"channels a string", [](json& c) { layer0(c)["channels"] = "3"; }, "type must be number, but is string"},
      {"condition_size null", [](json& c) { layer0(c)["condition_size"] = nullptr; },
       "type must be number, but is null"},
      {"activation type a number", [](json& c) { layer0(c)["activation"][0]["type"] = 5; },
       "type must be string, but is number"},
      {"negative_slope a string", [](json& c) { layer0(c)["activation"][0]["negative_slope"] = "x"; },
       "type must be number, but is string"},
      {"head bias a string", [](json& c) { layer0(c)["head"]["bias"] = "yes"; }, "type must be boolean, but is string"},
      {"layer1x1 active a number", [](json& c) { layer0(c)["layer1x1"]["active"] = 1; },
       "type must be boolean, but is number"},
      {"FiLM active a string",
       [](json& c) {
         layer0(c)["conv_post_film"] = {{"active", "no"}};
       },
       "type must be boolean, but is string"},
  };
  for (const TypeErrorCase& test : cases) {
    SCOPED_TRACE(test.name);
    json config = a2_config(3);
    test.edit(config);
    // The library puts an id in brackets before its text, hence a substring test and not equality.
    EXPECT_THAT([&] { matches_a2_shape(config); },
                testing::ThrowsMessage<nlohmann::json::type_error>(testing::HasSubstr(test.message)));
  }
}

TEST(A2ShapeTest, NumbersOutsideIntFailWithTheGeneralReadersMessage)
{
  // Casting such a number to int is undefined; the match must refuse it as the general reader does.
  const std::vector<std::pair<const char*, std::function<void(json&)>>> cases = {
      {"channels", [](json& c) { layer0(c)["channels"] = 1e30; }},
      {"input_size", [](json& c) { layer0(c)["input_size"] = -1e30; }},
      {"in_channels", [](json& c) { c["in_channels"] = 4294967297.0; }},
      {"kernel_size", [](json& c) { layer0(c)["head"]["kernel_size"] = 1e300; }},
  };
  // The key serves twice, as the trace label and as the start of the expected message, so it must
  // be spelled as the error reports it: the head's kernel size appears as kernel_size, without its
  // parent.
  for (const auto& [key, edit] : cases) {
    SCOPED_TRACE(key);
    json config = a2_config(3);
    // 4294967297 is 2^32 + 1, so keeping only its low 32 bits would give 1, which looks like a
    // valid count. The other values lie far beyond int, with -1e30 testing the lower bound.
    edit(config);
    EXPECT_THAT([&] { matches_a2_shape(config); },
                testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr(std::string(key) + " is out of range")));
  }
}

TEST(A2ShapeTest, ArrayAndFilmHelpers)
{
  // An empty array holds nothing that breaks the rule, so it passes both helpers. A bare "none" or
  // null fails because an array is required, and a null inside a list of names does not stand for
  // "none".
  EXPECT_TRUE(is_all_none_array(json::array()));
  EXPECT_TRUE(is_all_none_array(json::array({"none", "none"})));
  EXPECT_FALSE(is_all_none_array(json::array({"none", "gated"})));
  EXPECT_FALSE(is_all_none_array(json::array({"none", nullptr})));
  EXPECT_FALSE(is_all_none_array("none"));
  EXPECT_TRUE(is_all_null_array(json::array()));
  EXPECT_TRUE(is_all_null_array(json::array({nullptr})));
  EXPECT_FALSE(is_all_null_array(json::array({nullptr, 0})));
  EXPECT_FALSE(is_all_null_array(nullptr));

  const json layer = {{"null", nullptr},
                      {"false", false},
                      {"true", true},
                      {"empty", json::object()},
                      {"off", {{"active", false}}},
                      {"on", {{"active", true}}},
                      {"number", 0},
                      {"text", "x"},
                      {"list", json::array()}};
  for (const char* key : {"absent", "null", "false", "empty", "off"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(is_film_inactive(layer, key));
  }
  // Values of an unexpected type count as a FiLM in use, which keeps such a config off the fast
  // path. The number 0 belongs here: it is not a JSON boolean, so it is not taken for false.
  for (const char* key : {"true", "on", "number", "text", "list"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(is_film_inactive(layer, key));
  }
}

TEST(A2ShapeTest, FastConfigRequiresTheShape)
{
  json config = a2_config(3);
  // One changed dilation is enough to fail the match, and the factory must then throw exactly this
  // message and not return null.
  layer0(config)["dilations"][0] = 2;
  EXPECT_THAT([&] { create_a2_fast_config(config); }, testing::ThrowsMessage<std::runtime_error>(testing::StrEq(
                                                          "create_a2_fast_config: config does not match A2 shape")));
  EXPECT_NE(create_a2_fast_config(a2_config(8)), nullptr);
}

} // namespace
