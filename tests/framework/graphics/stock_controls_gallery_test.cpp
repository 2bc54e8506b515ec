// The gallery of stock controls: every stock control of the framework on two 600 x 400 pages over
// the editor's background art, each in a slot with its class name under it, in the state a user
// typically sees it, bound to the test plug-in's parameters: the value controls on the first page,
// the text controls, the corner resizer and the overlays (text entry, popup menu, tooltip, shown
// open over the page) on the second. Each page is rendered headless at draw scale 1 (600 x 400)
// and 2 (1200 x 800); the test checks that every control draws something and nothing outside its
// bounds, and that the open overlays stay on the page. With KESTRANE_SCREENSHOT_DIR set the
// renders are kept there (docs/ shows them as stock-controls-1x.png, stock-controls-2x.png,
// stock-text-and-overlays-1x.png and stock-text-and-overlays-2x.png).
//
// Showing another control is one line in Entries() or TextAndOverlayEntries(): its caption, its
// size in editor units, how to make it in its area and, when needed, what to do to it once
// attached (feed it, open it). Slots flow left to right in rows, in the order of the list.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/ibitmap_control.h"
#include "framework/graphics/icorner_resizer_control.h"
#include "framework/graphics/ieditable_text_control.h"
#include "framework/graphics/ipopup_menu_control.h"
#include "framework/graphics/isvg_button_control.h"
#include "framework/graphics/isvg_control.h"
#include "framework/graphics/isvg_switch_control.h"
#include "framework/graphics/itext_entry_control.h"
#include "framework/graphics/itooltip_control.h"
#include "framework/graphics/iurl_control.h"
#include "framework/graphics/ivbutton_control.h"
#include "framework/graphics/ivknob_control.h"
#include "framework/graphics/ivlabel_control.h"
#include "framework/graphics/ivpeak_avg_meter_control.h"
#include "framework/graphics/ivradio_button_control.h"
#include "framework/graphics/ivslide_switch_control.h"
#include "framework/graphics/recording_draw_context.h"
#include "framework/graphics/resource_locator.h"
#include "framework/plugin/ipeak_avg_sender.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// The test plug-in's parameters (graphics_fixtures.h).
constexpr int kGain = 0;
constexpr int kSwitch = 1;
constexpr int kMode = 2;

const IColor kAccent(255, 80, 133, 232);
const IColor kText(255, 242, 242, 242);

// A dark style with the editor's accent, as a plug-in would give its controls.
IVStyle GalleryStyle()
{
  IVStyle style;
  style.drawShadows = false;
  style.roundness = 0.2f;
  style.frameThickness = 1.5f;
  style.colorSpec = IVColorSpec({COLOR_TRANSPARENT, IColor(255, 52, 56, 66), kAccent, kAccent.WithAlpha(110),
                                 kText.WithAlpha(25), IColor(60, 0, 0, 0), kAccent, COLOR_RED, kText});
  style.labelText = IText(14.0f, kText, "Roboto-Regular", EAlign::Center, EVAlign::Middle);
  style.valueText = IText(14.0f, kText, "Roboto-Regular", EAlign::Center, EVAlign::Bottom);
  return style;
}

// The page's geometry.
constexpr float kMargin = 14.0f;
constexpr float kGap = 18.0f;
constexpr float kCaptionHeight = 18.0f;
const IText kCaptionText(11.0f, IColor(255, 170, 180, 195), "Roboto-Regular", EAlign::Center, EVAlign::Top);

struct Slot {
  IRECT area;
  IGraphics& g;
  const IVStyle& style;
};

struct Entry {
  const char* caption;
  float w;
  float h;
  std::function<IControl*(const Slot&)> make;
  std::function<void(IControl&)> prepare = nullptr;
};

