/*
 * Turns a .qor JSON file, a byte buffer, a nested JSON tree or a WAV file into a ready DSP. A
 * file's text is measured against the memory budget, parsed, checked for its required keys and
 * unpacked into a ModelRecord; the architecture registry then makes a configuration object, which
 * builds the model around the weights. The version is checked when JSON fields are read and again
 * when the model is built. What stays in memory during construction is reserved against the
 * budget. The list of version checkers is process-wide state, walked under a mutex.
 */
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
#include <type_traits>
#include <utility>

#include "model/json_reader.h"
#include "model/memory_budget.h"
#include "model/registry.h"
#include "model/wav_reader.h"

namespace qor {

namespace {

// Held by check_model_version while it walks the checker list. As a function-local static it
// exists from its first use, even during static initialisation.
std::mutex& version_check_mutex()
{
  static std::mutex mutex;
  return mutex;
}

// Accepts exactly three dot-separated runs of digits: "1.2.0" matches, "1.2" and "1.2.0-rc1" do
// not.
const std::regex& version_pattern()
{
  static const std::regex pattern(R"(^\d+\.\d+\.\d+$)", std::regex::ECMAScript);
  return pattern;
}

// Compares numbers, not text, so 1.9.0 sorts before 1.10.0.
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
  // If the supported range were 1.2.0 to 1.4.2, then 1.1.9 and 1.5.0 would be unsupported, 1.3.9
  // supported and 1.4.5 partially supported.
  VersionSupport CheckVersion(const std::string& version) override
  {
    // The pattern must come first: std::stoi in parse_model_version stops at the first non-digit,
    // so "1.2.0-rc1" would otherwise pass as 1.2.0.
    if (!std::regex_match(version, version_pattern()))
      return VersionSupport::Unsupported;
    const ModelVersion v = parse_model_version(version);
    const ModelVersion latest = parse_model_version(latest_supported_version);
    const ModelVersion earliest = parse_model_version(earliest_supported_version);
    if (version_less(v, earliest))
      return VersionSupport::Unsupported;
    if (v.major > latest.major || (v.major == latest.major && v.minor > latest.minor))
      return VersionSupport::Unsupported;
    // Only a version with the latest major and minor but a higher patch gets this far and is still
    // greater.
    if (version_less(latest, v))
      return VersionSupport::PartiallySupported;
    return VersionSupport::Supported;
  }
};

// Gives ".wav" for "Model.WAV" and an empty string for a name without an extension. The lambda
// takes unsigned char because std::tolower is undefined for negative values.
std::string lower_extension(const std::filesystem::path& path)
{
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

} // namespace

// Returned by reference, so a checker appended here takes part in later calls of
// check_model_version.
std::vector<std::shared_ptr<IVersionSupportChecker>>& version_support_checkers()
{
  static std::vector<std::shared_ptr<IVersionSupportChecker>> checkers{std::make_shared<CoreVersionSupportChecker>()};
  return checkers;
}

ModelVersion parse_model_version(const std::string& version)
{
  // Split at the first two dots; the third part runs to the end.
  const size_t first = version.find('.');
  // Without a first dot the second search is skipped, since npos + 1 would wrap to 0 and restart
  // at the beginning.
  const size_t second = first == std::string::npos ? std::string::npos : version.find('.', first + 1);
  // For "1.10.3" the dots are at 1 and 4, giving "1", substr(2, 2) = "10" and "3". For "1.10" the
  // middle count is huge and substr clips it to the end, while the third part is empty and makes
  // std::stoi throw invalid_argument.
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

// The most favourable verdict of the checkers wins, so one that accepts a version outweighs others
// that refuse it. std::max relies on the enumerators rising from Unsupported to Supported. With an
// empty list the verdict stays Unsupported.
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

namespace {

// A parsed model file and the measures of its tree.
struct ParsedModelFile {
  nlohmann::json tree;
  // Filled in by read_model_json; load_parsed_file reserves its kept_bytes while the model is
  // built.
  JsonTreeSize size;
};

// validate_model_file's checks of the text: strict JSON within the depth and memory limits, a root
// object, the required keys. held_bytes is what the caller keeps meanwhile (the text).
ParsedModelFile parse_model_file(const char* data, std::size_t length, const std::string& name, std::int64_t held_bytes)
{
  ParsedModelFile file;
  try {
    file.tree = read_model_json(data, length, held_bytes, &file.size);
  } catch (const nlohmann::json::parse_error& e) {
    throw QorFileValidationError("Could not parse .qor file [" + name + "]: " + e.what());
  } catch (const JsonLimitError& e) {
    throw QorFileValidationError("Could not parse .qor file [" + name + "]: " + e.what() + ".");
  }
  // Tested before the keys, because contains is false on an array or a number and the error would
  // then blame a missing key.
  if (!file.tree.is_object())
    throw QorFileValidationError("Invalid .qor file [" + name + "]: root JSON value must be an object.");
  for (const char* key : {"version", "architecture", "config", "weights"})
    if (!file.tree.contains(key))
      throw QorFileValidationError("Invalid .qor file [" + name + "]: missing required key \"" + key + "\".");
  return file;
}

ParsedModelFile read_model_file(const std::filesystem::path& path)
{
  const std::string name = path.string();
  if (!std::filesystem::exists(path))
    throw QorFileValidationError("Could not validate .qor file [" + name + "]: file does not exist.");
  std::ifstream stream(path, std::ios::binary);
  // A folder opens on Linux but fails at the first read; it is as unreadable as a locked file.
  std::error_code error;
  // The error_code overload reports a failure through error instead of throwing, so the check
  // below can turn it into a validation error.
  const std::uintmax_t length = std::filesystem::file_size(path, error);
  if (!stream.is_open() || std::filesystem::is_directory(path) || error)
    throw QorFileValidationError("Could not validate .qor file [" + name + "]: file could not be read.");
  // The text is held while its tree is built, so a file beyond the budget can never fit.
  if (length > std::uintmax_t(std::max<std::int64_t>(0, memory_budget() - reserved_memory())))
    throw QorFileValidationError("Could not validate .qor file [" + name + "]: the file has " +
                                 describe_bytes(std::int64_t(std::min<std::uintmax_t>(length, INT64_MAX))) +
                                 ", more than the memory limit of one model, " + describe_bytes(memory_budget()) + ".");
  std::string text(static_cast<std::size_t>(length), '\0');
  stream.read(text.data(), static_cast<std::streamsize>(length));
  // A short count means the read failed or the file shrank after it was measured.
  if (stream.gcount() != static_cast<std::streamsize>(length))
    throw QorFileValidationError("Could not validate .qor file [" + name + "]: file could not be read.");
  return parse_model_file(text.data(), text.size(), name, std::int64_t(text.size()));
}

// What the steps of parse_model_json read, without copying the configuration or the metadata.
struct ModelFields {
  std::string version;
  std::string architecture;
  // Points into the tree given to read_model_fields, so that tree must outlive this struct and
  // keep its "config" in place.
  const nlohmann::json* config = nullptr;
  const nlohmann::json* metadata = nullptr; // null when absent
  std::vector<float> weights;
  double expected_sample_rate = -1.0;
};

// The fields parse_model_json reads, in its order and with its errors.
ModelFields read_model_fields(const nlohmann::json& model)
{
  // A nested model is not checked as a file is; refuse the same gaps before anything is read.
  if (model.is_object())
    for (const char* key : {"version", "architecture", "config"})
      if (!model.contains(key))
        throw std::runtime_error(std::string("Nested model is missing required key \"") + key + "\".");

  ModelFields fields;
  // On a value that is not an object, operator[] raises the library's type error 305.
  fields.version = model["version"].get<std::string>();
  // Checked before the other fields are read, so a model of an unsupported version fails with that
  // message and not with an error about its contents.
  check_model_version(fields.version);
  fields.config = &model["config"];
  const auto weights_it = model.find("weights");
  if (weights_it == model.end())
    throw std::runtime_error("Corrupted model file is missing weights.");
  fields.weights = weights_it->get<std::vector<float>>();
  fields.architecture = model["architecture"].get<std::string>();
  const auto metadata_it = model.find("metadata");
  fields.metadata = metadata_it != model.end() ? &*metadata_it : nullptr;
  const auto rate_it = model.find("sample_rate");
  fields.expected_sample_rate = rate_it != model.end() ? rate_it->get<double>() : -1.0;
  return fields;
}

// parse_model_json's steps; the record changes only once every field has been read. A tree the
// caller gives up (an rvalue) has its configuration and its metadata moved into the record instead
// of copied.
template <class Json> void fill_record(Json&& model, ModelRecord& record)
{
  ModelFields fields = read_model_fields(model);
  record.version = std::move(fields.version);
  record.architecture = std::move(fields.architecture);
  // Json is deduced as plain nlohmann::json only for an rvalue; for parse_model_json's const
  // argument it is a const reference, and the copying branch is compiled.
  if constexpr (std::is_same_v<Json, nlohmann::json>) {
    // From here fields.config points at a moved-from value. This branch no longer reads through
    // it, and uses fields.metadata only for its null test.
    record.config = std::move(model["config"]);
    record.metadata = fields.metadata != nullptr ? std::move(model["metadata"]) : nlohmann::json();
  } else {
    record.config = *fields.config;
    record.metadata = fields.metadata != nullptr ? *fields.metadata : nlohmann::json();
  }
  record.weights = std::move(fields.weights);
  record.expected_sample_rate = fields.expected_sample_rate;
}

// build_model takes its metadata by reference, so an absent one needs a null value with a lasting
// address.
const nlohmann::json& null_json()
{
  static const nlohmann::json value;
  return value;
}

// create_model's steps on the parts of a model; make builds it from its configuration object.
template <class Make>
std::unique_ptr<DSP> build_model(const std::string& version, const std::string& architecture,
                                 const nlohmann::json& config, const nlohmann::json& metadata, double rate, Make&& make)
{
  // Repeated here because create_model accepts a record from its caller, which need not have gone
  // through read_model_fields.
  check_model_version(version);
  std::optional<double> loudness, input_level, output_level;
  // Read before construction, so a value of the wrong type throws before the model is built.
  if (!metadata.is_null()) {
    loudness = read_metadata_number(metadata, "loudness");
    input_level = read_metadata_number(metadata, "input_level_dbu");
    output_level = read_metadata_number(metadata, "output_level_dbu");
  }
  std::unique_ptr<DSP> model;
  {
    // The inner scope destroys the configuration object as soon as the model exists.
    auto parsed = ArchitectureRegistry::Instance().CreateConfig(architecture, config, rate);
    model = make(*parsed);
  }
  // The optionals keep an absent value apart from a real 0; an absent one leaves the model's own
  // setting untouched.
  if (loudness)
    model->SetLoudness(*loudness);
  if (input_level)
    model->SetInputLevelDbu(static_cast<float>(*input_level));
  if (output_level)
    model->SetOutputLevelDbu(static_cast<float>(*output_level));
  return model;
}

// Builds the model of a filled record, which keeps its fields; while it is built, the record's
// parts (config_bytes for its trees) are reserved.
std::unique_ptr<DSP> build_from_record(const ModelRecord& record, std::int64_t config_bytes)
{
  MemoryReservation held(config_bytes);
  // With 4-byte floats, 1,000 weights add 4,000 bytes.
  held.Add(std::int64_t(record.weights.size()) * std::int64_t(sizeof(float)));
  return build_model(
      record.version, record.architecture, record.config, record.metadata, record.expected_sample_rate,
      [&](ModelConfig& config) { return config.CreateModelFrom(record.weights, record.expected_sample_rate); });
}

std::unique_ptr<DSP> load_parsed_file(ParsedModelFile file, ModelRecord& record)
{
  const std::int64_t kept = file.size.kept_bytes;
  // Only the configuration and the metadata leave the tree; the weights are converted into a
  // separate float list, so their JSON values remain until the next line frees them.
  fill_record(std::move(file.tree), record);
  file.tree = nlohmann::json(); // the rest of the tree (the weights' values) goes now
  return build_from_record(record, kept);
}

} // namespace

nlohmann::json validate_model_file(const std::filesystem::path& path) { return read_model_file(path).tree; }

nlohmann::json validate_model_bytes(const char* data, std::size_t size, const std::string& name)
{
  // Passes 0 held bytes, so the caller's buffer is not counted against the budget.
  return parse_model_file(data, size, name, 0).tree;
}

void parse_model_json(const nlohmann::json& model, ModelRecord& record) { fill_record(model, record); }

// Gives nullopt only for numbers that do not fit an int; a string or an object reaches get and
// throws the library's type error.
std::optional<int> read_json_int(const nlohmann::json& value)
{
  bool in_range = true;
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The conversion truncates towards zero, so the bounds lie one beyond the range and are
    // exclusive: 2147483647.9 becomes 2147483647, while 2147483648.0 is refused. NaN fails both
    // comparisons and is refused too.
    in_range = d > double(INT_MIN) - 1.0 && d < double(INT_MAX) + 1.0;
  } else if (value.is_number_unsigned()) {
    // Must precede the signed case, since is_number_integer is also true for unsigned values;
    // 18446744073709551615 read as int64 would become -1 and pass.
    in_range = value.get<std::uint64_t>() <= std::uint64_t(INT_MAX);
  } else if (value.is_number_integer()) {
    const std::int64_t v = value.get<std::int64_t>();
    in_range = v >= INT_MIN && v <= INT_MAX;
  }
  if (!in_range)
    return std::nullopt;
  return value.get<int>();
}

// Uses the stream's default six significant digits: 44100 gives "44100", 1234567 gives
// "1.23457e+06".
std::string format_rate(double rate)
{
  std::ostringstream text;
  text << rate;
  return text.str();
}

// Missing and null both count as absent; a present value that is not a number makes get throw.
std::optional<double> read_metadata_number(const nlohmann::json& metadata, const std::string& key)
{
  if (!metadata.is_object())
    return std::nullopt;
  const auto it = metadata.find(key);
  if (it == metadata.end() || it->is_null())
    return std::nullopt;
  return it->get<double>();
}

// Uses up the record's weights but leaves its other fields in place, unlike build_from_record,
// which keeps the weights too.
std::unique_ptr<DSP> create_model(ModelRecord& record)
{
  // The list moves into the model's construction and lives until it is built.
  MemoryReservation held(json_tree_bytes(record.config) + json_tree_bytes(record.metadata));
  // Must be counted before build_model, whose callback moves the list away.
  held.Add(std::int64_t(record.weights.size()) * std::int64_t(sizeof(float)));
  auto model = build_model(
      record.version, record.architecture, record.config, record.metadata, record.expected_sample_rate,
      [&](ModelConfig& config) { return config.CreateModel(std::move(record.weights), record.expected_sample_rate); });
  // Leaves the list empty whatever the construction did with it. If building throws, this line is
  // not reached.
  record.weights.clear();
  return model;
}

std::unique_ptr<DSP> load_model(const std::filesystem::path& path)
{
  ModelRecord record;
  return load_model(path, record);
}

std::unique_ptr<DSP> load_model(const std::filesystem::path& path, ModelRecord& record)
{
  // The extension alone selects the WAV reader, in any letter case; other paths are read as JSON.
  if (lower_extension(path) == ".wav") {
    read_wav_model_record(path, record);
    return build_from_record(record, json_tree_bytes(record.config));
  }
  // The file's text is local to read_model_file, so it is already freed when the model is built.
  return load_parsed_file(read_model_file(path), record);
}

std::unique_ptr<DSP> load_model_bytes(const char* data, std::size_t size, const std::string& name)
{
  ModelRecord record;
  return load_parsed_file(parse_model_file(data, size, name, 0), record);
}

std::unique_ptr<DSP> load_model_json(const nlohmann::json& model)
{
  // Lives until the function returns, so a model nested inside this one is built while this level
  // is still open.
  const ModelNestingLevel level;
  ModelFields fields = read_model_fields(model);
  // Reserves only the float list made here; the configuration and metadata are used in place in
  // the caller's tree.
  MemoryReservation held(std::int64_t(fields.weights.size()) * std::int64_t(sizeof(float)));
  return build_model(
      fields.version, fields.architecture, *fields.config, fields.metadata != nullptr ? *fields.metadata : null_json(),
      fields.expected_sample_rate,
      [&](ModelConfig& config) { return config.CreateModel(std::move(fields.weights), fields.expected_sample_rate); });
}

} // namespace qor
