// The architecture registry: maps an architecture name to the parser of its "config" object.
//
// Each architecture's source file registers itself through a static ArchitectureRegistration, so
// the registry is complete before main runs and only read afterwards [any thread].
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/dsp.h"

namespace qor {

// An architecture's parsed configuration.
class ModelConfig {
public:
  virtual ~ModelConfig() = default;
  // Builds the model from the flat weight list (consumed front to back).
  virtual std::unique_ptr<DSP> CreateModel(std::vector<float> weights, double expected_sample_rate) = 0;
  // As CreateModel, from a list the caller keeps. The base hands CreateModel a copy; an
  // architecture that only reads its weights builds from the list itself.
  virtual std::unique_ptr<DSP> CreateModelFrom(const std::vector<float>& weights, double expected_sample_rate)
  {
    return CreateModel(weights, expected_sample_rate);
  }
};

// A parser may keep a reference to config in the configuration it returns: config must outlive
// that object's CreateModel (the loader keeps it so), which nested models rely on to be built
// without a copy of their part of the file.
using ConfigParser = std::function<std::unique_ptr<ModelConfig>(const nlohmann::json& config, double sample_rate)>;

class ArchitectureRegistry {
public:
  static ArchitectureRegistry& Instance();
  // Throws std::runtime_error "Config parser already registered for: " + name.
  void Register(const std::string& name, ConfigParser parser);
  // Throws std::runtime_error "No config parser registered for architecture: " + architecture.
  std::unique_ptr<ModelConfig> CreateConfig(const std::string& architecture, const nlohmann::json& config,
                                            double sample_rate) const;
  // The registered names, sorted.
  std::vector<std::string> Names() const;

private:
  std::unordered_map<std::string, ConfigParser> mParsers;
};

struct ArchitectureRegistration {
  ArchitectureRegistration(const std::string& name, ConfigParser parser);
};

} // namespace qor