// One sender record per channel level pair (peak, average), as OnIdle passes them on.
template <int N> void FeedMeter(IControl& meter, std::array<std::array<float, 2>, N> levels)
{
  iplug::ISenderData<N> data;
  data.vals = levels;
  meter.OnMsgFromDelegate(IVPeakAvgMeterControl<N>::kUpdateMessage, sizeof(data), &data);
}

std::vector<Entry> Entries()
{
  return {
      {"IVKnobControl", 88, 124, [](const Slot& s) { return new IVKnobControl(s.area, kGain, "", s.style); }},
      {"IVSlideSwitchControl", 88, 60,
       [](const Slot& s) {
         return new IVSlideSwitchControl(s.area, kSwitch, "Switch", s.style.WithRoundness(1.0f).WithWidgetFrac(0.6f));
       }},
      {"IVRadioButtonControl", 150, 84,
       [](const Slot& s) { return new IVRadioButtonControl(s.area, kMode, {}, "Mode", s.style); }},
      {"IVPeakAvgMeterControl<1>", 30, 124,
       [](const Slot& s) {
         return new IVPeakAvgMeterControl<1>(s.area, "", s.style.WithShowValue(false).WithDrawFrame(false));
       },
       [](IControl& c) {
         FeedMeter<1>(c, {{{0.7f, 0.25f}}});
       }},
      {"IVPeakAvgMeterControl<2>", 30, 124,
       [](const Slot& s) {
         return new IVPeakAvgMeterControl<2>(s.area, "", s.style.WithShowValue(false).WithDrawFrame(false));
       },
       [](IControl& c) {
         FeedMeter<2>(c, {{{0.5f, 0.2f}, {0.9f, 0.4f}}});
       }},
      {"IVButtonControl", 88, 30,
       [](const Slot& s) { return new IVButtonControl(s.area, nullptr, "Button", s.style); }},
      {"IVButtonControl, pressed", 88, 30,
       [](const Slot& s) { return new IVButtonControl(s.area, nullptr, "Button", s.style); },
       [](IControl& c) { c.SetValue(1.0); }},
      {"IBitmapControl", 72, 72,
       [](const Slot& s) { return new IBitmapControl(s.area, s.g.LoadBitmap("KnobBackground.png")); }},
      {"ISVGControl", 30, 30, [](const Slot& s) { return new ISVGControl(s.area, s.g.LoadSVG("ModelIcon.svg")); }},
      {"ISVGSwitchControl", 24, 24,
       [](const Slot& s) {
         return new ISVGSwitchControl(s.area, {s.g.LoadSVG("IRIconOff.svg"), s.g.LoadSVG("IRIconOn.svg")}, kSwitch);
       }},
      {"ISVGButtonControl", 24, 24,
       [](const Slot& s) {
         return new ISVGButtonControl(s.area, nullptr, s.g.LoadSVG("Gear.svg"), s.g.LoadSVG("Gear.svg"));
       }},
  };
}

// Where the mouse would be to hover over a control.
void Hover(IControl& c) { c.OnMouseOver(c.GetRECT().MW(), c.GetRECT().MH(), IMouseMod()); }

const IText kFieldText(14.0f, kText, "Roboto-Regular", EAlign::Center, EVAlign::Middle);

// A file browser's menu: a title, a checked choice, a separator, a disabled item and a submenu.
std::shared_ptr<IPopupMenu> CabinetMenu()
{
  auto menu = std::make_shared<IPopupMenu>();
  menu->AddItem("Cabinets", -1, IPopupMenu::Item::kTitle);
  for (const char* name : {"1x12 Open Back", "2x12 Closed", "4x12 V30 Mix"})
    menu->AddItem(name);
  menu->CheckItemAlone(2);
  menu->SetChosenItemIdx(2);
  menu->AddSeparator();
  menu->AddItem("No files in other folders", -1, IPopupMenu::Item::kDisabled);
  menu->AddItem("Recent", new IPopupMenu("", {"a", "b"}));
  return menu;
}

