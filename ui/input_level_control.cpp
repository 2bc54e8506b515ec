#include "ui/input_level_control.h"

#include <locale>
#include <sstream>

std::string FormatLevelText(const iplug::IParam& param, double normalizedValue)
{
  std::ostringstream text;
  // The field reads the same whatever locale the host process runs in.
  text.imbue(std::locale::classic());
  text << param.FromNormalized(normalizedValue) << " dBu";
  return text.str();
}
