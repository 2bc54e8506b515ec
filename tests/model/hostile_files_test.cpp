// Model and cabinet files made the way a hostile user would: nesting deep enough to overflow any
// stack, models asking for far more memory than they carry weights for, WAV headers claiming
// billions of frames. Each must be refused with its message before anything large is allocated
// (or, just inside the limits, load), as the engine loads them: load_model, then a reset to the
// host's rate and block.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "model/loader.h"
#include "model/memory_budget.h"
#include "model/wav_reader.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

std::string repeat(const std::string& text, int n)
{
  std::string out;
  out.reserve(text.size() * std::size_t(n));
  for (int i = 0; i < n; ++i)
    out += text;
  return out;
}

// A model file around config, weights and extra top-level members.
std::string model_file(const std::string& architecture, const std::string& config, const std::string& weights,
                       const std::string& extra = "")
{
  return R"({"version": "0.7.0", "architecture": ")" + architecture + R"(", "config": )" + config + R"(, "weights": )" +
         weights + extra + "}";
}

const std::string kLinearLeaf = model_file("Linear", R"({"receptive_field": 1, "bias": false})", "[1]");

// levels Sequential models, each the only child of the one around it, around a Linear model.
std::string nested_sequentials(int levels)
{
  std::string model = kLinearLeaf;
  for (int i = 0; i < levels; ++i)
    model = model_file("Sequential", R"({"models": [)" + model + "]}", "[]");
  return model;
}

std::string zeros(std::int64_t n)
{
  std::string text = "[";
  text.reserve(std::size_t(2 * n + 2));
  for (std::int64_t i = 0; i < n; ++i)
    text += i == 0 ? "0" : ",0";
  return text + "]";
}

// One layer array of `layers` depthwise layers (channels in as many groups, no layer1x1, a
// one-channel head): the file carries a few values per channel, while every layer keeps a history
// of channels x (block + 2 x look-back) floats.
std::string depthwise_wavenet(int channels, int layers, int dilation, const std::string& gating = "none")
{
  const bool gated = gating != "none";
  const std::string config =
      R"({"head_scale": 1, "layers": [{"input_size": 1, "condition_size": 1, "head_size": 1, "head_bias": false,
          "kernel_size": 2, "activation": "Tanh", "gating_mode": ")" +
      gating + R"(", "channels": )" + std::to_string(channels) + R"(, "groups_input": )" + std::to_string(channels) +
      R"(, "layer1x1": {"active": false, "groups": 1}, "dilations": [)" +
      repeat(std::to_string(dilation) + ",", layers - 1) + std::to_string(dilation) + "]}]}";
  // rechannel C | per layer: taps, biases, mixin | head rechannel | head scale. A gated layer's
  // convolution keeps one group per channel but writes two rows each: a dense layout that is
  // zero outside the groups.
  const std::int64_t C = channels, Z = gated ? 2 * C : C;
  const std::int64_t count = C + std::int64_t(layers) * (2 * Z + Z + Z) + (gated ? C : C) + 1;
  return model_file("WaveNet", config, zeros(count));
}

// Two layer arrays: a one-channel array that looks half a million frames back, then one gated
// layer of 4096 channels in as many groups, whose dense layout makes every frame cost tens of
// millions of multiply-adds for a file of less than 100 KB.
std::string slow_wavenet()
{
  const int C = 4096;
  const std::string config =
      R"({"head_scale": 1, "layers": [
          {"input_size": 1, "condition_size": 1, "channels": 1, "head_size": 4096, "head_bias": false,
           "kernel_size": 2, "dilations": [524288], "activation": "Tanh"},
          {"input_size": 1, "condition_size": 1, "channels": 4096, "head_size": 1, "head_bias": false,
           "kernel_size": 2, "dilations": [1], "activation": "Tanh", "gating_mode": "gated", "groups_input": 4096,
           "layer1x1": {"active": false, "groups": 1}}]})";
  // Array 0: rechannel 1, conv 2 + 1, mixin 1, layer1x1 1 + 1, head rechannel C. Array 1:
  // rechannel C, conv 2 x 2C + 2C, mixin 2C, head rechannel C. Then the head scale.
  const std::int64_t count = 1 + 3 + 1 + 2 + C + C + 4LL * C + 2 * C + 2 * C + C + 1;
  return model_file("WaveNet", config, zeros(count));
}

