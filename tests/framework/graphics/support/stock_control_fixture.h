// StockControlEditor: the test plug-in's editor open in the headless host, for tests of the
// stock controls; a table test makes one per case [test GUI thread].
//
// A test attaches its controls (Attach), moves parameters the way the plug-in or the host would
// (FromDelegate, FromHost) and drives the mouse through `host`. Log() is the host's view of the
// user's changes: the gesture notices with every value the editor sent in between, in order
// ("begin 0", "set 0", "end 0"), consecutive "set" entries of one parameter collapsed.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "framework/graphics/headless_host.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"

namespace kestrane::testing {

class GesturePlugin : public TestPlugin {
public:
  void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override
  {
    TestPlugin::OnParamChangeUI(paramIdx, source);
    if (source == iplug::kUI)
      gestures.push_back("set " + std::to_string(paramIdx));
  }
};

class StockControlEditor {
public:
  StockControlEditor()
  {
    plugin.mMakeGraphicsFunc = [this] { return new iplug::igraphics::IGraphics(&plugin, 600, 400); };
    plugin.mLayoutFunc = [](iplug::igraphics::IGraphics* graphics) {
      graphics->LoadFont("Roboto-Regular", RobotoPath().c_str());
    };
    g = host.OpenEditor(plugin);
    EXPECT_NE(g, nullptr);
    g->EnableMouseOver(true);
  }

  template <typename T> T* Attach(T* control, int tag = iplug::kNoTag)
  {
    g->AttachControl(control, tag);
    return control;
  }
  // The plug-in sets a parameter (normalised) and moves its controls, as when the editor opens.
  void FromDelegate(int paramIdx, double value)
  {
    plugin.GetParam(paramIdx)->SetNormalized(value);
    plugin.SendParameterValueFromDelegate(paramIdx, value, true);
  }
  // The host sets a parameter (normalised); the editor hears of it at the next idle tick.
  void FromHost(int paramIdx, double value)
  {
    plugin.SendParameterValueFromAPI(paramIdx, value, true);
    plugin.OnIdleTick();
  }
  double Param(int paramIdx) const { return plugin.GetParam(paramIdx)->Value(); }
  // The log since the last call.
  std::vector<std::string> Log()
  {
    std::vector<std::string> log;
    for (const std::string& entry : plugin.gestures) {
      if (!(entry.rfind("set", 0) == 0 && !log.empty() && log.back() == entry))
        log.push_back(entry);
    }
    plugin.gestures.clear();
    return log;
  }
  void Step(double ms)
  {
    platform.AdvanceMs(ms);
    host.Frame();
  }

  GesturePlugin plugin;
  FakePlatform platform;
  iplug::igraphics::HeadlessHost host{platform};
  iplug::igraphics::IGraphics* g = nullptr;
};

} // namespace kestrane::testing
