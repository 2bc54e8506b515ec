// EditorProbe.vst3: a test module with what Kestrane's bundle has for its editor, a plug-in with
// an editor on the framework's VST 3 wrapper and the graphics layer, and nothing else. The test
// host loads it through its exports only. The plug-in tells the host when its editor opens and
// closes, as an edit of parameter 0 to 1 and back to 0; the editor's knob is parameter 1; a file
// its editor loads is remembered in the saved state (after the parameters), as a plug-in
// remembers the files it has loaded.
#include <exception>
#include <fstream>
#include <memory>
#include <string>

#include "framework/plugin/creation_lock.h"
#include "framework/vst3/iplug_vst3.h"
#include "framework/vst3/module_entry.h"
#include "framework/vst3/plugin_factory.h"
#include "framework/vst3/vst3_util.h"
#include "tests/vst3/editor/probe_editor.h"

namespace {

// "EditorProbe test"
const vst3::Uid kProbeClassID = {{'E', 'd', 'i', 't', 'o', 'r', 'P', 'r', 'o', 'b', 'e', ' ', 't', 'e', 's', 't'}};

iplug::Config ProbeConfig()
{
  iplug::Config c;
  c.nParams = 2;
  c.channelIOStr = "1-1 2-2";
  c.pluginName = "EditorProbe";
  c.productName = "EditorProbe";
  c.mfrName = "Kestrane tests";
  c.vendorVersion = 0x00010000;
  c.plugHasUI = true;
  c.plugWidth = probe::kWidth;
  c.plugHeight = probe::kHeight;
  c.plugMinWidth = 300;
  c.plugMaxWidth = 2400;
  c.plugMinHeight = 200;
  c.plugMaxHeight = 1600;
  c.plugHostResize = false;
  return c;
}

class EditorProbe final : public iplug::IPlugVST3 {
public:
  enum { kParamEditorOpen = 0, kParamGain = 1 };

  explicit EditorProbe(const iplug::InstanceInfo& info)
      : IPlugVST3(info, ProbeConfig())
  {
    GetParam(kParamEditorOpen)->InitBool("EditorOpen", false);
    GetParam(kParamGain)->InitDouble("Gain", 0.0, -12.0, 12.0, 0.1, "dB");
    mMakeGraphicsFunc = [this] { return probe::MakeGraphics(*this); };
    mLayoutFunc = [this](iplug::igraphics::IGraphics* g) {
      probe::Delegate delegate;
      delegate.knobParam = kParamGain;
      delegate.load = [this](const std::string& path) { return _Load(path); };
      delegate.loadedName = [this] { return mLoadedText.empty() ? std::string("No file loaded") : mLoadedText; };
      probe::BuildLayout(g, delegate);
    };
  }
  void ProcessBlock(iplug::sample** in, iplug::sample** out, int n) override
  {
    for (int c = 0; c < NOutChansConnected(); ++c) {
      for (int i = 0; i < n; ++i) {
        out[c][i] = in[c][i];
      }
    }
  }
  void OnUIOpen() override
  {
    for (int i = 0; i < NParams(); ++i) {
      SendParameterValueFromDelegate(i, GetParam(i)->GetNormalized(), true);
    }
    SendParameterValueFromUI(kParamEditorOpen, 1.0);
  }
  void OnUIClose() override { SendParameterValueFromUI(kParamEditorOpen, 0.0); }
  bool SerializeState(iplug::IByteChunk& chunk) const override
  {
    if (!SerializeParams(chunk)) {
      return false;
    }
    chunk.PutStr(mLoadedPath.c_str());
    return true;
  }
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override
  {
    iplug::WDL_String path;
    const int end = chunk.GetStr(path, UnserializeParams(chunk, startPos));
    if (end >= 0) {
      mLoadedPath = path.str();
      OnParamReset(iplug::kPresetRecall);
    }
    return end;
  }

private:
  // The probe's files are text: loading one reads its first line.
  std::string _Load(const std::string& path)
  {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) {
      return "";
    }
    mLoadedPath = path;
    const std::size_t slash = path.rfind('/');
    mLoadedText = path.substr(slash == std::string::npos ? 0 : slash + 1) + ": " + line.substr(0, 60);
    return mLoadedText;
  }

  std::string mLoadedPath;
  std::string mLoadedText;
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
