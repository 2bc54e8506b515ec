// The VST 3 description of Kestrane: the factory record, the class ID and the one audio-effect
// class, and the create function the factory calls for each instance the host asks for.
//
// Module lifecycle: the host loads the module and calls ModuleEntry (or InitDll), then
// GetPluginFactory. The first call creates the factory with one reference and registers the
// class; each further call adds a reference to the same factory. When the host has released the
// last reference the factory is gone, and a later GetPluginFactory builds a new one from the same
// class description. Instances live on independently of the factory.
#pragma once

#include "framework/vst3/vst3_base.h"

namespace kestrane::vst3_module {

// 0D E7 AE F2 DE 00 4E 4F, then the maker code "Wqzt" and the plug-in code "5kTx".
extern const vst3::Uid kPluginClassID;

// The factory record: the maker's name, web page and address, flags kUnicode.
vst3::PFactoryInfo MakeFactoryInfo();
// The class record, built once per process (thread-safe static initialisation).
const vst3::PClassInfo2& ClassInfo();

// [any thread] Constructs one Corvalis under the creation lock and returns its IAudioProcessor
// (as FUnknown) with one reference, or null when construction failed. The context is ignored.
vst3::FUnknown* CreateInstance(void* context);

} // namespace kestrane::vst3_module
