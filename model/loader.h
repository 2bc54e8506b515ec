// Model-file loading: validation, the top-level format, the version check and construction
// through the architecture registry. Loads run on any thread; nothing here keeps state between
// calls.
#pragma once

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
// As above; record keeps every field, the weights included.
std::unique_ptr<DSP> load_model(const std::filesystem::path& path, ModelRecord& record);
// A nested model object: parsed and built without the file checks.
std::unique_ptr<DSP> load_model_json(const nlohmann::json& model);
nlohmann::json validate_model_file(const std::filesystem::path& path);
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