std::vector<Entry> TextAndOverlayEntries()
{
  const auto menu = CabinetMenu();
  return {
      {"IVLabelControl", 240, 44,
       [](const Slot& s) {
         s.g.LoadFont("Michroma-Regular", "Michroma-Regular.ttf");
         return new IVLabelControl(s.area, "KESTRANE",
                                   DEFAULT_STYLE.WithDrawFrame(false).WithShadowOffset(2.0f).WithValueText(
                                       IText(30.0f, COLOR_WHITE, "Michroma-Regular", EAlign::Center, EVAlign::Middle)));
       }},
      {"ITextControl", 150, 24,
       [](const Slot& s) { return new ITextControl(s.area, "Sample rate: 48000 Hz", kFieldText); }},
      {"ICornerResizerControl, hovered", 20, 20, [](const Slot& s) { return new ICornerResizerControl(s.area, 20.0f); },
       Hover},
      {"IEditableTextControl", 88, 26,
       [](const Slot& s) { return new IEditableTextControl(s.area, "12 dBu", kFieldText); }},
      {"ITextEntryControl, editing", 88, 26,
       [](const Slot& s) { return new IEditableTextControl(s.area, "-3.5 dBu", kFieldText); },
       [](IControl& c) {
         c.GetUI()->AttachTextEntryControl(new ITextEntryControl);
         c.OnMouseDown(c.GetRECT().MW(), c.GetRECT().MH(), IMouseMod(true));
         c.GetUI()->OnKeyDown(0, 0, IKeyPress("", kVK_END));
       }},
      {"IURLControl, hovered", 130, 22,
       [](const Slot& s) {
         return new IURLControl(s.area, "Third party notices", "", kFieldText, COLOR_TRANSPARENT,
                                COLOR_WHITE.WithAlpha(229), COLOR_WHITE.WithAlpha(204));
       },
       [](IControl& c) {
         Hover(c);
         // The tooltip that the mouse resting on the link would bring up.
         IGraphics* g = c.GetUI();
         g->EnableTooltips(true);
         g->GetTooltipControl()->ShowTooltip(
             "ITooltipControl: after a short rest of the mouse,\nkept inside the editor", c.GetRECT().MW(),
             c.GetRECT().B + kCaptionHeight);
       }},
      // The menu opens under the caption of the field that shows the chosen file.
      {"IPopupMenuControl, open", 190, 26,
       [](const Slot& s) { return new ITextControl(s.area, "2x12 Closed", kFieldText, kAccent.WithAlpha(60)); },
       [menu](IControl& c) {
         const IRECT r = c.GetRECT();
         c.GetUI()->CreatePopupMenu(c, *menu, IRECT(r.L, r.B + kCaptionHeight, r.R, r.B + kCaptionHeight));
       }},
  };
}

// ---- The page ----------------------------------------------------------------------------------

// Draws the captions of the slots, over the background and under nothing.
class Captions : public IControl {
public:
  explicit Captions(const IRECT& bounds)
      : IControl(bounds)
  {
    SetIgnoreMouse(true);
  }
  void Draw(IGraphics& g) override
  {
    for (const auto& [text, r] : items)
      g.DrawText(kCaptionText, text.c_str(), r);
  }
  std::vector<std::pair<std::string, IRECT>> items;
};

struct Placed {
  const Entry* entry;
  IControl* control;
};

