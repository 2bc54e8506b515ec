// IParam: one plug-in parameter, its range, step, display texts and atomic current value.
//
// Declaration (Init*) happens once on the constructing thread before any other thread sees the
// object. Afterwards the value is read and written from any thread, the audio thread included:
// it is a lock-free atomic double, so every reader sees a whole value. Display texts and names
// are immutable after declaration and safe to read from any thread.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "framework/plugin/wdl_string.h"

namespace iplug {

class IParam {
public:
  enum EParamType { kTypeNone, kTypeBool, kTypeInt, kTypeEnum, kTypeDouble };
  enum EParamUnit {
    kUnitPercentage,
    kUnitSeconds,
    kUnitMilliseconds,
    kUnitSamples,
    kUnitDB,
    kUnitLinearGain,
    kUnitPan,
    kUnitPhase,
    kUnitDegrees,
    kUnitMeters,
    kUnitRate,
    kUnitRatio,
    kUnitFrequency,
    kUnitOctaves,
    kUnitCents,
    kUnitAbsCents,
    kUnitSemitones,
    kUnitMIDINote,
    kUnitMIDICC,
    kUnitCustom
  };
  enum EFlags {
    kFlagsNone = 0,
    kFlagCannotAutomate = 0x1,
    kFlagStepped = 0x2,
    kFlagNegateDisplay = 0x4,
    kFlagSignDisplay = 0x8,
    kFlagMeta = 0x10
  };
  // Only the linear shape exists: normalised = (value - min) / (max - min).
  enum EShape { kShapeLinear };

  IParam();
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  // A continuous parameter (stepped only with kFlagStepped). step > 0; min < max.
  void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                  const char* label = "", int flags = kFlagsNone, const char* group = "", EShape shape = kShapeLinear,
                  EParamUnit unit = kUnitCustom);
  // Two states 0 and 1 (stepped), shown with offText and onText.
  void InitBool(const char* name, bool defaultValue, const char* label = "", int flags = kFlagsNone,
                const char* group = "", const char* offText = "off", const char* onText = "on");
  // nEnums states 0..nEnums-1 (stepped), shown with texts (texts.size() == nEnums).
  void InitEnum(const char* name, int defaultValue, const std::vector<std::string>& texts, int flags = kFlagsNone,
                const char* group = "");
  void InitInt(const char* name, int defaultValue, int minVal, int maxVal, const char* label = "",
               int flags = kFlagsNone, const char* group = "");

  // [any thread] The current value, in the parameter's own units.
  double Value() const { return mValue.load(std::memory_order_relaxed); }
  bool Bool() const { return Value() >= 0.5; }
  int Int() const { return static_cast<int>(Value()); }
  // [any thread] Stores Constrain(value) atomically.
  void Set(double value) { mValue.store(Constrain(value), std::memory_order_relaxed); }
  void SetNormalized(double normalizedValue) { Set(FromNormalized(normalizedValue)); }
  void SetToDefault() { Set(mDefault); }
  double GetNormalized() const { return ToNormalized(Value()); }

  // Clamps to [min, max] and, for stepped parameters, rounds to the nearest step counted from
  // min. A NaN (from a saved state or a host) gives the default, so no NaN ever becomes a
  // parameter value.
  double Constrain(double value) const;
  // Clamped to [0, 1]; NaN gives the default's normalised value.
  double ToNormalized(double nonNormalizedValue) const;
  double FromNormalized(double normalizedValue) const;

  // The value shown to the user: the display text of a stepped value when one is declared, else
  // the number with as many decimals as the step needs. Allocates.
  void GetDisplay(WDL_String& display, bool withDisplayText = true) const
  {
    GetDisplay(Value(), false, display, withDisplayText);
  }
  void GetDisplay(double value, bool normalized, WDL_String& display, bool withDisplayText = true) const;
  // Declares the text shown for value (stepped parameters).
  void SetDisplayText(double value, const char* text);
  int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }
  // The text for value, or nullptr when none is declared.
  const char* GetDisplayText(double value) const;
  const char* GetDisplayTextAtIdx(int idx, double* value = nullptr) const;
  // The value whose display text is text; false when there is none.
  bool MapDisplayText(const char* text, double* value) const;
  // The value a user or host typed: a display text first, else a finite decimal number in the
  // C locale ("." as decimal point, whatever the process locale), with blanks around it allowed
  // and nothing else. The number is not constrained. False (value untouched) otherwise.
  bool StringToValue(const char* text, double* value) const;

  const char* GetName() const { return mName.c_str(); }
  const char* GetLabel() const { return mLabel.c_str(); }
  const char* GetGroup() const { return mGroup.c_str(); }
  EParamType Type() const { return mType; }
  EParamUnit Unit() const { return mUnit; }
  EShape Shape() const { return kShapeLinear; }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetRange() const { return mMax - mMin; }
  double GetStep() const { return mStep; }
  double GetDefault(bool normalized = false) const { return normalized ? ToNormalized(mDefault) : mDefault; }
  int GetFlags() const { return mFlags; }
  bool GetCanAutomate() const { return !(mFlags & kFlagCannotAutomate); }
  bool GetStepped() const { return (mFlags & kFlagStepped) != 0; }
  // Decimals of the numeric display, derived from the step (0.1 -> 1, 0.01 -> 2).
  int GetDisplayPrecision() const { return mDisplayPrecision; }
  // Number of discrete states for stepped parameters, 0 for continuous ones.
  int GetNumSteps() const;

private:
  void _Init(EParamType type, const char* name, double defaultVal, double minVal, double maxVal, double step,
             const char* label, int flags, const char* group, EParamUnit unit);

  struct DisplayText {
    double value;
    std::string text;
  };

  std::atomic<double> mValue{0.0};
  static_assert(std::atomic<double>::is_always_lock_free);
  EParamType mType = kTypeNone;
  EParamUnit mUnit = kUnitCustom;
  double mMin = 0.0;
  double mMax = 1.0;
  double mStep = 1.0;
  double mDefault = 0.0;
  int mFlags = kFlagsNone;
  int mDisplayPrecision = 0;
  std::string mName;
  std::string mLabel;
  std::string mGroup;
  std::vector<DisplayText> mDisplayTexts;
};

} // namespace iplug
