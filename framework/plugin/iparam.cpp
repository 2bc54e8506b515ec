/*
 * Converts a parameter between its own units, the normalised 0..1 scale and the text a user sees
 * or types. The Init* methods funnel into _Init, which fixes range, step and flags; the
 * conversions then rely on those fields. Constrain is the shared gate: defaults, normalised input
 * and display text lookups pass through it, so stepped values land on the same doubles the texts
 * were declared with. Numbers parsed from text are the exception and come back unconstrained.
 */
#include "framework/plugin/iparam.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace iplug {

static_assert(std::atomic<double>::is_always_lock_free, "parameter values must be lock-free");

namespace {

// Multiplies the step by ten until it is whole: 0.25 becomes 2.5, then 25, giving 2 decimals. The
// cap of 6 ends the loop for steps such as 1/3 that never become whole.
int PrecisionForStep(double step)
{
  int precision = 0;
  // A step of 0.1 is not exact in binary, so compare against a tolerance.
  double scaled = step;
  while (precision < 6 && std::fabs(scaled - std::round(scaled)) > 1e-9 * std::max(1.0, std::fabs(scaled))) {
    scaled *= 10.0;
    ++precision;
  }
  return precision;
}

} // namespace

IParam::IParam() = default;

// Range, step and flags must be stored before the default, because Constrain reads them. Clearing
// the display texts here means callers declare theirs after this call.
void IParam::_Init(EParamType type, const char* name, double defaultVal, double minVal, double maxVal, double step,
                   const char* label, int flags, const char* group, EParamUnit unit)
{
  assert(minVal < maxVal && step > 0.0);
  mType = type;
  mName = name ? name : "";
  mLabel = label ? label : "";
  mGroup = group ? group : "";
  mMin = minVal;
  mMax = maxVal;
  mStep = step;
  mFlags = flags;
  mUnit = unit;
  mDisplayPrecision = PrecisionForStep(step);
  mDisplayTexts.clear();
  mDefault = minVal; // Constrain's NaN fallback needs some default before the real one is set.
  mDefault = Constrain(defaultVal);
  mValue.store(mDefault, std::memory_order_relaxed);
}

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                        const char* label, int flags, const char* group, EShape, EParamUnit unit)
{
  _Init(kTypeDouble, name, defaultVal, minVal, maxVal, step, label, flags, group, unit);
}

void IParam::InitBool(const char* name, bool defaultValue, const char* label, int flags, const char* group,
                      const char* offText, const char* onText)
{
  _Init(kTypeBool, name, defaultValue ? 1.0 : 0.0, 0.0, 1.0, 1.0, label, flags | kFlagStepped, group, kUnitCustom);
  SetDisplayText(0.0, offText);
  SetDisplayText(1.0, onText);
}

// The value of each state is its index in texts, so four texts give the range 0..3.
void IParam::InitEnum(const char* name, int defaultValue, const std::vector<std::string>& texts, int flags,
                      const char* group)
{
  assert(texts.size() >= 2);
  _Init(kTypeEnum, name, defaultValue, 0.0, static_cast<double>(texts.size() - 1), 1.0, "", flags | kFlagStepped, group,
        kUnitCustom);
  for (size_t i = 0; i < texts.size(); ++i)
    SetDisplayText(static_cast<double>(i), texts[i].c_str());
}

void IParam::InitInt(const char* name, int defaultValue, int minVal, int maxVal, const char* label, int flags,
                     const char* group)
{
  _Init(kTypeInt, name, defaultValue, minVal, maxVal, 1.0, label, flags | kFlagStepped, group, kUnitCustom);
}

// An infinity skips the rounding and is clamped to the nearer bound.
double IParam::Constrain(double value) const
{
  if (std::isnan(value))
    return mDefault;
  double v = value;
  if (GetStepped() && std::isfinite(v))
    v = mMin + std::round((v - mMin) / mStep) * mStep;
  // Clamping comes after rounding because a step can overshoot the range: with 0..1 and step 0.6,
  // the value 1 rounds to 1.2 and is brought back to 1.
  return std::clamp(v, mMin, mMax);
}

