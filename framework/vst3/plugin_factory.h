// CPluginFactory: the module's one VST 3 factory, and the module-wide host context.
//
// Lifecycle of a module, as a host drives it:
//   1. dlopen, then ModuleEntry (or InitDll) counts a user of the module;
//   2. GetPluginFactory creates the factory with one reference, or adds one to the existing one;
//   3. the host may hand the factory its context (setHostContext); the module keeps one reference
//      so instances can find the host's run loop before any editor exists;
//   4. createInstance builds one object per request, on any thread;
//   5. the host releases the instances, then the factory: the last release deletes it and the
//      next GetPluginFactory builds a new one;
//   6. ModuleExit (or ExitDll), then dlclose.
//
// The ABI methods never throw: every exception from a create function is caught and reported as
// a result code.
#pragma once

#include <atomic>
#include <vector>

#include "framework/vst3/vst3_audio.h"

namespace vst3 {

class CPluginFactory final : public IPluginFactory3 {
public:
  // Creates one object with one reference, or returns null. [any thread]
  using CreateFunction = FUnknown* (*)(void* context);

  // The new factory holds one reference for its creator.
  explicit CPluginFactory(const PFactoryInfo& info);
  CPluginFactory(const CPluginFactory&) = delete;
  CPluginFactory& operator=(const CPluginFactory&) = delete;

  // Adds a class; call before the factory is handed out. Allocates.
  void RegisterClass(const PClassInfo2& info, CreateFunction create);

  // Called once when the last reference goes, just before the factory deletes itself; the
  // module uses it to forget its pointer.
  void SetOnDestroy(void (*onDestroy)()) { mOnDestroy = onDestroy; }

  // FUnknown
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override;
  uint32 release() override;
  // IPluginFactory
  tresult getFactoryInfo(PFactoryInfo* info) override;
  int32 countClasses() override;
  tresult getClassInfo(int32 index, PClassInfo* info) override;
  tresult createInstance(FIDString cid, FIDString iid, void** obj) override;
  // IPluginFactory2
  tresult getClassInfo2(int32 index, PClassInfo2* info) override;
  // IPluginFactory3
  tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override;
  tresult setHostContext(FUnknown* context) override;

private:
  ~CPluginFactory();

  struct ClassEntry {
    PClassInfo2 info;
    CreateFunction create;
  };

  std::atomic<uint32> mRefCount{1};
  PFactoryInfo mInfo;
  std::vector<ClassEntry> mClasses;
  void (*mOnDestroy)() = nullptr;
};

// The context the host handed the factory, with one reference held by the module, or null.
// Instances ask it for the host's run loop. [any thread]
FUnknown* AcquireModuleHostContext(); // adds a reference for the caller
void SetModuleHostContext(FUnknown* context);

} // namespace vst3
