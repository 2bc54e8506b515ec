// EditorProbe.vst3: a test module that has what Kestrane's bundle will have once its editor
// exists, a plug-in with an editor on the framework's VST 3 wrapper, and nothing else. The test
// host loads it through its exports only. Its editor tells the host when it opens and closes,
// as an edit of parameter 0 to 1 and back to 0.
#include <exception>
#include <memory>

#include "framework/plugin/creation_lock.h"
#include "framework/vst3/iplug_vst3.h"
#include "framework/vst3/module_entry.h"
#include "framework/vst3/plugin_factory.h"
#include "framework/vst3/vst3_util.h"

namespace {

// "EditorProbe test"
const vst3::Uid kProbeClassID = {{'E', 'd', 'i', 't', 'o', 'r', 'P', 'r', 'o', 'b', 'e', ' ', 't', 'e', 's', 't'}};

iplug::Config ProbeConfig()
{
  iplug::Config c;
  c.nParams = 1;
  c.channelIOStr = "1-1 2-2";
  c.pluginName = "EditorProbe";
  c.productName = "EditorProbe";
  c.mfrName = "Kestrane tests";
  c.vendorVersion = 0x00010000;
  c.plugHasUI = true;
  c.plugWidth = 600;
  c.plugHeight = 400;
  c.plugMinWidth = 300;
  c.plugMaxWidth = 2400;
  c.plugMinHeight = 200;
  c.plugMaxHeight = 1600;
  c.plugHostResize = false;
  return c;
}

class EditorProbe final : public iplug::IPlugVST3 {
public:
  explicit EditorProbe(const iplug::InstanceInfo& info)
      : IPlugVST3(info, ProbeConfig())
  {
    GetParam(0)->InitBool("EditorOpen", false);
    mMakeGraphicsFunc = [] { return nullptr; };
  }
  void ProcessBlock(iplug::sample** in, iplug::sample** out, int n) override
  {
    for (int c = 0; c < NOutChansConnected(); ++c) {
      for (int i = 0; i < n; ++i) {
        out[c][i] = in[c][i];
      }
    }
  }
  void OnUIOpen() override { SendParameterValueFromUI(0, 1.0); }
  void OnUIClose() override { SendParameterValueFromUI(0, 0.0); }
};

vst3::FUnknown* CreateProbe(void*)
{
  try {
    return iplug::MakePlug<EditorProbe>(iplug::InstanceInfo{}).release()->AsUnknown();
  } catch (...) {
    return nullptr;
  }
}

vst3::CPluginFactory* gFactory = nullptr;

void ForgetFactory() { gFactory = nullptr; }

} // namespace

KESTRANE_VST3_EXPORT vst3::IPluginFactory* GetPluginFactory()
{
  if (gFactory != nullptr) {
    gFactory->addRef();
    return gFactory;
  }
  try {
    vst3::PFactoryInfo info{};
    vst3::CopyText(info.vendor, sizeof info.vendor, "Kestrane tests");
    info.flags = vst3::PFactoryInfo::kUnicode;
    vst3::PClassInfo2 c{};
    std::memcpy(c.cid, kProbeClassID.bytes, sizeof c.cid);
    c.cardinality = vst3::PClassInfo::kManyInstances;
    vst3::CopyText(c.category, sizeof c.category, vst3::kVstAudioEffectClass);
    vst3::CopyText(c.name, sizeof c.name, "EditorProbe");
    vst3::CopyText(c.subCategories, sizeof c.subCategories, "Fx");
    vst3::CopyText(c.version, sizeof c.version, "1.0.0");
    auto* factory = new vst3::CPluginFactory(info);
    factory->RegisterClass(c, &CreateProbe);
    factory->SetOnDestroy(&ForgetFactory);
    gFactory = factory;
    return factory;
  } catch (...) {
    return nullptr;
  }
}
