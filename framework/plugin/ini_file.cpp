#include "framework/plugin/ini_file.h"

#include <fstream>
#include <system_error>
#include <unistd.h>

namespace iplug {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

bool EqualNoCase(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

// What one line of the document is.
struct LineKind {
  enum { kBlank, kComment, kHeader, kEntry, kOther } kind = kOther;
  std::string name; // the section of a header, the key of an entry
};

LineKind Classify(const std::string& line)
{
  const std::string text = IniFile::Trim(line);
  LineKind result;
  if (text.empty()) {
    result.kind = LineKind::kBlank;
  } else if (text[0] == ';' || text[0] == '#') {
    result.kind = LineKind::kComment;
  } else if (text[0] == '[') {
    result.kind = LineKind::kHeader;
    const size_t close = text.find(']');
    result.name =
        IniFile::Trim(std::string_view(text).substr(1, close == std::string::npos ? std::string::npos : close - 1));
  } else if (const size_t equals = text.find('='); equals != std::string::npos) {
    result.kind = LineKind::kEntry;
    result.name = IniFile::Trim(std::string_view(text).substr(0, equals));
  }
  return result;
}

} // namespace

std::string IniFile::Trim(std::string_view text)
{
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos)
    return "";
  return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

bool IniFile::Load(const std::filesystem::path& path)
{
  mLines.clear();
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open())
    return false;
  std::string line;
  while (std::getline(file, line))
    mLines.push_back(line);
  // A read error (the path is a folder, say) is no empty file.
  if (file.bad()) {
    mLines.clear();
    return false;
  }
  return true;
}

bool IniFile::Save(const std::filesystem::path& path) const
{
  std::error_code error;
  if (path.has_parent_path())
    std::filesystem::create_directories(path.parent_path(), error);
  if (error)
    return false;
  // Beside the target, so the rename stays on one file system and is atomic; the process id
  // keeps two processes from writing the same temporary file.
  std::filesystem::path temporary = path;
  std::string suffix = ".";
  suffix += std::to_string(static_cast<long>(getpid()));
  suffix += ".tmp";
  temporary += suffix;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
      return false;
    for (const std::string& line : mLines)
      out << line << '\n';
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

IniFile::Place IniFile::_Find(std::string_view section, std::string_view key) const
{
  Place place;
  // Lines before the first header form the section "".
  bool inSection = section.empty();
  place.sectionFound = inSection;
  for (size_t i = 0; i < mLines.size(); ++i) {
    const LineKind line = Classify(mLines[i]);
    if (line.kind == LineKind::kHeader) {
      if (inSection)
        break; // only the first section of that name counts
      inSection = EqualNoCase(line.name, section);
      if (inSection) {
        place.sectionFound = true;
        place.sectionEnd = i + 1;
      }
      continue;
    }
    if (!inSection)
      continue;
    if (line.kind != LineKind::kBlank)
      place.sectionEnd = i + 1;
    if (line.kind == LineKind::kEntry && !place.entry && EqualNoCase(line.name, key))
      place.entry = i;
  }
  return place;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const
{
  const Place place = _Find(section, key);
  if (!place.entry)
    return std::nullopt;
  const std::string& line = mLines[*place.entry];
  return Trim(std::string_view(line).substr(line.find('=') + 1));
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value)
{
  std::string entry(key);
  entry += '=';
  // A line break inside a value would split the entry and corrupt the lines after it.
  for (const char c : value)
    entry += c == '\n' || c == '\r' ? ' ' : c;
  const Place place = _Find(section, key);
  if (place.entry) {
    mLines[*place.entry] = entry;
  } else if (place.sectionFound) {
    mLines.insert(mLines.begin() + static_cast<std::ptrdiff_t>(place.sectionEnd), entry);
  } else {
    std::string header = "[";
    header += section;
    header += ']';
    mLines.push_back(header);
    mLines.push_back(entry);
  }
}

} // namespace iplug
