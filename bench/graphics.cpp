// The graphics core's frame costs on the 600 x 400 primitives page (gradients, text, bitmaps,
// SVG, shapes): a full redraw at draw scale 1 and 2, the redraw of one small dirty cell, and a
// frame at rest, which must paint nothing. "frames/s" is the frame rate the work alone allows.
#include <benchmark/benchmark.h>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/resource_locator.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/framework/graphics/support/primitives_page.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

struct Page {
  explicit Page(float scale)
  {
    PrimitivesPage::WriteAssets(folder.Path().string());
    SetResourceFolderOverride(folder.Path().string());
    platform.screenScale = scale;
    host.Host(graphics);
    cells = PrimitivesPage::Attach(graphics);
    SetResourceFolderOverride("");
    host.Frame();
  }
  TempFolder folder;
  FakePlatform platform;
  IGraphics graphics{nullptr, PrimitivesPage::kWidth, PrimitivesPage::kHeight};
  HeadlessHost host{platform};
  std::vector<IControl*> cells;
};

void FramesPerSecond(benchmark::State& state)
{
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FullRedraw(benchmark::State& state)
{
  Page page(static_cast<float>(state.range(0)));
  for (auto _ : state) {
    page.graphics.SetAllControlsDirty();
    benchmark::DoNotOptimize(page.host.Frame());
  }
  FramesPerSecond(state);
}
BENCHMARK(BM_FullRedraw)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One 100 x 100 cell (the text cell, the costliest kind) over the background.
void BM_SmallDirtyRect(benchmark::State& state)
{
  Page page(static_cast<float>(state.range(0)));
  IControl* cell = page.cells[19];
  for (auto _ : state) {
    cell->SetDirty(false);
    benchmark::DoNotOptimize(page.host.Frame());
  }
  FramesPerSecond(state);
}
BENCHMARK(BM_SmallDirtyRect)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_AtRest(benchmark::State& state)
{
  Page page(1.0f);
  const int before = page.host.PaintedFrames();
  for (auto _ : state)
    benchmark::DoNotOptimize(page.host.Frame());
  state.counters["painted"] = page.host.PaintedFrames() - before;
  if (page.host.PaintedFrames() != before)
    state.SkipWithError("an editor at rest painted a frame");
  FramesPerSecond(state);
}
BENCHMARK(BM_AtRest)->Unit(benchmark::kMicrosecond);

} // namespace
