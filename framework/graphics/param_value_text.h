// The text a vector control shows for a parameter's value: the parameter's display of it,
// followed by its unit label ("2.5 dB"), or the display text alone where one is declared
// ("Normalized") [any thread; allocates].
#pragma once

#include <string>

namespace iplug {
class IParam;

namespace igraphics {

std::string ParamValueText(const IParam& param, double normalizedValue);

} // namespace igraphics
} // namespace iplug
