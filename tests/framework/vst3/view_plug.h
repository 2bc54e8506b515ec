// A small plug-in with an editor for the view tests (600 x 400, limits 300..2400 x 200..1600),
// and one instance of it in a host whose context may or may not offer a run loop.
#pragma once

#include "framework/plugin/creation_lock.h"
#include "framework/vst3/iplug_vst3.h"
#include "tests/framework/vst3/host_fakes.h"

namespace vst3::testing {

struct ViewOptions {
  bool editor = true;      // mMakeGraphicsFunc set
  bool hostResize = false; // plugHostResize
};

inline iplug::Config EditorConfig(bool hostResize)
{
  iplug::Config c;
  c.nParams = 1;
  c.channelIOStr = "1-1";
  c.pluginName = "ViewPlug";
  c.plugHasUI = true;
  c.plugWidth = 600;
  c.plugHeight = 400;
  c.plugMinWidth = 300;
  c.plugMaxWidth = 2400;
  c.plugMinHeight = 200;
  c.plugMaxHeight = 1600;
  c.plugHostResize = hostResize;
  return c;
}

class ViewPlug final : public iplug::IPlugVST3 {
public:
  ViewPlug(const iplug::InstanceInfo& info, ViewOptions options)
      : IPlugVST3(info, EditorConfig(options.hostResize))
  {
    GetParam(0)->InitDouble("Gain", 0.0, -40.0, 40.0, 0.1, "dB");
    if (options.editor) {
      // The graphics layer is not involved: a set function only says that an editor exists.
      mMakeGraphicsFunc = [] { return nullptr; };
    }
  }
  void ProcessBlock(iplug::sample**, iplug::sample**, int) override {}
  void OnIdle() override { ++mIdles; }
  void OnUIOpen() override { ++mUIOpens; }
  void OnUIClose() override { ++mUICloses; }
  int mIdles = 0;
  int mUIOpens = 0;
  int mUICloses = 0;
};

struct ViewInstance {
  explicit ViewInstance(bool contextRunLoop, ViewOptions options = {})
      : host(contextRunLoop)
  {
    plug = iplug::MakePlug<ViewPlug>(iplug::InstanceInfo{}, options).release();
    EXPECT_EQ(plug->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
    plug->setComponentHandler(&handler);
  }
  ~ViewInstance()
  {
    plug->terminate();
    EXPECT_EQ(plug->release(), 0u);
  }
  ViewInstance(const ViewInstance&) = delete;
  ViewInstance& operator=(const ViewInstance&) = delete;

  uint32 References()
  {
    const uint32 n = plug->addRef() - 1;
    plug->release();
    return n;
  }
  IPlugView* CreateView() { return static_cast<IEditController*>(plug)->createView(kEditorViewType); }

  HostContext host;
  ComponentHandler handler;
  ViewPlug* plug = nullptr;
};

} // namespace vst3::testing