// Attaches the background, the captions and every entry, flowing the slots in rows.
std::vector<Placed> BuildGallery(IGraphics& g, const std::vector<Entry>& entries)
{
  g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
  g.AttachBackground("Background.jpg");
  auto* captions = static_cast<Captions*>(g.AttachControl(new Captions(g.GetBounds())));
  const IVStyle style = GalleryStyle();

  struct Cell {
    const Entry* entry;
    float x;
    float slotW;
  };
  std::vector<Placed> placed;
  float y = kMargin;
  size_t next = 0;
  while (next < entries.size()) {
    // Fill one row.
    std::vector<Cell> row;
    float x = kMargin;
    float rowH = 0.0f;
    for (; next < entries.size(); ++next) {
      const Entry& e = entries[next];
      IRECT box(0, 0, 1000, 100);
      const float slotW = std::max(e.w, g.MeasureText(kCaptionText, e.caption, box));
      if (!row.empty() && x + slotW > g.Width() - kMargin)
        break;
      row.push_back({&e, x, slotW});
      x += slotW + kGap;
      rowH = std::max(rowH, e.h);
    }
    for (const Cell& cell : row) {
      const Entry& e = *cell.entry;
      const float cx = cell.x + 0.5f * cell.slotW;
      const IRECT area(cx - 0.5f * e.w, y + 0.5f * (rowH - e.h), cx + 0.5f * e.w, y + 0.5f * (rowH + e.h));
      IControl* control = g.AttachControl(e.make(Slot{area, g, style}));
      placed.push_back({&e, control});
      captions->items.emplace_back(e.caption,
                                   IRECT(cell.x, y + rowH + 4.0f, cell.x + cell.slotW, y + rowH + kCaptionHeight));
    }
    y += rowH + kCaptionHeight + kGap;
  }
  return placed;
}

// The area a recorded call paints (strokes reach half their thickness past the outline), or
// nothing for calls that paint nothing themselves. Path pieces gather until a fill or stroke.
class ExtentTracker {
public:
  std::optional<IRECT> Take(const DrawCall& call)
  {
    const auto stroked = [](IRECT r, float thickness) { return r.GetPadded(0.5f * thickness); };
    const std::string& op = call.op;
    if (op == "FillRect" || op == "FillRoundRect" || op == "FillEllipse" || op == "FillCircle" || op == "FillArc" ||
        op == "DrawGrid" || op == "DrawBitmap" || op == "DrawFittedBitmap" || op == "DrawSVG" || op == "DrawText")
      return call.rect;
    if (op == "DrawRect" || op == "DrawEllipse")
      return stroked(call.rect, call.args[0]);
    if (op == "DrawRoundRect")
      return stroked(call.rect, call.args[4]);
    if (op == "DrawCircle")
      return stroked(call.rect, call.args[3]);
    if (op == "DrawArc")
      return stroked(call.rect, call.args[5]);
    if (op == "DrawLine") {
      const IRECT r(std::min(call.args[0], call.args[2]), std::min(call.args[1], call.args[3]),
                    std::max(call.args[0], call.args[2]), std::max(call.args[1], call.args[3]));
      return stroked(r, call.args[4]);
    }
    if (op == "PathMoveTo" || op == "PathLineTo") {
      Grow(IRECT(call.args[0], call.args[1], call.args[0], call.args[1]));
      return std::nullopt;
    }
    if (op == "PathCubicBezierTo") {
      // The curve lies inside the hull of its points.
      for (size_t i = 0; i + 1 < call.args.size(); i += 2)
        Grow(IRECT(call.args[i], call.args[i + 1], call.args[i], call.args[i + 1]));
      return std::nullopt;
    }
    if (op == "PathArc" || op == "PathCircle" || op == "PathEllipse" || op == "PathRect" || op == "PathRoundRect") {
      Grow(call.rect);
      return std::nullopt;
    }
    if (op == "PathClear") {
      mPath.reset();
      return std::nullopt;
    }
    if (op == "PathFill" || op == "PathStroke") {
      std::optional<IRECT> path = mPath;
      if (!call.fill.mPreserve && !call.stroke.mPreserve)
        mPath.reset();
      if (path && op == "PathStroke")
        return stroked(*path, call.args.empty() ? 1.0f : call.args[0]);
      return path;
    }
    return std::nullopt;
  }

private:
  void Grow(const IRECT& r)
  {
    mPath = mPath ? IRECT(std::min(mPath->L, r.L), std::min(mPath->T, r.T), std::max(mPath->R, r.R),
                          std::max(mPath->B, r.B))
                  : r;
  }
  std::optional<IRECT> mPath;
};

