// EditorScene: a plug-in with a model and a cabinet made in code, whose editor is open in the
// headless host with the shipped resources and the fake platform [test GUI thread].
//
//   EditorScene scene(2.0f);               // screen scale 2: the @2x art
//   scene.LoadModel({{"slimmable", true}}); // TestFake config; live after the next block
//   scene.Open();
//   scene.PlaySignal(0.3);                 // blocks through the engine, records to the meters
//   scene.headless.Frame();
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "framework/graphics/headless_host.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/plugin/corvalis_test_host.h"

namespace corvalis_test {

class EditorScene {
public:
  explicit EditorScene(float screenScale = 1.0f);
  ~EditorScene();

  // Writes a TestFake model (config and metadata as given) or a WAV cabinet and loads it; a
  // block follows, so it is live.
  std::string LoadModel(const nlohmann::json& config = nlohmann::json::object(),
                        const nlohmann::json& metadata = nlohmann::json(), const std::string& name = "Model.qor",
                        std::optional<double> sampleRate = 48000.0);
  std::string LoadCab(const std::string& name = "Cab.wav");
  // Opens the editor; every pending tick delivered, one frame drawn.
  iplug::igraphics::IGraphics* Open();
  // Clicks the donation dialog's Close button (the dialog shows at a new plug-in's first
  // opening and covers everything).
  void CloseDonationDialog();
  // nBlocks blocks of a sine of peak amplitude through the engine, then an idle tick, so the
  // meters get their records.
  void PlaySignal(double amplitude, int nBlocks = 20, double hz = 220.0);
  // Idle ticks and frames for ms of the fake clock (animations, slides).
  void Run(double ms);
  // Sets a parameter as the host does (value in the parameter's units) and delivers it.
  void SetParam(int paramIdx, double value);
  iplug::igraphics::IControl* Tagged(int tag) const;
  // Writes the surface to $KESTRANE_SCREENSHOT_DIR/name when that is set.
  void Screenshot(const std::string& name) const;

  Host host;
  TempDir dir;
  kestrane::testing::FakePlatform platform;
  iplug::igraphics::HeadlessHost headless{platform};
  iplug::igraphics::IGraphics* g = nullptr;
};

} // namespace corvalis_test
