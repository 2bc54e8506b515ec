/*
 * Runs the model loader against small files written to a scratch directory and against JSON values
 * passed in directly, then checks the exact messages, exception types and fields that come out. A
 * minimal architecture is registered during static initialization, so it is already in the
 * process-wide registry when a test names it. The model it builds keeps its weights readable,
 * which lets a test follow them from the file text through the record into the finished model.
 */
#include "model/loader.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/registry.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// A pass-through model that keeps the weights it was built from.
class WeightKeeper : public qor::DSP {
public:
  WeightKeeper(std::vector<float> w, double rate)
      : qor::DSP(1, 1, rate)
      , weights(std::move(w))
  {
  }
  // Public so that a test can cast the loaded model back to this type and compare the weights it
  // received.
  std::vector<float> weights;
};

class WeightKeeperConfig : public qor::ModelConfig {
public:
  std::unique_ptr<qor::DSP> CreateModel(std::vector<float> weights, double rate) override
  {
    // Moving hands the buffer on without a copy; the parameter is taken by value, so this function
    // owns it.
    return std::make_unique<WeightKeeper>(std::move(weights), rate);
  }
};

// The object exists for its constructor's side effect. The lambda ignores both arguments, so the
// "config" object in the test models can stay empty.
const qor::ArchitectureRegistration kWeightKeeper("TestWeightKeeper", [](const nlohmann::json&, double) {
  return std::make_unique<WeightKeeperConfig>();
});

class LoaderTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The process id and the test name together give separate directories to tests that run in
    // parallel processes.
    mDir = fs::temp_directory_path() / ("kestrane_loader_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(mDir);
  }
  // Removal is recursive because a test may leave a directory here as well as files.
  void TearDown() override { fs::remove_all(mDir); }

  fs::path Write(const std::string& name, const std::string& text)
  {
    const fs::path path = mDir / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is returned. Binary mode keeps the bytes as given on each platform.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The extra text is pasted after the weights array and before the closing brace, so it must
  // start with a comma to keep the JSON valid. The `true` among the weights checks that a boolean
  // is read as 1.
  static std::string Model(const std::string& version, const std::string& extra = "")
  {
    return R"({"version": ")" + version +
           R"(", "architecture": "TestWeightKeeper", "config": {}, "weights": [1, true, 0.5])" + extra + "}";
  }

  fs::path mDir;
};

