// The corner resizer, driven through the headless host the way a host sends a drag: positions
// in window units divided by the draw scale in force at each event. The drag sets the draw
// scale within its limits and asks the host for the window size; the layout stays as it is.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/icorner_resizer_control.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/framework/graphics/support/probe_control.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

struct Editor {
  Editor()
  {
    host.Host(g);
    g.EnableMouseOver(true);
    page = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(IRECT(50, 50, 550, 350), "Page", log)));
    resizer = new ICornerResizerControl(g.GetBounds(), 20.0f);
    g.AttachCornerResizer(resizer);
    log.clear();
  }
  // A host's event at window position (wx, wy).
  void MoveTo(float wx, float wy) { host.MouseMove(wx / g.GetDrawScale(), wy / g.GetDrawScale()); }
  void DragTo(float wx, float wy, int steps)
  {
    const float s = g.GetDrawScale();
    const float x0 = 590.0f * s, y0 = 390.0f * s;
    host.MouseDown(x0 / s, y0 / s);
    for (int i = 1; i <= steps; ++i)
      MoveTo(x0 + (wx - x0) * i / steps, y0 + (wy - y0) * i / steps);
    host.MouseUp(wx / g.GetDrawScale(), wy / g.GetDrawScale());
  }

  TestPlugin plugin;
  FakePlatform platform;
  IGraphics g{&plugin, 600, 400};
  HeadlessHost host{platform};
  EventLog log;
  ProbeControl* page = nullptr;
  ICornerResizerControl* resizer = nullptr;
};

} // namespace

TEST(CornerResizer, ADragScalesTheEditorWithinItsLimitsAndAsksTheHostForTheSize)
{
  struct Case {
    const char* what;
    float wx, wy; // where the pointer ends, window units (grabbed 10 units from the corner)
    float scale;
    std::vector<std::pair<int, int>> requests; // the last one, if any
  };
  const Case cases[] = {
      {"both ways", 740, 490, 1.25f, {{750, 500}}}, {"mostly right: the larger fit wins", 890, 400, 1.5f, {{900, 600}}},
      {"smaller", 440, 290, 0.75f, {{450, 300}}},   {"far out: four times", 5000, 5000, 4.0f, {{2400, 1600}}},
      {"far in: half", 10, 10, 0.5f, {{300, 200}}}, {"back where it started: nothing asked", 590, 390, 1.0f, {}},
  };
  for (const Case& c : cases) {
    for (int steps : {1, 5}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(steps);
      Editor e;
      const IRECT before = e.page->GetRECT();
      const int controls = e.g.NControls();
      e.DragTo(c.wx, c.wy, steps);
      EXPECT_FLOAT_EQ(e.g.GetDrawScale(), c.scale);
      if (c.requests.empty())
        EXPECT_TRUE(e.platform.resizeRequests.empty());
      else
        EXPECT_EQ(e.platform.resizeRequests.back(), c.requests.back());
      EXPECT_EQ(e.g.GetWindowWidth(), static_cast<int>(600 * c.scale + 0.5f));
      // The layout is not rebuilt: same controls, same editor units, nothing attached again.
      EXPECT_EQ(e.g.Width(), 600);
      EXPECT_EQ(e.g.Height(), 400);
      EXPECT_EQ(e.g.NControls(), controls);
      EXPECT_EQ(e.page->GetRECT(), before);
      EXPECT_EQ(std::count(e.log.begin(), e.log.end(), "attached Page"), 0);
      EXPECT_EQ(e.resizer->GetRECT(), IRECT(581, 381, 599, 399));
    }
  }
}

TEST(CornerResizer, ItIsTranslucentAtRestAndBlackWhileHoveredOrDragged)
{
  Editor e;
  EXPECT_EQ(e.resizer->GetCurrentColor(), COLOR_TRANSLUCENT);
  e.MoveTo(590, 390);
  EXPECT_EQ(e.resizer->GetCurrentColor(), COLOR_BLACK);
  e.host.MouseDown(590, 390);
  e.MoveTo(300, 300); // off the square, still dragging
  EXPECT_TRUE(e.resizer->IsDragging());
  EXPECT_EQ(e.resizer->GetCurrentColor(), COLOR_BLACK);
  e.host.MouseUp(300 / e.g.GetDrawScale(), 300 / e.g.GetDrawScale());
  EXPECT_FALSE(e.resizer->IsDragging());
  EXPECT_EQ(e.resizer->GetCurrentColor(), COLOR_TRANSLUCENT);
  for (const std::string& entry : e.log) // the page under the pointer took no part in the drag
    EXPECT_TRUE(entry.rfind("down", 0) != 0 && entry.rfind("drag", 0) != 0 && entry.rfind("up", 0) != 0) << entry;
}
