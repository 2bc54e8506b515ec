// Model-file loading: validation, the top-level format, the version check and construction
// through the architecture registry. Loads run on any thread; nothing here keeps state between
// calls.
//
// A load is bounded (model/memory_budget.h): the file's JSON is read under the depth and memory
// limits, nested models at most kMaxModelNesting deep, and what the load keeps while the model is
// built (the configuration, the weights) is reserved, so that every model's own budget check sees
// it. Every refusal is an ordinary exception of the kinds below.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/dsp.h"

namespace qor {

// One model from parsing to construction.
struct ModelRecord {
  std::string version;
  std::string architecture;
  nlohmann::json config;
  nlohmann::json metadata;
  std::vector<float> weights;
  double expected_sample_rate = -1.0;
};

// A model file that cannot be used; thrown only by validate_model_file.
class QorFileValidationError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class VersionSupport : int { Unsupported = 0, PartiallySupported = 1, Supported = 2 };

struct ModelVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

inline const std::string earliest_supported_version = "0.5.0";
inline const std::string latest_supported_version = "0.7.0";

class IVersionSupportChecker {
public:
  virtual ~IVersionSupportChecker() = default;
  virtual VersionSupport CheckVersion(const std::string& version) = 0;
};

// A ".wav" extension (any case) reads a WAV impulse response into a Linear record; anything else
// is read as a model file.
std::unique_ptr<DSP> load_model(const std::filesystem::path& path);
// As above; record keeps every field, the weights included (the model is built from them without
// another copy of the list when its architecture only reads them).
std::unique_ptr<DSP> load_model(const std::filesystem::path& path, ModelRecord& record);
// A model file's bytes in memory, through the same checks and construction as a model file on
// disk; name stands for the path in the messages. Never read as WAV.
std::unique_ptr<DSP> load_model_bytes(const char* data, std::size_t size, const std::string& name);
// A nested model object: parsed and built without the file checks, one nesting level deeper than
// its caller (std::runtime_error "Nested models are deeper than the limit of 8 levels" past the
// limit). Neither its configuration nor its metadata is copied.
std::unique_ptr<DSP> load_model_json(const nlohmann::json& model);
// The file checks, in order. The file is read whole and checked as validate_model_bytes does; a
// file larger than the memory budget is refused before it is read.
nlohmann::json validate_model_file(const std::filesystem::path& path);
// validate_model_file's checks of the text, on bytes in memory: strict JSON, at most kMaxJsonDepth
// levels deep and within the memory budget (QorFileValidationError "Could not parse .qor file
// [name]: " + the reason), a root object, the required keys.
nlohmann::json validate_model_bytes(const char* data, std::size_t size, const std::string& name);
void parse_model_json(const nlohmann::json& model, ModelRecord& record);
// Moves the weights out of the record into the model.
std::unique_ptr<DSP> create_model(ModelRecord& record);
// The JSON library's integer conversion (a number cut toward zero, a boolean as 0 or 1, any other
// type its type error 302), but nothing for a number outside int, whose cast would be undefined.
// Callers report the range error in their own words.
std::optional<int> read_json_int(const nlohmann::json& value);
// A sample rate as load errors show it: the stream's default six significant digits.
std::string format_rate(double rate);
std::optional<double> read_metadata_number(const nlohmann::json& metadata, const std::string& key);
void check_model_version(std::string version);
ModelVersion parse_model_version(const std::string& version);
std::vector<std::shared_ptr<IVersionSupportChecker>>& version_support_checkers();

} // namespace qor
