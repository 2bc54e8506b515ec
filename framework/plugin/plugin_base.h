// Chooses the plug-in base of the deliverable being compiled: `iplug::Plugin` is IPlugVST3 when
// KESTRANE_API_VST3 is defined (the VST 3 module compiles the engine with it) and IPlugAPP
// otherwise (the standalone program and the test host).
#pragma once

#include "framework/plugin/iplug_constants.h"

#if defined(KESTRANE_API_VST3)
#include "framework/vst3/iplug_vst3.h"
namespace iplug {
using Plugin = IPlugVST3;
inline constexpr EAPI kPluginAPI = kAPIVST3;
} // namespace iplug
#else
#include "framework/plugin/iplug_app.h"
namespace iplug {
using Plugin = IPlugAPP;
inline constexpr EAPI kPluginAPI = kAPIAPP;
} // namespace iplug
#endif
