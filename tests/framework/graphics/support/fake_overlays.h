// Minimal popup-menu, text-entry and tooltip overlays for tests of the graphics core: they show
// nothing but a filled rectangle, record what they were asked, and finish when the test says
// [test GUI thread]. The stock overlays are tested with their own controls.
#pragma once

#include <string>

#include "framework/graphics/igraphics.h"
#include "framework/graphics/ipopup_menu.h"

namespace kestrane::testing {

class FakePopupMenu : public iplug::igraphics::IPopupMenuControlBase {
public:
  void ShowMenu(iplug::igraphics::IPopupMenu& menu, const iplug::igraphics::IRECT& anchor) override
  {
    mMenu = &menu;
    this->anchor = anchor;
    ++shown;
    SetTargetAndDrawRECTs(anchor.GetFromTop(20.0f * static_cast<float>(menu.NItems())));
    Hide(false);
  }
  void Draw(iplug::igraphics::IGraphics& g) override { g.FillRect(iplug::igraphics::COLOR_WHITE, mRECT); }
  // Chooses item index (-1 dismisses) and closes.
  void Choose(int index)
  {
    iplug::igraphics::IPopupMenu* menu = mMenu;
    mMenu = nullptr;
    Hide(true);
    if (menu && index >= 0)
      menu->SetChosenItemIdx(index);
    GetUI()->SetControlValueAfterPopupMenu(index >= 0 ? menu : nullptr);
  }
  void OnMouseDown(float, float, const iplug::igraphics::IMouseMod&) override { ++clicks; }
  bool OnKeyDown(float, float, const iplug::igraphics::IKeyPress& key) override
  {
    lastKey = key.VK;
    return true;
  }

  iplug::igraphics::IRECT anchor;
  int shown = 0;
  int clicks = 0;
  int lastKey = 0;

private:
  iplug::igraphics::IPopupMenu* mMenu = nullptr;
};

class FakeTextEntry : public iplug::igraphics::ITextEntryControlBase {
public:
  void ShowEntry(const iplug::igraphics::IText&, const iplug::igraphics::IRECT& bounds, const char* str) override
  {
    initial = str;
    SetTargetAndDrawRECTs(bounds);
    Hide(false);
  }
  void Draw(iplug::igraphics::IGraphics& g) override { g.FillRect(iplug::igraphics::COLOR_WHITE, mRECT); }
  void Commit(const char* str)
  {
    Hide(true);
    GetUI()->SetControlValueAfterTextEdit(str);
  }
  void Cancel()
  {
    Hide(true);
    GetUI()->CancelTextEntry();
  }
  bool OnKeyDown(float, float, const iplug::igraphics::IKeyPress& key) override
  {
    typed += key.utf8;
    return true;
  }

  std::string initial;
  std::string typed;
};

class FakeTooltip : public iplug::igraphics::ITooltipControlBase {
public:
  void ShowTooltip(const char* str, float x, float y) override
  {
    text = str;
    SetTargetAndDrawRECTs(iplug::igraphics::IRECT(x, y, x + 40.0f, y + 20.0f));
    Hide(false);
    ++shown;
  }
  void HideTooltip() override
  {
    text.clear();
    Hide(true);
  }
  void Draw(iplug::igraphics::IGraphics& g) override { g.FillRect(iplug::igraphics::COLOR_YELLOW, mRECT); }

  std::string text;
  int shown = 0;
};

} // namespace kestrane::testing
