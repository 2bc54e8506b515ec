/*
 * Drives a plug-in and its editor together for tests. Fixtures go to a temporary folder and are
 * loaded through the host, audio blocks run the engine, and idle ticks come before the drawn frame
 * so that it can show what the engine reported.
 */
#include "tests/plugin/editor_scene.h"

#include <cmath>
#include <cstdlib>

#include "framework/graphics/resource_locator.h"

using namespace iplug::igraphics;

namespace corvalis_test {

EditorScene::EditorScene(float screenScale)
{
  SetResourceFolderOverride(KESTRANE_RESOURCES_DIR);
  platform.screenScale = screenScale;
}

EditorScene::~EditorScene()
{
  // Runs before any member is destroyed, so the plug-in still exists while its editor closes.
  headless.CloseEditor();
  SetResourceFolderOverride("");
}

std::string EditorScene::LoadModel(const nlohmann::json& config, const nlohmann::json& metadata,
                                   const std::string& name, std::optional<double> sampleRate)
{
  const std::string path = WriteFakeModel(dir.Path() / name, config, sampleRate, metadata);
  const std::string error = host.LoadModel(path);
  host.Process(std::vector<double>(64, 0.0));
  // Success gives the path and failure the error text, so a non-empty result alone doesn't prove
  // the load worked.
  return error.empty() ? path : error;
}

std::string EditorScene::LoadCab(const std::string& name)
{
  std::vector<float> impulse(256, 0.0f);
  impulse[0] = 1.0f;
  impulse[3] = 0.25f;
  const std::string path = WriteWav(dir.Path() / name, {impulse}, 48000);
  const std::string error = host.LoadIR(path);
  host.Process(std::vector<double>(64, 0.0));
  return error.empty() ? path : error;
}

IGraphics* EditorScene::Open()
{
  host.Idle();
  g = headless.OpenEditor(host.Plugin());
  host.Idle();
  headless.Frame();
  return g;
}

void EditorScene::CloseDonationDialog()
{
  headless.Click(458, 311);
  headless.Frame();
}

void EditorScene::PlaySignal(double amplitude, int nBlocks, double hz)
{
  std::vector<double> block(512);
  // Static, so the sine continues without a jump across calls, and even across scenes in one
  // process.
  static double phase = 0.0;
  for (int b = 0; b < nBlocks; ++b) {
    for (double& x : block) {
      x = amplitude * std::sin(phase);
      phase += 2.0 * M_PI * hz / 48000.0;
    }
    host.Process(block);
  }
  host.Idle();
}

void EditorScene::Run(double ms)
{
  // Rounds up to whole frames: Run(40) steps at t = 0, 16.7 and 33.3, advancing the clock 50 ms.
  for (double t = 0.0; t < ms; t += 1000.0 / 60.0) {
    platform.AdvanceMs(1000.0 / 60.0);
    host.Idle();
    headless.Frame();
  }
}

void EditorScene::SetParam(int paramIdx, double value)
{
  host.SetParam(paramIdx, value);
  host.Idle();
}

IControl* EditorScene::Tagged(int tag) const { return g ? g->GetControlWithTag(tag) : nullptr; }

void EditorScene::Screenshot(const std::string& name) const
{
  if (const char* folder = std::getenv("KESTRANE_SCREENSHOT_DIR"))
    headless.WritePNG(std::string(folder) + "/" + name);
}

} // namespace corvalis_test
