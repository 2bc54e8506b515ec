// INI documents for the tests, written and read back as text: one line per "\n", as Load and
// Save see a file.
#pragma once

#include <sstream>
#include <string>

#include "framework/plugin/ini_file.h"

namespace kestrane::testing {

inline iplug::IniFile IniDocument(const std::string& text)
{
  iplug::IniFile file;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    file.Lines().push_back(line);
  return file;
}

inline std::string IniText(const iplug::IniFile& file)
{
  std::string text;
  for (const std::string& line : file.Lines())
    text += line + "\n";
  return text;
}

} // namespace kestrane::testing
