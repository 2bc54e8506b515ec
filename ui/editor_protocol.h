// The vocabulary the engine and its editor share: the parameter indices the controls bind to,
// the tags under which the editor's controls are attached and found, and the message tags that
// travel between them [any thread; constants only].
//
// The engine (plugin/) and the editor (ui/) both include this header; it is the only thing of
// the engine that the editor knows, so the editor never depends on the engine's base class.
#pragma once

// The parameter indices. The saved state stores the values in this order.
enum ParamId {
  kParamInput = 0,
  kParamThreshold,
  kParamBass,
  kParamMiddle,
  kParamTreble,
  kParamOutput,
  kParamNoiseGateActive,
  kParamToneStack,
  kParamIRToggle,
  kParamCalibrateInput,
  kParamInputCalibrationLevel,
  kParamOutputMode,
  kParamSlim,
  kNumParams
};

enum OutputModeChoice { kOutputModeRaw = 0, kOutputModeNormalized = 1, kOutputModeCalibrated = 2 };

// Editor -> plug-in message tags (OnMessage).
enum PluginRequest { kRequestUnloadModel = 0, kRequestUnloadIR = 1, kRequestAccentColor = 2 };

// Plug-in -> file browser message tags; they continue the numbering of PluginRequest. The two
// loaded notices carry the path as dataSize bytes of UTF-8, not terminated.
enum BrowserNotice { kNoticeLoadFailed = 3, kNoticeLoadedModel = 4, kNoticeLoadedIR = 5 };

// Tags under which the editor's controls are attached and found (-1 = no tag).
enum ControlTag {
  kTagModelBrowser = 0,
  kTagIRBrowser,
  kTagInputMeter,
  kTagOutputMeter,
  kTagSettingsPage,
  kTagOutputMode,
  kTagCalibrateInput,
  kTagInputCalibrationLevel,
  kTagSlimButton,
  kTagSlimBackdrop,
  kTagSlimKnob,
  kTagDonationModal,
  kNumControlTags
};

// The message tag of a meter record (the sender's data, OnIdle -> the meter controls).
inline constexpr int kMeterRecordMsgTag = 0;

// The group of the Bass, Middle and Treble knobs, which the tone-stack switch disables.
inline constexpr const char* kEQKnobsGroup = "EQ_KNOBS";