double IParam::ToNormalized(double nonNormalizedValue) const
{
  if (std::isnan(nonNormalizedValue))
    nonNormalizedValue = mDefault;
  return std::clamp((nonNormalizedValue - mMin) / (mMax - mMin), 0.0, 1.0);
}

// For a stepped parameter the result snaps to a state: with range 0..3, 0.5 maps to 1.5 and rounds
// to 2.
double IParam::FromNormalized(double normalizedValue) const
{
  if (std::isnan(normalizedValue))
    return mDefault;
  return Constrain(mMin + std::clamp(normalizedValue, 0.0, 1.0) * (mMax - mMin));
}

void IParam::GetDisplay(double value, bool normalized, WDL_String& display, bool withDisplayText) const
{
  if (normalized)
    value = FromNormalized(value);
  if (withDisplayText) {
    // The lookup compares doubles exactly, so the value is first snapped to its step. The number
    // shown further down is not constrained.
    if (const char* text = GetDisplayText(Constrain(value))) {
      display.Set(text);
      return;
    }
  }
  double shown = (mFlags & kFlagNegateDisplay) ? -value : value;
  if (mType == kTypeBool || mType == kTypeInt || mType == kTypeEnum) {
    display.SetFormatted(128, (mFlags & kFlagSignDisplay) ? "%+d" : "%d", static_cast<int>(std::round(shown)));
    return;
  }
  // Avoid showing "-0.0" for values that round to zero.
  const double scale = std::pow(10.0, mDisplayPrecision);
  // With one decimal, -0.04 scales to -0.4 and rounds to zero, so a plain 0 is printed.
  if (std::round(shown * scale) == 0.0)
    shown = 0.0;
  display.SetFormatted(128, (mFlags & kFlagSignDisplay) ? "%+.*f" : "%.*f", mDisplayPrecision, shown);
}

// Declaring a value again replaces its text and keeps its position in the index order.
void IParam::SetDisplayText(double value, const char* text)
{
  for (auto& entry : mDisplayTexts) {
    if (entry.value == value) {
      entry.text = text ? text : "";
      return;
    }
  }
  mDisplayTexts.push_back({value, text ? text : ""});
}

const char* IParam::GetDisplayText(double value) const
{
  for (const auto& entry : mDisplayTexts) {
    if (entry.value == value)
      return entry.text.c_str();
  }
  return nullptr;
}

const char* IParam::GetDisplayTextAtIdx(int idx, double* value) const
{
  if (idx < 0 || idx >= NDisplayTexts())
    return nullptr;
  if (value)
    *value = mDisplayTexts[static_cast<size_t>(idx)].value;
  return mDisplayTexts[static_cast<size_t>(idx)].text.c_str();
}

// The match is exact and case-sensitive; when two values share a text, the one declared first
// wins.
bool IParam::MapDisplayText(const char* text, double* value) const
{
  for (const auto& entry : mDisplayTexts) {
    if (text && entry.text == text) {
      *value = entry.value;
      return true;
    }
  }
  return false;
}

bool IParam::StringToValue(const char* text, double* value) const
{
  if (!text || !value)
    return false;
  // Texts are tried before trimming and parsing, so a state whose text looks like a number gives
  // that state's value.
  if (MapDisplayText(text, value))
    return true;
  std::string_view s(text);
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && blank(s.back()))
    s.remove_suffix(1);
  // from_chars takes no leading "+", which people type.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-')
    s.remove_prefix(1);
  double parsed = 0.0;
  // from_chars ignores the process locale; strtod under a German locale would stop at the ".".
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), parsed, std::chars_format::general);
  // Requiring the parse to reach the end rejects "12 dB", and the finite check rejects "inf" and
  // "nan", which from_chars accepts.
  if (s.empty() || error != std::errc() || end != s.data() + s.size() || !std::isfinite(parsed))
    return false;
  *value = parsed;
  return true;
}

int IParam::GetNumSteps() const
{
  if (!GetStepped())
    return 0;
  // Both ends count as states: 0..3 with step 1 gives 4.
  return static_cast<int>(std::round((mMax - mMin) / mStep)) + 1;
}

} // namespace iplug
