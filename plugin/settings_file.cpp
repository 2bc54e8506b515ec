#include "plugin/settings_file.h"

#include <fstream>
#include <map>
#include <system_error>
#include <unistd.h>

#include "framework/plugin/app_support_path.h"
#include "plugin/corvalis.h"

namespace {

constexpr const char* kBlanks = " \t\r\n";

std::string Trim(const std::string& text)
{
  const size_t first = FirstNonBlank(text);
  if (first == std::string::npos)
    return "";
  return text.substr(first, LastNonBlank(text) - first + 1);
}

} // namespace

size_t FirstNonBlank(const std::string& text) { return text.find_first_not_of(kBlanks); }

size_t LastNonBlank(const std::string& text) { return text.find_last_not_of(kBlanks); }

std::filesystem::path GetSettingsFilePath()
{
  iplug::WDL_String folder;
  iplug::AppSupportPath(folder);
  return std::filesystem::path(folder.str()) / "Kestrane" / "settings.ini";
}

bool ShouldShowDonationModal()
{
  std::ifstream file(GetSettingsFilePath());
  if (!file.is_open())
    return true;
  std::map<std::string, std::string> entries;
  std::string line;
  while (std::getline(file, line)) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';' || trimmed[0] == '[')
      continue;
    const size_t equals = trimmed.find('=');
    if (equals == std::string::npos)
      continue;
    entries[Trim(trimmed.substr(0, equals))] = Trim(trimmed.substr(equals + 1));
  }
  const auto dontShow = entries.find(kDonationDontShowAgainKey);
  const auto version = entries.find(kDonationVersionKey);
  const bool dismissed = dontShow != entries.end() && dontShow->second == "1" && version != entries.end() &&
                         version->second == kPluginVersionString;
  return !dismissed;
}

void SetSettingsLine(std::vector<std::string>& lines, const std::string& key, const std::string& value)
{
  std::string newLine = key;
  newLine += '=';
  newLine += value;
  for (std::string& line : lines) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos && Trim(line.substr(0, equals)) == key) {
      line = newLine;
      return;
    }
  }
  lines.push_back(newLine);
}

bool SaveDonationModalDismissed()
{
  const std::filesystem::path path = GetSettingsFilePath();
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error)
    return false;

  std::vector<std::string> lines;
  {
    std::ifstream file(path);
    std::string line;
    while (file.is_open() && std::getline(file, line))
      lines.push_back(line);
  }
  if (lines.empty())
    lines.push_back("[Kestrane]");
  SetSettingsLine(lines, kDonationDontShowAgainKey, "1");
  SetSettingsLine(lines, kDonationVersionKey, kPluginVersionString);

  // The temporary file sits beside the target so the rename stays on one file system and is
  // atomic; the process id keeps two processes from sharing it.
  std::filesystem::path temporary = path;
  std::string suffix = ".";
  suffix += std::to_string(static_cast<long>(getpid()));
  suffix += ".tmp";
  temporary += suffix;
  {
    std::ofstream out(temporary, std::ios::trunc);
    if (!out.is_open())
      return false;
    for (const std::string& line : lines)
      out << line << "\n";
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temporary, error);
      return false;
    }
  }
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}
