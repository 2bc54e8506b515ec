// Shared enumerations and the sample type of the plug-in framework [any thread].
#pragma once

namespace iplug {

// Every sample that crosses ProcessBlock is a 64-bit float; wrappers convert other formats.
using sample = double;

inline constexpr int kNoParameter = -1;
inline constexpr int kNoTag = -1;

// Where a parameter change came from. OnParamChange and OnParamChangeUI receive it.
enum EParamSource { kReset, kHost, kPresetRecall, kUI, kDelegate, kRecompile, kUnknown, kNumParamSources };

// Direction of a channel list.
enum ERoute { kInput = 0, kOutput = 1 };

// The wrapper that drives a plug-in object.
enum EAPI { kAPIVST3 = 1, kAPIAPP = 2 };

// Plug-in kinds of the configuration record.
enum EPlugType { kEffect = 0, kInstrument = 1, kMIDIEffect = 2 };

} // namespace iplug
