// The host side of the module tests: the built bundle loaded with dlopen and reached only through
// its exports and the VST 3 interfaces, as a real host reaches it, with one plug-in instance and
// the host objects around it.
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/vst3/vst3_audio.h"
#include "framework/vst3/vst3_gui.h"
#include "tests/framework/vst3/host_fakes.h"

namespace kestrane_vst3_host {

using namespace vst3;
using namespace vst3::testing;

constexpr char kModulePath[] = KESTRANE_VST3_BUNDLE "/Contents/x86_64-linux/Kestrane.so";
constexpr unsigned char kClassId[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                                        'W',  'q',  'z',  't',  '5',  'k',  'T',  'x'};
constexpr ParamID kBypassId = 0x62706173;
enum : ParamID { kInputParam = 0, kOutputParam = 5, kGateParam = 6, kToneParam = 7 };
constexpr int kNumParams = 13;

// The module, loaded as a host loads it.
class Module {
public:
  Module()
  {
    mHandle = dlopen(kModulePath, RTLD_NOW | RTLD_LOCAL);
    if (mHandle == nullptr) {
      ADD_FAILURE() << "cannot load " << kModulePath << ": " << dlerror();
      return;
    }
    Entry = reinterpret_cast<bool (*)(void*)>(dlsym(mHandle, "ModuleEntry"));
    Exit = reinterpret_cast<bool (*)()>(dlsym(mHandle, "ModuleExit"));
    InitDll = reinterpret_cast<bool (*)()>(dlsym(mHandle, "InitDll"));
    ExitDll = reinterpret_cast<bool (*)()>(dlsym(mHandle, "ExitDll"));
    GetFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(mHandle, "GetPluginFactory"));
  }
  ~Module()
  {
    if (mHandle != nullptr) {
      dlclose(mHandle);
    }
  }
  bool Loaded() const { return mHandle && Entry && Exit && InitDll && ExitDll && GetFactory; }
  void* Handle() const { return mHandle; }

  bool (*Entry)(void*) = nullptr;
  bool (*Exit)() = nullptr;
  bool (*InitDll)() = nullptr;
  bool (*ExitDll)() = nullptr;
  IPluginFactory* (*GetFactory)() = nullptr;

private:
  void* mHandle = nullptr;
};

// One loaded module for the whole suite, entered once; tests that check the use count enter
// and leave around it.
class ModuleHost : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    sModule = new Module();
    if (sModule->Loaded()) {
      ASSERT_TRUE(sModule->Entry(sModule->Handle()));
    }
  }
  static void TearDownTestSuite()
  {
    if (sModule->Loaded()) {
      EXPECT_TRUE(sModule->Exit());
      EXPECT_FALSE(sModule->Exit()) << "one exit more than entries";
    }
    delete sModule;
  }
  void SetUp() override { ASSERT_TRUE(sModule->Loaded()); }

  static inline Module* sModule = nullptr;
};

// One plug-in instance made through the factory, with the host objects around it.
struct Instance {
  explicit Instance(IPluginFactory* factory)
  {
    void* obj = nullptr;
    EXPECT_EQ(factory->createInstance(reinterpret_cast<const char*>(kClassId), IComponent::kIID.Data(), &obj),
              kResultOk);
    component = static_cast<IComponent*>(obj);
    if (component == nullptr) {
      return;
    }
    EXPECT_EQ(component->queryInterface(IAudioProcessor::kIID.Data(), &obj), kResultOk);
    processor = static_cast<IAudioProcessor*>(obj);
    EXPECT_EQ(component->queryInterface(IEditController::kIID.Data(), &obj), kResultOk);
    controller = static_cast<IEditController*>(obj);
    EXPECT_EQ(component->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
    controller->setComponentHandler(&handler);
  }
  ~Instance()
  {
    if (component == nullptr) {
      return;
    }
    processor->setProcessing(false);
    component->setActive(false);
    component->terminate();
    controller->release();
    processor->release();
    EXPECT_EQ(component->release(), 0u);
  }
  bool Ok() const { return component && processor && controller; }

  void Start(bool sample64, int maxBlock, int nIn, int nOut, double rate = 48000.0)
  {
    SpeakerArrangement in = nIn == 1 ? kArrMono : kArrStereo;
    SpeakerArrangement out = nOut == 1 ? kArrMono : kArrStereo;
    ASSERT_EQ(processor->setBusArrangements(&in, 1, &out, 1), kResultTrue);
    ProcessSetup setup{kRealtime, sample64 ? kSample64 : kSample32, maxBlock, rate};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
  }
  tresult Process(BusBuffers& in, BusBuffers& out, int n, bool sample64, IParameterChanges* changes = nullptr)
  {
    return ProcessBuses(*processor, in, out, n, sample64, changes);
  }
  // Plain value through the controller's own conversion, as a host's automation lane sends it.
  void Set(ParamID id, double plain)
  {
    controller->setParamNormalized(id, controller->plainParamToNormalized(id, plain));
  }
  // Gate and tone stack off: the chain is then the DC blocker and the two gains.
  void Plain()
  {
    Set(kGateParam, 0);
    Set(kToneParam, 0);
  }

  HostContext host;
  ComponentHandler handler;
  IComponent* component = nullptr;
  IAudioProcessor* processor = nullptr;
  IEditController* controller = nullptr;
};

// A saved state of the engine: header, version, paths, 13 values, then the bypass flag.
inline std::vector<char> EngineState(const std::string& modelPath, const std::vector<double>& values, int32 bypass,
                                     const std::string& irPath = "")
{
  std::vector<char> s;
  auto put = [&](const void* p, std::size_t n) {
    s.insert(s.end(), static_cast<const char*>(p), static_cast<const char*>(p) + n);
  };
  auto str = [&](const std::string& t) {
    const int32 n = static_cast<int32>(t.size());
    put(&n, 4);
    put(t.data(), t.size());
  };
  str("###Corvalis###");
  str("1.1.1");
  str(modelPath);
  str(irPath);
  for (double v : values) {
    put(&v, 8);
  }
  put(&bypass, 4);
  return s;
}

// Parameter values in ParamId order: the defaults.
inline const std::vector<double> kDefaults = {0, -80, 5, 5, 5, 0, 1, 1, 1, 0, 12, 1, 0};

} // namespace kestrane_vst3_host
