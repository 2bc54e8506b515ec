// IVectorBase: the mix-in of controls drawn with vector shapes in an IVStyle: their colours by
// role, their label, widget and value areas, and the drawing of background, label, value, frame
// and shadow [GUI thread].
//
// A vector control derives from IControl (or one of its bases) and IVectorBase, calls
// AttachIControl(this, label) in its constructor, computes its areas with MakeRects in OnResize
// and draws, typically: DrawBackground, DrawLabel, DrawWidget (its own), DrawValue.
//
// Areas, from the control's bounds: the label takes a band on the side the style's label
// orientation names, as tall as a line of the label text above or below, as wide as the label
// plus half the text size (at most half the bounds) left or right (nothing without a label or
// with show label off); the value takes a band of the value text's height at the bottom of what
// is left (nothing with show value off); the widget is the rest, scaled about its centre by the
// widget fraction. A label or value drawn inside the widget uses the widget's area.
#pragma once

#include <string>

#include "framework/graphics/icontrol.h"
#include "framework/graphics/ivstyle.h"

namespace iplug {
namespace igraphics {

class IGraphics;

enum class EVShape { Rectangle, Ellipse, AllRounded };

class IVectorBase {
public:
  explicit IVectorBase(const IVStyle& style, bool labelInWidget = false, bool valueInWidget = false);
  virtual ~IVectorBase() = default;

  // The control the mix-in belongs to and its label (null for none).
  void AttachIControl(IControl* control, const char* label);
  IControl* GetIControl() const { return mControl; }

  // --- Colours (each setter redraws the control) --------------------------------------------
  const IColor& GetColor(EVColor role) const { return mStyle.colorSpec.GetColor(role); }
  void SetColor(EVColor role, const IColor& color);
  void SetColors(const IVColorSpec& colors);
  const IVColorSpec& GetColors() const { return mStyle.colorSpec; }

  // --- Style (each setter recomputes the areas through the control's OnResize and redraws) --
  const IVStyle& GetStyle() const { return mStyle; }
  virtual void SetStyle(const IVStyle& style);
  void SetLabelStr(const char* str);
  const char* GetLabelStr() const { return mLabelStr.c_str(); }
  void SetValueStr(const char* str);
  const char* GetValueStr() const { return mValueStr.c_str(); }
  void SetRoundness(float roundness);
  void SetDrawFrame(bool draw);
  void SetDrawShadows(bool draw);
  void SetEmboss(bool emboss);
  void SetShadowOffset(float offset);
  void SetFrameThickness(float thickness);
  void SetWidgetFrac(float frac);
  void SetAngle(float angle);
  void SetShowLabel(bool show);
  void SetShowValue(bool show);

  // --- Areas ---------------------------------------------------------------------------------
  // Computes the label, value and widget areas from parent (see above); hasHandle also leaves
  // room for the frame and the shadow around the widget. Returns the area left for the widget
  // before the widget fraction.
  IRECT MakeRects(const IRECT& parent, bool hasHandle = false);
  const IRECT& GetWidgetBounds() const { return mWidgetBounds; }
  const IRECT& GetLabelBounds() const { return mLabelBounds; }
  const IRECT& GetValueBounds() const { return mValueBounds; }
  // roundness x half the shorter side of bounds.
  float GetRoundedCornerRadius(const IRECT& bounds) const;
  // bounds less half the frame (frames on) and the shadow offset at the right and bottom
  // (shadows on).
  IRECT GetAdjustedHandleBounds(IRECT bounds) const;

  // --- Drawing (with the control's blend) ----------------------------------------------------
  virtual void DrawBackground(IGraphics& g, const IRECT& rect);
  virtual void DrawWidget(IGraphics& g);
  virtual void DrawLabel(IGraphics& g);
  virtual void DrawValue(IGraphics& g, bool mouseOver);
  // A button-like shape: shadow (shadows on, not pressed), fill in the pressed or foreground
  // colour, highlight while the mouse is over, frame (frames on). A disabled control's shape is
  // faded by the control's blend like everything it draws.
  virtual void DrawPressableShape(IGraphics& g, EVShape shape, const IRECT& bounds, bool pressed, bool mouseOver);
  void DrawPressableEllipse(IGraphics& g, const IRECT& bounds, bool pressed, bool mouseOver)
  {
    DrawPressableShape(g, EVShape::Ellipse, bounds, pressed, mouseOver);
  }

protected:
  // The height of a line of text in style (the font's ascent plus descent).
  float TextHeight(const IText& text) const;
  void StyleChanged();

  IControl* mControl = nullptr;
  IVStyle mStyle;
  bool mLabelInWidget;
  bool mValueInWidget;
  std::string mLabelStr;
  std::string mValueStr;
  IRECT mWidgetBounds;
  IRECT mLabelBounds;
  IRECT mValueBounds;
};

} // namespace igraphics
} // namespace iplug
