// ISVGSwitchControl: the image follows the bound parameter whoever changes it, and a click moves
// to the next state in one gesture.
#include <functional>
#include <gtest/gtest.h>

#include "framework/graphics/isvg_switch_control.h"
#include "framework/graphics/recording_draw_context.h"
#include "framework/graphics/resource_locator.h"
#include "tests/framework/graphics/support/stock_control_fixture.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

constexpr int kSwitch = 1;
const IRECT kBounds(66, 353, 84, 371);

// The image the switch draws now.
std::string Shown(StockControlEditor& e, ISVGSwitchControl& s)
{
  RecordingDrawContext rec(&e.g->GetResources());
  e.g->DrawControlInto(rec, s);
  const std::vector<DrawCall> svgs = rec.Calls("DrawSVG");
  if (svgs.size() == 1)
    return svgs[0].text;
  // Built with appends: GCC 12 warns falsely about "(" + std::to_string(...).
  std::string many = std::to_string(svgs.size());
  many += " images";
  return many;
}

} // namespace

TEST(ISVGSwitchControl, TheImageFollowsTheParameterWhoeverChangesIt)
{
  TempFolder folder;
  WriteTextFile(folder.File("Off.svg"), MakeSVG(24, 24, "#000000", "#808080"));
  WriteTextFile(folder.File("On.svg"), MakeSVG(24, 24, "#000000", "#5085e8"));
  SetResourceFolderOverride(folder.Path().string());
  struct Case {
    const char* what;
    std::function<void(StockControlEditor&)> change;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"the plug-in", [](auto& e) { e.FromDelegate(kSwitch, 1.0); }, {}},
      {"the host", [](auto& e) { e.FromHost(kSwitch, 1.0); }, {}},
      {"a click", [](auto& e) { e.host.Click(kBounds.MW(), kBounds.MH()); }, {"begin 1", "set 1", "end 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StockControlEditor e;
    auto* s = e.Attach(new ISVGSwitchControl(kBounds, {e.g->LoadSVG("Off.svg"), e.g->LoadSVG("On.svg")}, kSwitch));
    ASSERT_EQ(Shown(e, *s), "Off.svg");
    c.change(e);
    EXPECT_EQ(e.Param(kSwitch), 1.0);
    EXPECT_EQ(s->GetSelectedIdx(), 1);
    EXPECT_EQ(Shown(e, *s), "On.svg");
    EXPECT_EQ(e.Log(), c.log);
    // And back: a quick second click is a click, not a double click.
    e.host.Click(kBounds.MW(), kBounds.MH());
    EXPECT_EQ(e.Param(kSwitch), 0.0);
    EXPECT_EQ(Shown(e, *s), "Off.svg");
  }
  SetResourceFolderOverride("");
}
