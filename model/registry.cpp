/*
 * Keeps one process-wide table from architecture name to config parser. Registration objects fill
 * it from their constructors; CreateConfig looks a name up and runs its parser, and an unknown
 * name throws.
 */
#include "model/registry.h"

#include <algorithm>
#include <stdexcept>

namespace qor {

ArchitectureRegistry& ArchitectureRegistry::Instance()
{
  // Built on first use, so static registrations in different source files can run in any order.
  static ArchitectureRegistry registry;
  return registry;
}

void ArchitectureRegistry::Register(const std::string& name, ConfigParser parser)
{
  if (mParsers.count(name) != 0)
    throw std::runtime_error("Config parser already registered for: " + name);
  mParsers.emplace(name, std::move(parser));
}

std::unique_ptr<ModelConfig> ArchitectureRegistry::CreateConfig(const std::string& architecture,
                                                                const nlohmann::json& config, double sample_rate) const
{
  const auto it = mParsers.find(architecture);
  if (it == mParsers.end())
    throw std::runtime_error("No config parser registered for architecture: " + architecture);
  return it->second(config, sample_rate);
}

std::vector<std::string> ArchitectureRegistry::Names() const
{
  std::vector<std::string> names;
  for (const auto& entry : mParsers)
    names.push_back(entry.first);
  // The unordered map yields no particular order, so sorting gives callers a stable list.
  std::sort(names.begin(), names.end());
  return names;
}

ArchitectureRegistration::ArchitectureRegistration(const std::string& name, ConfigParser parser)
{
  ArchitectureRegistry::Instance().Register(name, std::move(parser));
}

} // namespace qor