TEST_F(LoaderTest, FileChecksFailInOrderWithTheirMessages)
{
  struct Case {
    const char* name;
    const char* text;
    std::string message; // after "[" path "]: "
  };
  // The order shows where two things are wrong at once: the third-last text lacks both "config"
  // and "weights" and must report "config". The last has a numeric version and weights that are no
  // array, yet the missing key is what gets reported.
  const Case cases[] = {
      {"bad.qor", "{\"version\": ", "Could not parse .qor file"},
      {"comment.qor", "{} // note", "Could not parse .qor file"},
      {"trailing.qor", "{} {}", "Could not parse .qor file"},
      {"array.qor", "[1, 2]", "root JSON value must be an object."},
      {"noconfig.qor", R"({"version": "0.7.0", "architecture": "X"})", "missing required key \"config\"."},
      {"noweights.qor", R"({"weights": [], "architecture": "X", "config": {}})", "missing required key \"version\"."},
      {"noarch.qor", R"({"version": 1, "config": {}, "weights": 2})", "missing required key \"architecture\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = Write(c.name, c.text);
    try {
      qor::validate_model_file(path);
      ADD_FAILURE() << "accepted";
    } catch (const qor::QorFileValidationError& e) {
      const std::string what = e.what();
      EXPECT_THAT(what, HasSubstr("[" + path.string() + "]"));
      EXPECT_THAT(what, HasSubstr(c.message));
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // For parse failures just the path and the opening words are pinned down; the other messages
      // are compared whole.
      if (c.message.rfind("Could not", 0) != 0) {
        EXPECT_EQ(what, "Invalid .qor file [" + path.string() + "]: " + c.message);
      }
    }
  }
  const fs::path missing = mDir / "missing.qor";
  EXPECT_THAT([&] { qor::load_model(missing); },
              ThrowsMessage<qor::QorFileValidationError>(
                  StrEq("Could not validate .qor file [" + missing.string() + "]: file does not exist.")));
  // A directory exists but has no readable content, so it passes the existence check and has to
  // fail at the reading step, with a different message.
  const fs::path folder = mDir / "folder.qor";
  fs::create_directories(folder);
  EXPECT_THAT([&] { qor::load_model(folder); },
              ThrowsMessage<qor::QorFileValidationError>(
                  StrEq("Could not validate .qor file [" + folder.string() + "]: file could not be read.")));
}

TEST_F(LoaderTest, VersionSupportTable)
{
  struct Case {
    const char* version;
    int warnings; // -1: rejected
  };
  // Support depends on the distance from 0.7.0: 0.6.99 loads silently, 0.7.3 loads but prints its
  // warning line twice, and 0.8.0 is refused. Text that is not exactly three plain numbers, such
  // as a trailing space, is refused as unsupported too.
  const Case cases[] = {
      {"0.5.0", 0},  {"0.6.99", 0}, {"0.7.0", 0}, {"0.7.3", 2},   {"0.8.0", -1},
      {"1.0.0", -1}, {"0.4.9", -1}, {"0.7", -1},  {"v0.7.0", -1}, {"0.7.0 ", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const fs::path path = Write("model.qor", Model(c.version));
    ::testing::internal::CaptureStderr();
    if (c.warnings < 0) {
      EXPECT_THAT([&] { qor::load_model(path); },
                  ThrowsMessage<std::runtime_error>(
                      StrEq(std::string("Model config is an unsupported version ") + c.version + ".")));
      ::testing::internal::GetCapturedStderr();
      // The capture is ended before moving on, because GoogleTest allows one stderr capture at a
      // time and the next case starts its own.
      continue;
    }
    EXPECT_NE(qor::load_model(path), nullptr);
    const std::string line = std::string("Model config is a partially-supported version ") + c.version +
                             ". Continuing with partial support.\n";
    std::string expected;
    for (int i = 0; i < c.warnings; ++i)
      expected += line;
    // Comparing the whole captured text also catches unexpected output from versions that should
    // load silently.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
  }

  // The middle component, 99999999999, is larger than a 32-bit int can hold (2147483647), and this
  // must surface as out_of_range, unlike malformed text.
  EXPECT_THAT([] { qor::check_model_version("0.99999999999.0"); },
              ThrowsMessage<std::out_of_range>(StrEq("Version string out of range: 0.99999999999.0")));
  EXPECT_THAT([] { qor::parse_model_version("a.1.2"); },
              ThrowsMessage<std::invalid_argument>(StrEq("Invalid version string: a.1.2")));
  EXPECT_THAT([] { qor::parse_model_version("1.-2.3"); },
              ThrowsMessage<std::invalid_argument>(StrEq("Negative version component: 1.-2.3")));
  // The parser alone is more lenient than the load check: it accepts a leading space and trailing
  // text. The next line folds the parts into one number, 1 * 10000 + 2 * 100 + 3 = 10203, so
  // swapped components would show.
  const qor::ModelVersion v = qor::parse_model_version(" 1.2.3x");
  EXPECT_EQ(v.major * 10000 + v.minor * 100 + v.patch, 10203);
}

TEST_F(LoaderTest, RecordFieldsWeightsMetadataAndRate)
{
  qor::ModelRecord record;
  auto model = qor::load_model(
      Write(
          "m.qor",
          Model(
              "0.7.0",
              R"(, "sample_rate": 48000, "metadata": {"loudness": null, "input_level_dbu": 12.3, "output_level_dbu": -4})")),
      record);
  auto* keeper = dynamic_cast<WeightKeeper*>(model.get());
  ASSERT_NE(keeper, nullptr);
  EXPECT_EQ(keeper->weights, (std::vector<float>{1.0f, 1.0f, 0.5f}));
  EXPECT_EQ(model->ExpectedSampleRate(), 48000.0);
  EXPECT_FALSE(model->Loudness().has_value());
  // Compared with a float literal because 12.3 has no exact binary form; the double 12.3 would
  // differ from the value rounded to float.
  EXPECT_EQ(model->InputLevelDbu(), 12.3f);
  EXPECT_EQ(model->OutputLevelDbu(), -4.0f);
  EXPECT_TRUE(model->WarmUpOnReset());

  // The caller's record keeps the weights; a second model can be built from it, which empties it.
  EXPECT_EQ(record.weights.size(), 3u);
  EXPECT_EQ(record.architecture, "TestWeightKeeper");
  auto second = qor::create_model(record);
  EXPECT_NE(second.get(), model.get());
  EXPECT_EQ(dynamic_cast<WeightKeeper*>(second.get())->weights.size(), 3u);
  EXPECT_TRUE(record.weights.empty());

  // Metadata that is not an object is ignored, not refused, and a missing sample rate is reported
  // as -1.
  auto plain = qor::load_model(Write("p.qor", Model("0.7.0", R"(, "metadata": 5)")));
  EXPECT_EQ(plain->ExpectedSampleRate(), -1.0);
  EXPECT_FALSE(plain->InputLevelDbu().has_value());
}

TEST_F(LoaderTest, TypeErrorsPassThrough)
{
  struct Case {
    const char* name;
    std::string text;
    int id;
  };
  // The required keys are present in each text, so loading gets past the key checks and fails on
  // conversion. Id 302 is the JSON library's code for a value of the wrong type. A boolean is
  // refused as a sample rate although it is accepted as a weight.
  const Case cases[] = {
      {"version number", R"({"version": 7, "architecture": "TestWeightKeeper", "config": {}, "weights": []})", 302},
      {"weights object", R"({"version": "0.7.0", "architecture": "TestWeightKeeper", "config": {}, "weights": {}})",
       302},
      {"weight string", R"({"version": "0.7.0", "architecture": "TestWeightKeeper", "config": {}, "weights": ["1"]})",
       302},
      {"architecture number", R"({"version": "0.7.0", "architecture": 3, "config": {}, "weights": []})", 302},
      {"rate null", Model("0.7.0", R"(, "sample_rate": null)"), 302},
      {"rate boolean", Model("0.7.0", R"(, "sample_rate": true)"), 302},
      {"loudness string", Model("0.7.0", R"(, "metadata": {"loudness": "-18"})"), 302},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      qor::load_model(Write("t.qor", c.text));
      ADD_FAILURE() << "accepted";
    } catch (const nlohmann::json::type_error& e) {
      EXPECT_EQ(e.id, c.id) << e.what();
    }
  }
}

TEST_F(LoaderTest, ExtensionChoosesTheReader)
{
  // Any case of ".wav" goes to the WAV reader, which refuses JSON; a ".wav.qor" is a model file.
  const std::string text = Model("0.7.0");
  for (const char* name : {"Amp.WAV", "amp.Wav"}) {
    SCOPED_TRACE(name);
    const fs::path path = Write(name, text);
    EXPECT_THROW(qor::load_model(path), std::exception);
    // The file is loaded again because EXPECT_THROW above accepts any standard exception. The more
    // specific handler has to come first, since the first matching one is taken.
    try {
      qor::load_model(path);
    } catch (const qor::QorFileValidationError&) {
      ADD_FAILURE() << "read as a model file";
    } catch (const std::exception&) {
    }
  }
  // Only the last extension counts, so this name ends in ".qor"; a name with no extension is read
  // as a model file as well.
  EXPECT_NE(qor::load_model(Write("amp.wav.qor", text)), nullptr);
  EXPECT_NE(qor::load_model(Write("amp", text)), nullptr);
}

TEST(LoaderNestedTest, NestedModelsAndTheRegistry)
{
  const auto model = nlohmann::json::parse(
      R"({"version": "0.7.0", "architecture": "TestWeightKeeper", "config": {}, "weights": [2]})");
  EXPECT_NE(qor::load_model_json(model), nullptr);

  try {
    qor::load_model_json(nlohmann::json::array({1, 2}));
    ADD_FAILURE() << "accepted an array";
  } catch (const nlohmann::json::type_error& e) {
    // Id 305 is the JSON library's error for indexing a non-object with a string key, so on this
    // path an array is not turned into a file validation error.
    EXPECT_EQ(e.id, 305);
  }
  for (const char* key : {"version", "architecture", "config"}) {
    SCOPED_TRACE(key);
    nlohmann::json partial = model;
    partial.erase(key);
    // JSON library exceptions do not derive from runtime_error, so this also shows that a missing
    // key is detected before the library complains.
    EXPECT_THROW(qor::load_model_json(partial), std::runtime_error);
  }
  nlohmann::json no_weights = model;
  no_weights.erase("weights");
  EXPECT_THAT([&] { qor::load_model_json(no_weights); },
              ThrowsMessage<std::runtime_error>(StrEq("Corrupted model file is missing weights.")));
  nlohmann::json unknown = model;
  unknown["architecture"] = "Transformer";
  EXPECT_THAT([&] { qor::load_model_json(unknown); },
              ThrowsMessage<std::runtime_error>(StrEq("No config parser registered for architecture: Transformer")));
  // A name can be registered once. The duplicate is reported even though the parser passed here is
  // null.
  EXPECT_THAT([] { qor::ArchitectureRegistry::Instance().Register("TestWeightKeeper", nullptr); },
              ThrowsMessage<std::runtime_error>(StrEq("Config parser already registered for: TestWeightKeeper")));
}

TEST(RegistryTest, EveryArchitectureRegistersItself)
{
  const auto names = qor::ArchitectureRegistry::Instance().Names();
  // Contains tolerates additional names, such as the test architecture above. The check would fail
  // if a linker dropped an object file whose registration nothing else refers to.
  for (const char* name : {"ConvNet", "Linear", "LSTM", "Sequential", "SlimmableContainer", "WaveNet"})
    EXPECT_THAT(names, ::testing::Contains(name));
}

} // namespace