struct Gallery {
  Gallery(float drawScale, std::vector<Entry> pageEntries)
      : entries(std::move(pageEntries))
  {
    SetResourceFolderOverride(KESTRANE_RESOURCES_DIR);
    plugin.SetEditorSize(600, 400, drawScale);
    plugin.mMakeGraphicsFunc = [this] { return new IGraphics(&plugin, 600, 400); };
    plugin.mLayoutFunc = [this](IGraphics* g) { placed = BuildGallery(*g, entries); };
    plugin.GetParam(kGain)->Set(2.5);
    plugin.GetParam(kSwitch)->Set(1.0);
    plugin.GetParam(kMode)->Set(1.0);
    g = host.OpenEditor(plugin);
    // What a plug-in's OnUIOpen does: every control shows its parameter.
    for (int i = 0; i < plugin.NParams(); ++i)
      plugin.SendParameterValueFromDelegate(i, plugin.GetParam(i)->GetNormalized(), true);
    for (const Placed& p : placed) {
      if (p.entry->prepare)
        p.entry->prepare(*p.control);
    }
    host.Frame();
    SetResourceFolderOverride("");
  }

  std::vector<Entry> entries;
  std::vector<Placed> placed;
  TestPlugin plugin;
  FakePlatform platform;
  HeadlessHost host{platform};
  IGraphics* g = nullptr;
};

} // namespace

TEST(StockControlsGallery, EveryControlDrawsInsideItsBoundsAtOneAndTwoTimes)
{
  TempFolder folder;
  const char* dir = std::getenv("KESTRANE_SCREENSHOT_DIR");
  const std::pair<const char*, std::function<std::vector<Entry>()>> pages[] = {
      {"stock-controls", Entries}, {"stock-text-and-overlays", TextAndOverlayEntries}};
  for (const auto& [page, entries] : pages) {
    for (const int scale : {1, 2}) {
      SCOPED_TRACE(std::string(page) + " at draw scale " + std::to_string(scale));
      Gallery gallery(static_cast<float>(scale), entries());
      ASSERT_NE(gallery.g, nullptr);
      EXPECT_EQ(gallery.host.SurfaceWidth(), 600 * scale);
      EXPECT_EQ(gallery.host.SurfaceHeight(), 400 * scale);
      ASSERT_EQ(gallery.placed.size(), gallery.entries.size());
      for (const Placed& p : gallery.placed) {
        SCOPED_TRACE(p.entry->caption);
        const IRECT bounds = p.control->GetRECT();
        EXPECT_TRUE(gallery.g->GetBounds().Contains(bounds)) << bounds << " leaves the page";
        RecordingDrawContext rec(&gallery.g->GetResources());
        gallery.g->DrawControlInto(rec, *p.control);
        ExtentTracker tracker;
        int painted = 0;
        for (const DrawCall& call : rec.Drawing()) {
          const std::optional<IRECT> extent = tracker.Take(call);
          if (!extent)
            continue;
          ++painted;
          EXPECT_TRUE(bounds.GetPadded(0.01f).Contains(*extent))
              << call << " reaches " << *extent << " outside " << bounds;
        }
        EXPECT_GT(painted, 0);
      }
      // The overlays shown open stay on the page.
      for (IControl* overlay : {static_cast<IControl*>(gallery.g->GetTextEntryControl()),
                                static_cast<IControl*>(gallery.g->GetPopupMenuControl()),
                                static_cast<IControl*>(gallery.g->GetTooltipControl())}) {
        if (overlay && !overlay->IsHidden()) {
          EXPECT_TRUE(gallery.g->GetBounds().Contains(overlay->GetRECT())) << overlay->GetRECT();
        }
      }
      const std::string name = std::string(page) + "-" + std::to_string(scale) + "x.png";
      EXPECT_TRUE(gallery.host.WritePNG(dir ? std::string(dir) + "/" + name : folder.File(name)));
    }
  }
}
