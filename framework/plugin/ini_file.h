// IniFile: a text settings file edited line by line, the way two writers that do not know of
// each other can share one file [GUI thread; the file has no lock, the last writer wins].
//
// The document is the file's lines in order. Reading finds "[section]" headers and "key=value"
// entries; writing replaces one entry's line in place or inserts one line, and every other line
// (comments, blank lines, malformed lines, the other writer's keys) stays exactly as it was.
//   - Sections and keys compare case-insensitively (ASCII); names and values are trimmed of
//     " \t\r\n". Lines before the first header belong to the section "".
//   - A comment is a line whose trimmed text begins with ";" or "#"; it is never an entry.
//   - The first entry of a key in the first matching section counts, for reading and writing.
//   - Saving creates the missing parent folders, writes a temporary file beside the target and
//     renames it over the target, so a crash never leaves a truncated file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace iplug {

class IniFile {
public:
  // Replaces the document with the file's lines (each "\n" ends a line; a "\r" before it stays
  // part of the line). False, with an empty document, when the file cannot be opened or read.
  bool Load(const std::filesystem::path& path);
  // Writes every line followed by "\n". False when the folder or the file cannot be written;
  // the old file is then left as it was.
  bool Save(const std::filesystem::path& path) const;

  // The trimmed value of key in section, or nothing when there is no such entry.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // Sets key=value in section: replaces the entry's line where it stands, else inserts the line
  // after the section's last non-blank line, else appends "[section]" and the line at the end.
  void Set(std::string_view section, std::string_view key, std::string_view value);

  std::vector<std::string>& Lines() { return mLines; }
  const std::vector<std::string>& Lines() const { return mLines; }

  // text without the characters " \t\r\n" at either end.
  static std::string Trim(std::string_view text);

private:
  struct Place {
    size_t sectionEnd = 0; // one past the section's last non-blank line
    std::optional<size_t> entry;
    bool sectionFound = false;
  };
  Place _Find(std::string_view section, std::string_view key) const;

  std::vector<std::string> mLines;
};

} // namespace iplug
