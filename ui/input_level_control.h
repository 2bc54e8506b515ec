// The settings page's calibration level field: the analog level, in dBu, that matches a digital
// full-scale peak [GUI thread].
#pragma once

#include <string>

#include "framework/plugin/iparam.h"

// The level of param at normalizedValue as the field shows it: the number with six significant
// digits, as a standard output stream writes it in the C locale, and " dBu" ("12 dBu",
// "-3.5 dBu"). Allocates.
std::string FormatLevelText(const iplug::IParam& param, double normalizedValue);
