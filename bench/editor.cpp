// The editor's frame costs at 600 x 400 with the shipped art, on the plug-in's own editor (no
// model loaded, the donation dialog closed): a full redraw at screen scale 1 and 2, one frame
// in which only the two meters move (the editor's steady state while audio plays), and a frame
// at rest, which must paint nothing. "frames/s" is the frame rate the work alone allows.
#include <benchmark/benchmark.h>
#include <cstdlib>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/resource_locator.h"
#include "framework/plugin/ipeak_avg_sender.h"
#include "plugin/corvalis.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"

using namespace iplug;
using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

struct Editor {
  explicit Editor(float scale)
  {
    // The donation dialog's setting is read from a folder of our own, not the user's.
    setenv("KESTRANE_CONFIG_HOME", config.Path().c_str(), 1);
    SetResourceFolderOverride(KESTRANE_RESOURCES_DIR);
    plugin = MakePlug<Corvalis>(InstanceInfo{});
    plugin->OnParamReset(kReset);
    platform.screenScale = scale;
    g = host.OpenEditor(*plugin);
    plugin->OnIdleTick();
    if (IControl* modal = g->GetControlWithTag(kTagDonationModal))
      modal->Hide(true);
    host.Frame();
  }
  ~Editor()
  {
    host.CloseEditor();
    SetResourceFolderOverride("");
  }
  // New levels for both meters, as OnIdle delivers them while audio plays.
  void MoveMeters(int frame)
  {
    const float level = 0.05f + 0.4f * static_cast<float>(frame % 17) / 17.0f;
    ISenderData<1> in;
    in.ctrlTag = kTagInputMeter;
    in.vals[0] = {level, level};
    plugin->SendControlMsgFromDelegate(kTagInputMeter, 0, sizeof(in), &in);
    ISenderData<2> out;
    out.ctrlTag = kTagOutputMeter;
    out.vals[0] = {level, level};
    out.vals[1] = {0.8f * level, 0.8f * level};
    plugin->SendControlMsgFromDelegate(kTagOutputMeter, 0, sizeof(out), &out);
  }
  TempFolder config;
  std::unique_ptr<Corvalis> plugin;
  FakePlatform platform;
  HeadlessHost host{platform};
  IGraphics* g = nullptr;
};

void FramesPerSecond(benchmark::State& state)
{
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EditorFullRedraw(benchmark::State& state)
{
  Editor editor(static_cast<float>(state.range(0)));
  for (auto _ : state) {
    editor.g->SetAllControlsDirty();
    benchmark::DoNotOptimize(editor.host.Frame());
  }
  FramesPerSecond(state);
}
BENCHMARK(BM_EditorFullRedraw)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_EditorMetersMove(benchmark::State& state)
{
  Editor editor(static_cast<float>(state.range(0)));
  int frame = 0;
  for (auto _ : state) {
    editor.MoveMeters(++frame);
    benchmark::DoNotOptimize(editor.host.Frame());
  }
  // What such a frame redraws: the two meters and nothing else (editor units squared).
  editor.MoveMeters(++frame);
  editor.g->OnFrameTick();
  float area = 0.0f;
  for (const IRECT& r : editor.g->GetDirtyRegion().Rects())
    area += r.Area();
  state.counters["redrawn area"] = area;
  FramesPerSecond(state);
}
BENCHMARK(BM_EditorMetersMove)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_EditorAtRest(benchmark::State& state)
{
  Editor editor(1.0f);
  editor.host.Frame();
  const int before = editor.host.PaintedFrames();
  for (auto _ : state)
    benchmark::DoNotOptimize(editor.host.Frame());
  state.counters["painted"] = editor.host.PaintedFrames() - before;
  if (editor.host.PaintedFrames() != before)
    state.SkipWithError("an editor at rest painted a frame");
  FramesPerSecond(state);
}
BENCHMARK(BM_EditorAtRest)->Unit(benchmark::kMicrosecond);

} // namespace
