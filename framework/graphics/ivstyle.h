// IVColorSpec and IVStyle: the colours and the look of the vector controls [any thread; value
// types].
//
// A colour set holds nine colours indexed by EVColor, the roles a vector control draws
// with. A style holds, in this order: six switches (hide cursor, show label, show value, draw
// frame, draw shadows, emboss), five numbers (roundness, frame thickness, shadow offset, widget
// fraction, angle), the colours, the label text, the value text and where the label sits against
// the widget. Controls keep copies: changing a control's style never changes anyone else's.
#pragma once

#include <array>
#include <initializer_list>

#include "framework/graphics/icolor.h"
#include "framework/graphics/itext.h"

namespace iplug {
namespace igraphics {

enum EVColor {
  kBG = 0, // background
  kFG,     // foreground; the "off" state of a switch
  kPR,     // pressed; the "on" state of a switch
  kFR,     // frame
  kHL,     // highlight, drawn over a control while the mouse is over it
  kSH,     // shadow
  kX1,     // extra 1 (value arcs and tracks)
  kX2,     // extra 2
  kX3,     // extra 3 (pointers and peaks)
  kNumVColors
};

// Where the label sits against the widget.
enum class EOrientation { North = 0, East = 1, South = 2, West = 3 };

inline constexpr IColor DEFAULT_BGCOLOR = COLOR_TRANSPARENT;
inline constexpr IColor DEFAULT_FGCOLOR = COLOR_MID_GRAY;
inline constexpr IColor DEFAULT_PRCOLOR = COLOR_LIGHT_GRAY;
inline constexpr IColor DEFAULT_FRCOLOR = COLOR_DARK_GRAY;
inline constexpr IColor DEFAULT_HLCOLOR = IColor(30, 255, 255, 255);
inline constexpr IColor DEFAULT_SHCOLOR = IColor(60, 0, 0, 0);
inline constexpr IColor DEFAULT_X1COLOR = COLOR_BLACK;
inline constexpr IColor DEFAULT_X2COLOR = IColor(255, 240, 240, 240);
inline constexpr IColor DEFAULT_X3COLOR = COLOR_WHITE;

class IVColorSpec {
public:
  // The framework's default colours.
  IVColorSpec() { ResetColors(); }
  // The first colours given in EVColor order; the rest keep their defaults.
  IVColorSpec(std::initializer_list<IColor> colors);

  const IColor& GetColor(EVColor role) const { return mColors[static_cast<size_t>(role)]; }
  void SetColor(EVColor role, const IColor& color) { mColors[static_cast<size_t>(role)] = color; }
  void ResetColors();

  bool operator==(const IVColorSpec& rhs) const = default;

private:
  std::array<IColor, kNumVColors> mColors;
};

inline constexpr float DEFAULT_ROUNDNESS = 0.0f;
inline constexpr float DEFAULT_FRAME_THICKNESS = 1.0f;
inline constexpr float DEFAULT_SHADOW_OFFSET = 3.0f;
inline constexpr float DEFAULT_WIDGET_FRAC = 1.0f;
inline constexpr float DEFAULT_WIDGET_ANGLE = 0.0f;

struct IVStyle {
  bool hideCursor = true;
  bool showLabel = true;
  bool showValue = true;
  bool drawFrame = true;
  bool drawShadows = true;
  bool emboss = false;
  float roundness = DEFAULT_ROUNDNESS; // 0 square .. 1 fully round corners
  float frameThickness = DEFAULT_FRAME_THICKNESS;
  float shadowOffset = DEFAULT_SHADOW_OFFSET; // shadows move right and down by this
  float widgetFrac = DEFAULT_WIDGET_FRAC;     // share of the widget area the widget fills
  float angle = DEFAULT_WIDGET_ANGLE;         // degrees
  IVColorSpec colorSpec;
  IText labelText = IText(DEFAULT_TEXT_SIZE, EVAlign::Top);
  IText valueText = IText(DEFAULT_TEXT_SIZE, EVAlign::Bottom);
  EOrientation labelOrientation = EOrientation::North;

  IVStyle() = default;

  const IColor& GetColor(EVColor role) const { return colorSpec.GetColor(role); }

  IVStyle WithHideCursor(bool v = true) const { return With(&IVStyle::hideCursor, v); }
  IVStyle WithShowLabel(bool v = true) const { return With(&IVStyle::showLabel, v); }
  IVStyle WithShowValue(bool v = true) const { return With(&IVStyle::showValue, v); }
  IVStyle WithDrawFrame(bool v = true) const { return With(&IVStyle::drawFrame, v); }
  IVStyle WithDrawShadows(bool v = true) const { return With(&IVStyle::drawShadows, v); }
  IVStyle WithEmboss(bool v = true) const { return With(&IVStyle::emboss, v); }
  IVStyle WithRoundness(float v) const { return With(&IVStyle::roundness, v); }
  IVStyle WithFrameThickness(float v) const { return With(&IVStyle::frameThickness, v); }
  IVStyle WithShadowOffset(float v) const { return With(&IVStyle::shadowOffset, v); }
  IVStyle WithWidgetFrac(float v) const { return With(&IVStyle::widgetFrac, v); }
  IVStyle WithAngle(float v) const { return With(&IVStyle::angle, v); }
  IVStyle WithColors(const IVColorSpec& colors) const { return With(&IVStyle::colorSpec, colors); }
  IVStyle WithColor(EVColor role, const IColor& color) const
  {
    IVStyle s = *this;
    s.colorSpec.SetColor(role, color);
    return s;
  }
  IVStyle WithLabelText(const IText& text) const { return With(&IVStyle::labelText, text); }
  IVStyle WithValueText(const IText& text) const { return With(&IVStyle::valueText, text); }
  IVStyle WithLabelOrientation(EOrientation v) const { return With(&IVStyle::labelOrientation, v); }

  bool operator==(const IVStyle& rhs) const = default;

private:
  template <typename T> IVStyle With(T IVStyle::*field, T value) const
  {
    IVStyle s = *this;
    s.*field = std::move(value);
    return s;
  }
};

// The framework's default style: shadows on in (60, 0, 0, 0), label above the widget, a
// transparent background, frames on.
inline const IVStyle DEFAULT_STYLE = IVStyle();

} // namespace igraphics
} // namespace iplug
