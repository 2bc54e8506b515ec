/*
 * Stores the dismissal of the donation dialog as two key=value lines and decides from them whether
 * to show it again. The reading side trims each line and collects the pairs in a map; the writing
 * side edits the file's lines in place, so lines it does not match go back as they were.
 */
#include "plugin/settings_file.h"

#include <map>
#include <system_error>

#include "framework/plugin/app_support_path.h"
#include "framework/plugin/ini_file.h"
#include "plugin/corvalis.h"

namespace {

constexpr const char* kBlanks = " \t\r\n";

// Blank-only text gives an empty string. For " a b\r" the first index is 1 and the last 3, so 3
// characters, "a b", are kept.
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

std::filesystem::path GetSettingsFilePath() { return iplug::SettingsFilePath("Kestrane"); }

bool ShouldShowDonationModal()
{
  iplug::IniFile file;
  if (!file.Load(GetSettingsFilePath()))
    return true;
  std::map<std::string, std::string> entries;
  for (const std::string& line : file.Lines()) {
    const std::string trimmed = Trim(line);
    // Section headers are skipped like comments, so a key counts whichever section it stands in.
    if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';' || trimmed[0] == '[')
      continue;
    const size_t equals = trimmed.find('=');
    if (equals == std::string::npos)
      continue;
    // Only the first "=" splits, so "a = b=c" stores "b=c" under "a"; a later line with the same
    // key overwrites it.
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
  // The shared editor keeps the standalone host's sections and every other line; it creates
  // the folder and writes through a temporary file and a rename.
  const std::filesystem::path path = GetSettingsFilePath();
  std::error_code error;
  // An existing folder is no error here, and the error_code overload reports failure without
  // throwing.
  std::filesystem::create_directories(path.parent_path(), error);
  if (error)
    return false;
  iplug::IniFile file;
  file.Load(path);
  std::vector<std::string>& lines = file.Lines();
  // With no lines at all, the header goes in first so that both appended keys stand under it.
  if (lines.empty())
    lines.push_back("[Kestrane]");
  SetSettingsLine(lines, kDonationDontShowAgainKey, "1");
  SetSettingsLine(lines, kDonationVersionKey, kPluginVersionString);
  return file.Save(path);
}
