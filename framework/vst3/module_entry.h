// The module entry points every VST 3 host on Linux calls, and the module's own folder.
//
// ModuleEntry/ModuleExit (what Linux hosts call) and InitDll/ExitDll share one use count: the
// first entry records the module handle and the folder of the shared object; each exit takes one
// user away and reports false when there was none left. GetPluginFactory lives beside the
// factory description of the deliverable. [host's loading thread]
#pragma once

#include <string>

#define KESTRANE_VST3_EXPORT extern "C" __attribute__((visibility("default")))

KESTRANE_VST3_EXPORT bool ModuleEntry(void* sharedLibraryHandle);
KESTRANE_VST3_EXPORT bool ModuleExit();
KESTRANE_VST3_EXPORT bool InitDll();
KESTRANE_VST3_EXPORT bool ExitDll();

namespace vst3 {

// Users counted by the entries minus the exits so far.
int ModuleUseCount();
// The handle given to ModuleEntry (null when the host only called InitDll).
void* ModuleHandle();
// Absolute path of the shared object that holds this code, found through dladdr; "" if unknown.
std::string ModulePath();
// The bundle's Contents/Resources folder for a module at Contents/<arch>-linux/Name.so.
std::string ModuleResourcesFolder();

} // namespace vst3
