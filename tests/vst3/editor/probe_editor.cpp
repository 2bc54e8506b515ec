#include "tests/vst3/editor/probe_editor.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "framework/plugin/iplug_api_base.h"

namespace probe {

namespace {

using namespace iplug::igraphics;

constexpr char kFont[] = "Roboto-Regular";
constexpr IColor kTextColor(255, 0xE6, 0xE6, 0xE6);
constexpr IColor kDimTextColor(255, 0x9A, 0xA3, 0xAE);
constexpr IColor kButtonColor(255, 0x44, 0x4B, 0x57);
constexpr IColor kButtonHoverColor(255, 0x55, 0x5E, 0x6C);
constexpr IColor kDialColor(255, 0x1B, 0x1E, 0x23);
constexpr IColor kTrackColor(255, 0x50, 0x57, 0x62);
constexpr IColor kLinkColor(255, 0x7F, 0xB8, 0xFF);
constexpr float kKnobAngle = 135.0f;
// Knob travel: the full range over this many editor units of vertical drag.
constexpr float kKnobDragRange = 200.0f;

IText Text(float size, const IColor& color, EAlign align = EAlign::Center)
{
  return IText(size, color, kFont, align, EVAlign::Middle);
}

// The editor's background and title.
class Panel final : public IControl {
public:
  explicit Panel(const IRECT& bounds)
      : IControl(bounds)
  {
    SetIgnoreMouse(true);
  }
  void Draw(IGraphics& g) override
  {
    g.FillRect(kPanelColor, mRECT);
    g.DrawText(Text(22.0f, kTextColor, EAlign::Near), "EditorProbe", IRECT(24, 20, 300, 60));
    g.DrawLine(kTrackColor, 24, 70, mRECT.R - 24, 70);
  }
};

// A rotary knob bound to a parameter: a vertical drag turns it (the pointer hidden meanwhile),
// with the host told of the gesture around it; a double click resets it.
class Knob final : public IControl {
public:
  Knob(const IRECT& bounds, int paramIdx)
      : IControl(bounds, paramIdx)
  {
  }
  void Draw(IGraphics& g) override
  {
    const float cx = mRECT.MW();
    const float cy = mRECT.T + 80.0f;
    const float r = 56.0f;
    const float angle = -kKnobAngle + 2.0f * kKnobAngle * static_cast<float>(GetValue());
    g.FillCircle(kDialColor, cx, cy, r);
    g.DrawArc(kTrackColor, cx, cy, r - 8.0f, -kKnobAngle, kKnobAngle, nullptr, 6.0f);
    g.DrawArc(kAccentColor, cx, cy, r - 8.0f, -kKnobAngle, angle, nullptr, 6.0f);
    const float rad = angle * static_cast<float>(M_PI) / 180.0f;
    g.DrawLine(kTextColor, cx + 14.0f * std::sin(rad), cy - 14.0f * std::cos(rad), cx + 38.0f * std::sin(rad),
               cy - 38.0f * std::cos(rad), nullptr, 3.0f);
    const iplug::IParam* param = GetParam();
    iplug::WDL_String value;
    if (param != nullptr) {
      param->GetDisplay(value);
      value.Append(" ");
      value.Append(param->GetLabel());
    }
    g.DrawText(Text(15.0f, kDimTextColor), param != nullptr ? param->GetName() : "", mRECT.GetFromTop(18.0f));
    g.DrawText(Text(15.0f, kTextColor), value.Get(), mRECT.GetFromBottom(24.0f));
  }
  void OnMouseDown(float, float, const IMouseMod&) override
  {
    if (auto* plug = GetDelegate()) {
      plug->BeginInformHostOfParamChangeFromUI(GetParamIdx());
    }
    GetUI()->HideMouseCursor(true);
  }
  void OnMouseDrag(float, float, float, float dY, const IMouseMod& mod) override
  {
    const double step = -dY / kKnobDragRange * (mod.S ? 0.1 : 1.0);
    SetValue(std::clamp(GetValue() + step, 0.0, 1.0));
    SetDirty(true);
  }
  void OnMouseUp(float, float, const IMouseMod&) override
  {
    if (auto* plug = GetDelegate()) {
      plug->EndInformHostOfParamChangeFromUI(GetParamIdx());
    }
  }
  void OnMouseDblClick(float, float, const IMouseMod&) override
  {
    if (auto* plug = GetDelegate()) {
      plug->BeginInformHostOfParamChangeFromUI(GetParamIdx());
      SetValueToDefault();
      plug->EndInformHostOfParamChangeFromUI(GetParamIdx());
    }
  }
};

// A text button that acts at the click.
class TextButton final : public IControl {
public:
  TextButton(const IRECT& bounds, std::string label, IActionFunction action)
      : IControl(bounds, std::move(action))
      , mLabel(std::move(label))
  {
    SetMouseDblAsSingleClick(true);
  }
  void Draw(IGraphics& g) override
  {
    g.FillRoundRect(mMouseIsOver ? kButtonHoverColor : kButtonColor, mRECT, 6.0f);
    g.DrawText(Text(15.0f, kTextColor), mLabel.c_str(), mRECT);
  }
  void OnMouseDown(float, float, const IMouseMod&) override
  {
    if (GetActionFunction()) {
      GetActionFunction()(this);
    }
  }

private:
  std::string mLabel;
};

// The settings gear: an SVG icon that acts at the click.
class GearButton final : public IControl {
public:
  GearButton(const IRECT& bounds, ISVG svg, IActionFunction action)
      : IControl(bounds, std::move(action))
      , mSVG(std::move(svg))
  {
    SetMouseDblAsSingleClick(true);
  }
  void Draw(IGraphics& g) override
  {
    g.FillCircle(mMouseIsOver ? kButtonHoverColor : kButtonColor, mRECT.MW(), mRECT.MH(), mRECT.W() / 2.0f);
    if (mSVG.IsValid()) {
      g.DrawSVG(mSVG, mRECT.GetPadded(-8.0f));
    }
  }
  void OnMouseDown(float, float, const IMouseMod&) override
  {
    if (GetActionFunction()) {
      GetActionFunction()(this);
    }
  }

private:
  ISVG mSVG;
};

// A page over the whole editor, hidden until the gear opens it; it takes every click (the
// controls under it see none) and a click closes it.
class SettingsOverlay final : public IControl {
public:
  explicit SettingsOverlay(const IRECT& bounds)
      : IControl(bounds)
  {
    SetMouseDblAsSingleClick(true);
  }
  void Draw(IGraphics& g) override
  {
    g.FillRect(IColor(160, 0, 0, 0), mRECT);
    g.FillRoundRect(kOverlayColor, kOverlayPanelRect, 10.0f);
    g.DrawText(Text(20.0f, kTextColor), "Settings", kOverlayPanelRect.GetFromTop(60.0f));
    g.DrawText(Text(14.0f, kTextColor), "Click anywhere to close", kOverlayPanelRect.GetFromBottom(40.0f));
  }
  void OnMouseDown(float, float, const IMouseMod&) override { Hide(true); }
};

class Label final : public IControl {
public:
  Label(const IRECT& bounds, std::string text)
      : IControl(bounds)
      , mText(std::move(text))
  {
    SetIgnoreMouse(true);
  }
  void SetStr(const std::string& text)
  {
    mText = text;
    SetDirty(false);
  }
  void Draw(IGraphics& g) override { g.DrawText(Text(14.0f, kDimTextColor, EAlign::Near), mText.c_str(), mRECT); }

private:
  std::string mText;
};

// Underlined text that opens its address with the desktop's default application.
class Link final : public IControl {
public:
  Link(const IRECT& bounds, std::string text, std::string address)
      : IControl(bounds)
      , mText(std::move(text))
      , mAddress(std::move(address))
  {
    SetMouseDblAsSingleClick(true);
  }
  void Draw(IGraphics& g) override
  {
    const IColor color = mMouseIsOver ? kTextColor : kLinkColor;
    g.DrawText(Text(15.0f, color, EAlign::Near), mText.c_str(), mRECT);
    IRECT extent;
    const float w = g.MeasureText(Text(15.0f, color, EAlign::Near), mText.c_str(), extent);
    g.DrawLine(color, mRECT.L, mRECT.B - 3.0f, mRECT.L + w, mRECT.B - 3.0f);
  }
  void OnMouseDown(float, float, const IMouseMod&) override { GetUI()->OpenURL(mAddress.c_str()); }

private:
  std::string mText;
  std::string mAddress;
};

// The corner resizer: a drag changes the draw scale of the whole editor (the layout stays); the
// graphics object asks the host for the window size that goes with it.
class Resizer final : public IControl {
public:
  explicit Resizer(const IRECT& bounds)
      : IControl(bounds)
  {
  }
  void Draw(IGraphics& g) override
  {
    g.FillRect(mMouseIsOver || mDragging ? COLOR_BLACK : COLOR_TRANSLUCENT, mRECT);
    for (float d = 5.0f; d <= 15.0f; d += 5.0f) {
      g.DrawLine(kDimTextColor, mRECT.R - d, mRECT.B - 2.0f, mRECT.R - 2.0f, mRECT.B - d);
    }
  }
  void OnMouseDown(float x, float y, const IMouseMod&) override
  {
    // Window units (editor units x draw scale) do not move when the scale does.
    IGraphics& g = *GetUI();
    mDragging = true;
    mStartScale = g.GetDrawScale();
    mStartX = x * mStartScale;
    mStartY = y * mStartScale;
    SetDirty(false);
  }
  void OnMouseDrag(float x, float y, float, float, const IMouseMod&) override
  {
    IGraphics& g = *GetUI();
    const float s = g.GetDrawScale();
    const float grow =
        std::max((x * s - mStartX) / static_cast<float>(g.Width()), (y * s - mStartY) / static_cast<float>(g.Height()));
    g.Resize(g.Width(), g.Height(), std::clamp(mStartScale + grow, kMinDrawScale, kMaxDrawScale));
  }
  void OnMouseUp(float, float, const IMouseMod&) override
  {
    mDragging = false;
    SetDirty(false);
  }

private:
  bool mDragging = false;
  float mStartScale = 1.0f;
  float mStartX = 0.0f;
  float mStartY = 0.0f;
};

} // namespace

IGraphics* MakeGraphics(iplug::IPlugAPIBase& plug) { return new IGraphics(&plug, kWidth, kHeight, 60); }

void BuildLayout(IGraphics* g, const Delegate& delegate)
{
  g->EnableMouseOver(true);
  g->LoadFont(kFont, "Roboto-Regular.ttf");
  const IRECT bounds = g->GetBounds();
  g->AttachControl(new Panel(bounds));
  g->AttachControl(new Knob(kKnobRect, delegate.knobParam));

  auto* label = new Label(kLoadedLabelRect, delegate.loadedName ? delegate.loadedName() : "");
  auto load = delegate.load;
  g->AttachControl(new TextButton(kLoadButtonRect, "Load file...", [label, load](IControl* caller) {
    IGraphics* ui = caller->GetUI();
    ui->PromptForFile(EFileAction::Open, "", kFileExtensions,
                      [ui, label, load](const iplug::WDL_String& fileName, const iplug::WDL_String&) {
                        if (fileName.empty() || !load) {
                          return;
                        }
                        const std::string shown = load(fileName.str());
                        if (shown.empty()) {
                          const std::string text = "Cannot load the file:\n\n" + fileName.str();
                          ui->ShowMessageBox(text.c_str(), "Load failed", kMB_OK);
                          return;
                        }
                        label->SetStr(shown);
                      });
  }));
  g->AttachControl(label);
  g->AttachControl(new Link(kLinkRect, "Probe home page", kLinkAddress));

  auto* overlay = new SettingsOverlay(bounds);
  g->AttachControl(new GearButton(kGearRect, g->LoadSVG("Gear.svg"), [overlay](IControl*) { overlay->Hide(false); }));
  g->AttachControl(overlay);
  overlay->Hide(true);
  g->AttachCornerResizer(new Resizer(kResizerRect));
}

} // namespace probe
