/*
 * Describes the plug-in to a VST 3 host and hands out its instances. GetPluginFactory reuses the
 * factory held in gFactory or builds one from the two records, registering CreateInstance as the
 * class's create function. ForgetFactory clears that pointer when the factory is destroyed, so the
 * next call builds afresh. Exceptions thrown while building either object are caught here and
 * become null for the host.
 */
#include "vst3/kestrane_factory.h"

#include <exception>
#include <iostream>

#include "framework/plugin/creation_lock.h"
#include "framework/vst3/module_entry.h"
#include "framework/vst3/plugin_factory.h"
#include "framework/vst3/vst3_audio.h"
#include "framework/vst3/vst3_util.h"
#include "plugin/corvalis.h"

namespace kestrane::vst3_module {

namespace {

constexpr char kVendor[] = "Tollmere";
constexpr char kVendorUrl[] = "https://tollmere.example";
constexpr char kVendorEmail[] = "support@tollmere.example";
constexpr char kClassName[] = "Kestrane";
constexpr char kSubCategories[] = "Fx";
constexpr char kSdkVersion[] = "VST 3.8.1";

// Holds no reference of its own; the callers' references alone keep the factory alive.
vst3::CPluginFactory* gFactory = nullptr; // hosts call GetPluginFactory from one thread

// Without this reset, the next GetPluginFactory would call addRef on a destroyed object.
void ForgetFactory() { gFactory = nullptr; }

} // namespace

// 0xF2AEE70D and 0x00DE4F4E in COM order, then the two codes as they read.
const vst3::Uid kPluginClassID = {
    {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F, 'W', 'q', 'z', 't', '5', 'k', 'T', 'x'}};

vst3::PFactoryInfo MakeFactoryInfo()
{
  vst3::PFactoryInfo info{};
  vst3::CopyText(info.vendor, sizeof info.vendor, kVendor);
  vst3::CopyText(info.url, sizeof info.url, kVendorUrl);
  vst3::CopyText(info.email, sizeof info.email, kVendorEmail);
  info.flags = vst3::PFactoryInfo::kUnicode;
  return info;
}

const vst3::PClassInfo2& ClassInfo()
{
  static const vst3::PClassInfo2 info = [] {
    vst3::PClassInfo2 c{};
    // Hosts store this ID in saved projects to find the plug-in again, so changing its bytes
    // breaks those projects.
    std::memcpy(c.cid, kPluginClassID.bytes, sizeof c.cid);
    c.cardinality = vst3::PClassInfo::kManyInstances;
    vst3::CopyText(c.category, sizeof c.category, vst3::kVstAudioEffectClass);
    vst3::CopyText(c.name, sizeof c.name, kClassName);
    c.classFlags = vst3::kSimpleModeSupported;
    vst3::CopyText(c.subCategories, sizeof c.subCategories, kSubCategories);
    vst3::CopyText(c.vendor, sizeof c.vendor, ""); // hosts show the factory's vendor
    vst3::CopyText(c.version, sizeof c.version, kPluginVersionString);
    vst3::CopyText(c.sdkVersion, sizeof c.sdkVersion, kSdkVersion);
    return c;
  }();
  return info;
}

vst3::FUnknown* CreateInstance(void*)
{
  try {
    std::unique_ptr<Corvalis> plug = iplug::MakePlug<Corvalis>(iplug::InstanceInfo{});
    // Ownership passes to the caller here; without release() the unique_ptr would delete the
    // instance on return.
    return plug.release()->AsUnknown();
  } catch (const std::exception& e) {
    std::cerr << "Kestrane: cannot create an instance: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "Kestrane: cannot create an instance\n";
  }
  return nullptr;
}

} // namespace kestrane::vst3_module

KESTRANE_VST3_EXPORT vst3::IPluginFactory* GetPluginFactory()
{
  using namespace kestrane::vst3_module;
  if (gFactory != nullptr) {
    gFactory->addRef();
    return gFactory;
  }
  try {
    auto* factory = new vst3::CPluginFactory(MakeFactoryInfo());
    factory->RegisterClass(ClassInfo(), &CreateInstance);
    factory->SetOnDestroy(&ForgetFactory);
    // Stored only after setup succeeds, so a throw above leaves gFactory null and a later call
    // starts over.
    gFactory = factory;
    return factory;
  } catch (...) {
    return nullptr;
  }
}
