/*
 * Counts the module's users for two pairs of entry points and locates the module on disk. All four
 * entries go through Enter and Leave, which change the count and the handle under one mutex. The
 * path functions share none of that state and ask the dynamic linker again at each call.
 */
#include "framework/vst3/module_entry.h"

#include <atomic>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>

namespace {

std::mutex gModuleMutex;
int gUseCount = 0; // guarded by gModuleMutex
std::atomic<void*> gHandle{nullptr};

bool Enter(void* handle)
{
  std::lock_guard<std::mutex> lock(gModuleMutex);
  // Only the entry that raises the count from 0 can store a handle; a second ModuleEntry just adds
  // a user.
  if (gUseCount++ == 0 && handle != nullptr) {
    gHandle.store(handle);
  }
  return true;
}

bool Leave()
{
  std::lock_guard<std::mutex> lock(gModuleMutex);
  // Refused without decrementing, so the count never goes negative.
  if (gUseCount <= 0) {
    return false;
  }
  if (--gUseCount == 0) {
    gHandle.store(nullptr);
  }
  return true;
}

} // namespace

bool ModuleEntry(void* sharedLibraryHandle) { return Enter(sharedLibraryHandle); }

bool ModuleExit() { return Leave(); }

bool InitDll() { return Enter(nullptr); }

bool ExitDll() { return Leave(); }

namespace vst3 {

int ModuleUseCount()
{
  std::lock_guard<std::mutex> lock(gModuleMutex);
  return gUseCount;
}

void* ModuleHandle() { return gHandle.load(); }

std::string ModulePath()
{
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleResourcesFolder), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : path.string();
}

std::string ModuleResourcesFolder()
{
  const std::filesystem::path so = ModulePath();
  if (so.empty()) {
    return {};
  }
  // Name.vst3/Contents/x86_64-linux/Name.so -> Name.vst3/Contents/Resources
  return (so.parent_path().parent_path() / "Resources").string();
}

} // namespace vst3
