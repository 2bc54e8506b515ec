#include "model/loader.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <sstream>

#include "model/registry.h"
#include "model/wav_reader.h"

namespace qor {

namespace {

std::mutex& version_check_mutex()
{
  static std::mutex mutex;
  return mutex;
}

const std::regex& version_pattern()
{
  static const std::regex pattern(R"(^\d+\.\d+\.\d+$)", std::regex::ECMAScript);
  return pattern;
}

bool version_less(const ModelVersion& a, const ModelVersion& b)
{
  if (a.major != b.major)
    return a.major < b.major;
  if (a.minor != b.minor)
    return a.minor < b.minor;
  return a.patch < b.patch;
}

class CoreVersionSupportChecker : public IVersionSupportChecker {
public:
  VersionSupport CheckVersion(const std::string& version) override
  {
    if (!std::regex_match(version, version_pattern()))
      return VersionSupport::Unsupported;
    const ModelVersion v = parse_model_version(version);
    const ModelVersion latest = parse_model_version(latest_supported_version);
    const ModelVersion earliest = parse_model_version(earliest_supported_version);
    if (version_less(v, earliest))
      return VersionSupport::Unsupported;
    if (v.major > latest.major || (v.major == latest.major && v.minor > latest.minor))
      return VersionSupport::Unsupported;
    if (version_less(latest, v))
      return VersionSupport::PartiallySupported;
    return VersionSupport::Supported;
  }
};

std::string lower_extension(const std::filesystem::path& path)
{
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

} // namespace

std::vector<std::shared_ptr<IVersionSupportChecker>>& version_support_checkers()
{
  static std::vector<std::shared_ptr<IVersionSupportChecker>> checkers{std::make_shared<CoreVersionSupportChecker>()};
  return checkers;
}

ModelVersion parse_model_version(const std::string& version)
{
  // Split at the first two dots; the third part runs to the end.
  const size_t first = version.find('.');
  const size_t second = first == std::string::npos ? std::string::npos : version.find('.', first + 1);
  const std::string parts[3] = {
      version.substr(0, first),
      first == std::string::npos ? std::string() : version.substr(first + 1, second - first - 1),
      second == std::string::npos ? std::string() : version.substr(second + 1),
  };
  int values[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    try {
      values[i] = std::stoi(parts[i]);
    } catch (const std::out_of_range&) {
      throw std::out_of_range("Version string out of range: " + version);
    } catch (const std::invalid_argument&) {
      throw std::invalid_argument("Invalid version string: " + version);
    }
  }
  if (values[0] < 0 || values[1] < 0 || values[2] < 0)
    throw std::invalid_argument("Negative version component: " + version);
  return {values[0], values[1], values[2]};
}

void check_model_version(std::string version)
{
  VersionSupport result = VersionSupport::Unsupported;
  {
    std::lock_guard<std::mutex> lock(version_check_mutex());
    for (const auto& checker : version_support_checkers())
      result = std::max(result, checker->CheckVersion(version));
  }
  switch (result) {
  case VersionSupport::Unsupported:
    throw std::runtime_error("Model config is an unsupported version " + version + ".");
  case VersionSupport::PartiallySupported:
    std::cerr << "Model config is a partially-supported version " << version << ". Continuing with partial support."
              << std::endl;
    return;
  case VersionSupport::Supported:
    return;
  }
}

nlohmann::json validate_model_file(const std::filesystem::path& path)
{
  const std::string name = path.string();
  if (!std::filesystem::exists(path))
    throw QorFileValidationError("Could not validate .qor file [" + name + "]: file does not exist.");
  std::ifstream stream(path, std::ios::binary);
  // A folder opens on Linux but fails at the first read; it is as unreadable as a locked file.
  if (!stream.is_open() || std::filesystem::is_directory(path))
    throw QorFileValidationError("Could not validate .qor file [" + name + "]: file could not be read.");

  nlohmann::json model;
  try {
    model = nlohmann::json::parse(stream, nullptr, true, false);
  } catch (const nlohmann::json::parse_error& e) {
    throw QorFileValidationError("Could not parse .qor file [" + name + "]: " + e.what());
  }
  if (!model.is_object())
    throw QorFileValidationError("Invalid .qor file [" + name + "]: root JSON value must be an object.");
  for (const char* key : {"version", "architecture", "config", "weights"})
    if (!model.contains(key))
      throw QorFileValidationError("Invalid .qor file [" + name + "]: missing required key \"" + key + "\".");
  return model;
}

void parse_model_json(const nlohmann::json& model, ModelRecord& record)
{
  // A nested model is not checked as a file is; refuse the same gaps before anything is read.
  if (model.is_object())
    for (const char* key : {"version", "architecture", "config"})
      if (!model.contains(key))
        throw std::runtime_error(std::string("Nested model is missing required key \"") + key + "\".");

  // On a value that is not an object, operator[] raises the library's type error 305.
  const std::string version = model["version"].get<std::string>();
  check_model_version(version);
  nlohmann::json config = model["config"];
  const auto weights_it = model.find("weights");
  if (weights_it == model.end())
    throw std::runtime_error("Corrupted model file is missing weights.");
  std::vector<float> weights = weights_it->get<std::vector<float>>();

  record.version = version;
  record.architecture = model["architecture"].get<std::string>();
  record.config = std::move(config);
  const auto metadata_it = model.find("metadata");
  record.metadata = metadata_it != model.end() ? *metadata_it : nlohmann::json();
  record.weights = std::move(weights);
  const auto rate_it = model.find("sample_rate");
  record.expected_sample_rate = rate_it != model.end() ? rate_it->get<double>() : -1.0;
}

std::optional<int> read_json_int(const nlohmann::json& value)
{
  bool in_range = true;
  if (value.is_number_float()) {
    const double d = value.get<double>();
    in_range = d > double(INT_MIN) - 1.0 && d < double(INT_MAX) + 1.0;
  } else if (value.is_number_unsigned()) {
    in_range = value.get<std::uint64_t>() <= std::uint64_t(INT_MAX);
  } else if (value.is_number_integer()) {
    const std::int64_t v = value.get<std::int64_t>();
    in_range = v >= INT_MIN && v <= INT_MAX;
  }
  if (!in_range)
    return std::nullopt;
  return value.get<int>();
}

std::string format_rate(double rate)
{
  std::ostringstream text;
  text << rate;
  return text.str();
}

std::optional<double> read_metadata_number(const nlohmann::json& metadata, const std::string& key)
{
  if (!metadata.is_object())
    return std::nullopt;
  const auto it = metadata.find(key);
  if (it == metadata.end() || it->is_null())
    return std::nullopt;
  return it->get<double>();
}

std::unique_ptr<DSP> create_model(ModelRecord& record)
{
  check_model_version(record.version);
  std::optional<double> loudness, input_level, output_level;
  if (!record.metadata.is_null()) {
    loudness = read_metadata_number(record.metadata, "loudness");
    input_level = read_metadata_number(record.metadata, "input_level_dbu");
    output_level = read_metadata_number(record.metadata, "output_level_dbu");
  }
  std::unique_ptr<DSP> model;
  {
    auto config =
        ArchitectureRegistry::Instance().CreateConfig(record.architecture, record.config, record.expected_sample_rate);
    model = config->CreateModel(std::move(record.weights), record.expected_sample_rate);
  }
  record.weights.clear();
  if (loudness)
    model->SetLoudness(*loudness);
  if (input_level)
    model->SetInputLevelDbu(static_cast<float>(*input_level));
  if (output_level)
    model->SetOutputLevelDbu(static_cast<float>(*output_level));
  return model;
}

std::unique_ptr<DSP> load_model(const std::filesystem::path& path)
{
  ModelRecord record;
  return load_model(path, record);
}

std::unique_ptr<DSP> load_model(const std::filesystem::path& path, ModelRecord& record)
{
  if (lower_extension(path) == ".wav")
    read_wav_model_record(path, record);
  else
    parse_model_json(validate_model_file(path), record);
  ModelRecord copy = record;
  return create_model(copy);
}

std::unique_ptr<DSP> load_model_json(const nlohmann::json& model)
{
  ModelRecord record;
  parse_model_json(model, record);
  return create_model(record);
}

} // namespace qor