// A mono 16-bit PCM WAV header claiming `frames` frames at 48 kHz; the samples follow (zero)
// when write_samples is set.
std::string wav_header(std::uint32_t frames)
{
  std::string b;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b.push_back(char((v >> (8 * i)) & 0xFF));
  };
  auto put16 = [&](std::uint32_t v) {
    b.push_back(char(v & 0xFF));
    b.push_back(char((v >> 8) & 0xFF));
  };
  const std::uint32_t data = 2 * frames;
  b += "RIFF";
  put32(4 + 24 + 8 + data);
  b += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(1);
  put32(48000);
  put32(96000);
  put16(2);
  put16(16);
  b += "data";
  put32(data);
  return b;
}

class HostileFilesTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    mDir = fs::temp_directory_path() / ("kestrane_hostile_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(mDir);
  }
  void TearDown() override { fs::remove_all(mDir); }

  fs::path Write(const std::string& name, const std::string& bytes)
  {
    const fs::path path = mDir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A file of `length` bytes that starts with header; the rest is a hole (reads as zeros, takes
  // no disk).
  fs::path WriteSparse(const std::string& name, const std::string& header, std::uintmax_t length)
  {
    const fs::path path = Write(name, header);
    fs::resize_file(path, length);
    return path;
  }

  fs::path mDir;
};

// Loads as the engine does. Returns "" when the model loads and resets, else the message.
std::string load_as_engine(const fs::path& path)
{
  try {
    auto model = qor::load_model(path);
    model->Reset(48000.0, 2048);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST_F(HostileFilesTest, EachClassIsRefusedWithItsMessageOrLoads)
{
  const int deep = 100000; // far beyond any stack under every build
  const std::string budget = "one model may use at most 1073741824 bytes \\(1024\\.0 MiB\\)";
  struct Case {
    const char* name;
    std::function<fs::path()> make;
    std::string message; // a regular expression of the whole message; empty: loads
  };
  const std::string nesting = "Could not parse \\.qor file \\[.*\\]: JSON nested deeper than the limit of 64 levels\\.";
  const Case cases[] = {
      {"deep arrays", [&] { return Write("a.qor", model_file("Linear", repeat("[", deep) + repeat("]", deep), "[]")); },
       nesting},
      {"deep objects",
       [&] { return Write("o.qor", model_file("Linear", repeat(R"({"a":)", deep) + "0" + repeat("}", deep), "[]")); },
       nesting},
      {"deep metadata",
       [&] {
         return Write("m.qor", model_file("Linear", R"({"receptive_field": 1, "bias": false})", "[1]",
                                          R"(, "metadata": )" + repeat("[", deep) + repeat("]", deep)));
       },
       nesting},
      // The root object and 63 arrays make 64 levels.
      {"metadata at the depth limit",
       [&] {
         return Write("m64.qor", model_file("Linear", R"({"receptive_field": 1, "bias": false})", "[1]",
                                            R"(, "metadata": )" + repeat("[", 63) + repeat("]", 63)));
       },
       ""},
      {"metadata one level deeper",
       [&] {
         return Write("m65.qor", model_file("Linear", R"({"receptive_field": 1, "bias": false})", "[1]",
                                            R"(, "metadata": )" + repeat("[", 64) + repeat("]", 64)));
       },
       nesting},
      {"deep nested models, as deep as the JSON allows", [&] { return Write("n.qor", nested_sequentials(1000)); },
       nesting},
      {"eight nested models", [&] { return Write("n8.qor", nested_sequentials(8)); }, ""},
      {"nine nested models", [&] { return Write("n9.qor", nested_sequentials(9)); },
       "Nested models are deeper than the limit of 8 levels"},
      {"WaveNet over the budget by width", [&] { return Write("w.qor", depthwise_wavenet(65536, 1, 1)); },
       "Model is too large: the WaveNet at blocks of 4096 frames needs [0-9]+ bytes \\([0-9.]+ MiB\\), and " + budget +
           ", of which the rest of the load already takes .*"},
      {"WaveNet over the budget by look-back", [&] { return Write("l.qor", depthwise_wavenet(512, 1, 1 << 20)); },
       "Model is too large: the WaveNet at blocks of 4096 frames needs [0-9]{10} bytes .*"},
      {"WaveNet over the budget by layer count", [&] { return Write("c.qor", depthwise_wavenet(4096, 16, 1 << 16)); },
       "Model is too large: the WaveNet at blocks of 4096 frames needs [0-9]{11} bytes .*"},
      {"WaveNet whose grouped layout is dense", [&] { return Write("g.qor", depthwise_wavenet(65536, 1, 1, "gated")); },
       "Model is too large: the WaveNet at blocks of 4096 frames needs [0-9]{11} bytes .*"},
      {"a real-sized WaveNet", [&] { return Write("r.qor", depthwise_wavenet(16, 10, 512)); }, ""},
      {"WaveNet whose warm-up would take hours", [&] { return Write("s.qor", slow_wavenet()); },
       "Model takes too long to warm up: the WaveNet \\(receptive field 524290 frames, [0-9]+ multiply-adds a "
       "frame\\) needs [0-9]{14} multiply-adds to settle, and a model may take at most 50000000000"},
      {"LSTM whose warm-up would take minutes",
       [&] {
         const int H = 512;
         return Write("lstm.qor", model_file("LSTM", R"({"num_layers": 1, "input_size": 1, "hidden_size": 512})",
                                             zeros(4LL * H * (1 + H) + 6 * H + H + 1), R"(, "sample_rate": 768000)"));
       },
       "Model takes too long to warm up: the LSTM \\(384000 frames of [0-9]+ multiply-adds\\) needs [0-9]+ "
       "multiply-adds to settle, and a model may take at most 50000000000"},
      {"Linear with a million channels",
       [&] {
         return Write("lin.qor", model_file("Linear", R"({"receptive_field": 1, "bias": false, "in_channels": 1048576,
                                                  "out_channels": 1048576})",
                                            "[1]"));
       },
       "Model is too large: the Linear model at blocks of 4096 frames needs [0-9]{12} bytes .*"},
      {"ConvNet over the budget by look-back",
       [&] {
         return Write("cn.qor", model_file("ConvNet",
                                           R"({"channels": 1, "batchnorm": false, "activation": "Tanh",
                                                 "dilations": [)" +
                                               repeat("16777216,", 7) + "16777216]}",
                                           zeros(8 * 3 + 2)));
       },
       "Model is too large: the ConvNet at blocks of 4096 frames needs [0-9]{10} bytes .*"},
      {"WAV claiming 2^31 - 19 frames",
       [&] { return WriteSparse("huge.wav", wav_header(2147483629u), 44 + 2 * std::uintmax_t(2147483629u)); },
       "Could not load WAV impulse response \\[.*huge\\.wav\\]: impulse response is too long: 2147483629 frames of "
       "1 channel need [0-9]+ bytes \\([0-9.]+ MiB\\) as a cabinet's two models, and one cabinet may use at "
       "most 1073741824 bytes \\(1024\\.0 MiB\\)"},
      {"WAV of 2^27 frames",
       [&] { return WriteSparse("long.wav", wav_header(1u << 27), 44 + 2 * std::uintmax_t(1u << 27)); },
       "Could not load WAV impulse response \\[.*long\\.wav\\]: impulse response is too long: 134217728 frames .*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = load_as_engine(c.make());
    if (c.message.empty())
      EXPECT_EQ(message, "");
    else
      EXPECT_THAT(message, MatchesRegex(c.message));
  }
}

TEST_F(HostileFilesTest, RefusalsHaveTheirKinds)
{
  // File-level limits are validation errors; a model over the budget is a size error; too deep a
  // nesting of models is a runtime error, as the loader's other refusals of a model's content.
  EXPECT_THROW(qor::load_model(Write("a.qor", model_file("Linear", repeat("[", 100) + repeat("]", 100), "[]"))),
               qor::QorFileValidationError);
  EXPECT_THROW(qor::load_model(Write("w.qor", depthwise_wavenet(512, 1, 1 << 20))), std::length_error);
  EXPECT_THROW(qor::load_model(Write("n9.qor", nested_sequentials(9))), std::runtime_error);
}

TEST_F(HostileFilesTest, AWavJustInsideTheLimitLoadsAndOneFrameMoreDoesNot)
{
  // Under a small budget, so that the largest response it admits is cheap to read. The limit is
  // found through the reader itself: it answers before it allocates, so probing costs little.
  const qor::ScopedMemoryBudget budget(std::int64_t{24} << 20);
  auto admits = [](std::uint32_t frames) {
    std::string bytes = wav_header(frames);
    bytes.resize(bytes.size() + 2 * std::size_t(frames));
    qor::ModelRecord record;
    try {
      qor::parse_wav_model_record(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), "probe.wav",
                                  record);
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  };
  std::uint32_t inside = 1, outside = 1u << 24;
  ASSERT_TRUE(admits(inside));
  ASSERT_FALSE(admits(outside));
  while (outside - inside > 1) {
    const std::uint32_t middle = inside + (outside - inside) / 2;
    (admits(middle) ? inside : outside) = middle;
  }
  // About a hundred bytes per frame: the samples, and two models' copies of them and FFT states
  // (a mono cabinet runs two instances).
  EXPECT_GT(inside, (24u << 20) / 160);

  const auto write = [&](const char* name, std::uint32_t frames) {
    std::string bytes = wav_header(frames);
    bytes.resize(bytes.size() + 2 * std::size_t(frames));
    return Write(name, bytes);
  };
  EXPECT_EQ(load_as_engine(write("inside.wav", inside)), "");
  EXPECT_THAT(load_as_engine(write("outside.wav", outside)),
              HasSubstr("impulse response is too long: " + std::to_string(outside) + " frames of 1 channel need"));
}

TEST_F(HostileFilesTest, ResetChecksTheBudgetAtTheNewRateAndBlock)
{
  {
    const qor::ScopedMemoryBudget budget(std::int64_t{8} << 20);
    // A response recorded at 8 kHz grows 24 times at 192 kHz.
    const std::string linear =
        model_file("Linear", R"({"receptive_field": 20000, "bias": false})", zeros(20000), R"(, "sample_rate": 8000)");
    auto model = qor::load_model(Write("ir.qor", linear));
    model->Reset(48000.0, 2048);
    EXPECT_THAT([&] { model->Reset(192000.0, 2048); },
                ::testing::ThrowsMessage<std::length_error>(
                    HasSubstr("Model is too large: the Linear model at blocks of 2048 frames and 192000 Hz needs")));
    // The model was left as it was.
    EXPECT_EQ(model->WarmUpSampleCount(), 120000);
  }
  const qor::ScopedMemoryBudget budget(std::int64_t{16} << 20);
  auto wavenet = qor::load_model(Write("w.qor", depthwise_wavenet(64, 1, 1)));
  wavenet->Reset(48000.0, 2048);
  EXPECT_THAT([&] { wavenet->Reset(48000.0, 1 << 16); },
              ::testing::ThrowsMessage<std::length_error>(
                  HasSubstr("Model is too large: the WaveNet at blocks of 65536 frames needs")));
}

TEST_F(HostileFilesTest, AFileLargerThanTheBudgetIsNotRead)
{
  const qor::ScopedMemoryBudget budget(std::int64_t{1} << 20);
  const fs::path path = WriteSparse("big.qor", "{", std::uintmax_t{2} << 20);
  EXPECT_THAT([&] { qor::load_model(path); },
              ::testing::ThrowsMessage<qor::QorFileValidationError>(MatchesRegex(
                  "Could not validate \\.qor file \\[.*big\\.qor\\]: the file has 2097152 bytes \\(2\\.0 MiB\\), more "
                  "than the memory limit of one model, 1048576 bytes \\(1\\.0 MiB\\)\\.")));
  // A tree that outgrows the budget stops the parse where it does.
  const std::string many = model_file("Linear", R"({"receptive_field": 1, "bias": false})", zeros(200000));
  EXPECT_THAT([&] { qor::load_model_bytes(many.data(), many.size(), "many.qor"); },
              ::testing::ThrowsMessage<qor::QorFileValidationError>(
                  HasSubstr("Could not parse .qor file [many.qor]: its JSON tree needs more than")));
}

} // namespace
