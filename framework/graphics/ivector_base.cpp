/*
 * Keeps the style, label and value text of a vector control and turns them into areas and drawing
 * calls. The control attaches itself, calls MakeRects from its OnResize, and the drawing methods
 * then use the stored rectangles. Style and label setters go through StyleChanged for a new
 * layout, while colour and value text setters only ask for a redraw. With no control attached,
 * setters just store, text sizes are estimated and drawing passes no blend.
 */
#include "framework/graphics/ivector_base.h"

#include <algorithm>

#include "framework/graphics/igraphics.h"

namespace iplug {
namespace igraphics {

IVectorBase::IVectorBase(const IVStyle& style, bool labelInWidget, bool valueInWidget)
    : mStyle(style)
    , mLabelInWidget(labelInWidget)
    , mValueInWidget(valueInWidget)
{
}

void IVectorBase::AttachIControl(IControl* control, const char* label)
{
  // The pointer is borrowed: this class does not delete the control. Nothing is laid out or
  // redrawn here.
  mControl = control;
  mLabelStr = label ? label : "";
}

void IVectorBase::SetColor(EVColor role, const IColor& color)
{
  mStyle.colorSpec.SetColor(role, color);
  if (mControl)
    mControl->SetDirty(false);
}

void IVectorBase::SetColors(const IVColorSpec& colors)
{
  mStyle.colorSpec = colors;
  if (mControl)
    mControl->SetDirty(false);
}

void IVectorBase::StyleChanged()
{
  if (!mControl)
    return;
  // The layout comes before the redraw request, so the next drawing uses areas that fit the new
  // style.
  mControl->OnResize();
  mControl->SetDirty(false);
}

void IVectorBase::SetStyle(const IVStyle& style)
{
  mStyle = style;
  StyleChanged();
}

void IVectorBase::SetLabelStr(const char* str)
{
  // Needs a new layout because an empty label takes no band, and a label at the left or right
  // takes a width that follows its text.
  mLabelStr = str ? str : "";
  StyleChanged();
}

void IVectorBase::SetValueStr(const char* str)
{
  // The value band's height comes from the text style and not from the string, so the areas stay
  // valid and a redraw is enough.
  mValueStr = str ? str : "";
  if (mControl)
    mControl->SetDirty(false);
}

void IVectorBase::SetRoundness(float roundness)
{
  mStyle.roundness = std::clamp(roundness, 0.0f, 1.0f);
  StyleChanged();
}

void IVectorBase::SetDrawFrame(bool draw)
{
  mStyle.drawFrame = draw;
  StyleChanged();
}

void IVectorBase::SetDrawShadows(bool draw)
{
  mStyle.drawShadows = draw;
  StyleChanged();
}

void IVectorBase::SetEmboss(bool emboss)
{
  mStyle.emboss = emboss;
  StyleChanged();
}

void IVectorBase::SetShadowOffset(float offset)
{
  mStyle.shadowOffset = offset;
  StyleChanged();
}

void IVectorBase::SetFrameThickness(float thickness)
{
  mStyle.frameThickness = thickness;
  StyleChanged();
}

void IVectorBase::SetWidgetFrac(float frac)
{
  mStyle.widgetFrac = std::clamp(frac, 0.0f, 1.0f);
  StyleChanged();
}

void IVectorBase::SetAngle(float angle)
{
  mStyle.angle = angle;
  StyleChanged();
}

void IVectorBase::SetShowLabel(bool show)
{
  mStyle.showLabel = show;
  StyleChanged();
}

void IVectorBase::SetShowValue(bool show)
{
  mStyle.showValue = show;
  StyleChanged();
}

float IVectorBase::TextHeight(const IText& text) const
{
  IGraphics* graphics = mControl ? mControl->GetUI() : nullptr;
  // Before the control has a graphics object, a line is estimated: size 14 gives 16.8.
  if (!graphics)
    return text.mSize * 1.2f;
  IRECT box(0.0f, 0.0f, 1000.0f, 1000.0f);
  graphics->MeasureText(text, "0", box);
  return box.H();
}

IRECT IVectorBase::MakeRects(const IRECT& parent, bool hasHandle)
{
  IRECT clickable = parent;
  // Cleared first, so that a label or value now hidden does not keep its area from an earlier
  // layout.
  mLabelBounds = IRECT();
  mValueBounds = IRECT();
  // Each band is cut off clickable, and the next step works on what is left. For a parent 60 high
  // with label and value lines of 17, a label on top leaves 43 and the value then leaves 26 for
  // the widget.
  if (mStyle.showLabel && !mLabelStr.empty() && !mLabelInWidget) {
    const float h = std::min(TextHeight(mStyle.labelText), parent.H());
    switch (mStyle.labelOrientation) {
    case EOrientation::North:
      mLabelBounds = clickable.ReduceFromTop(h);
      break;
    case EOrientation::South:
      mLabelBounds = clickable.ReduceFromBottom(h);
      break;
    case EOrientation::East:
    case EOrientation::West: {
      IRECT box(0.0f, 0.0f, parent.W(), parent.H());
      IGraphics* graphics = mControl ? mControl->GetUI() : nullptr;
      float w = graphics ? graphics->MeasureText(mStyle.labelText, mLabelStr.c_str(), box)
                         : 0.6f * mStyle.labelText.mSize * static_cast<float>(mLabelStr.size());
      // Without graphics, a five-byte label at size 14 is estimated at 42; half the text size
      // makes it 49, and in a parent 80 wide it is held to 40, so the widget keeps at least half
      // the width.
      w = std::min(w + 0.5f * mStyle.labelText.mSize, 0.5f * parent.W());
      mLabelBounds =
          mStyle.labelOrientation == EOrientation::East ? clickable.ReduceFromRight(w) : clickable.ReduceFromLeft(w);
      break;
    }
    }
  }
  if (mStyle.showValue && !mValueInWidget) {
    // Limited by what the label left, not by the parent, so the two bands together cannot exceed
    // the height.
    const float h = std::min(TextHeight(mStyle.valueText), clickable.H());
    mValueBounds = clickable.ReduceFromBottom(h);
  }
  // Only the widget gives up room for the frame and the shadow; the returned rectangle still
  // includes it.
  const IRECT area = hasHandle ? GetAdjustedHandleBounds(clickable) : clickable;
  mWidgetBounds = area.GetScaledAboutCentre(std::clamp(mStyle.widgetFrac, 0.0f, 1.0f));
  // Done after the scaling, so text inside the widget follows its final size.
  if (mLabelInWidget)
    mLabelBounds = mWidgetBounds;
  if (mValueInWidget)
    mValueBounds = mWidgetBounds;
  return clickable;
}

float IVectorBase::GetRoundedCornerRadius(const IRECT& bounds) const
{
  // Bounds of 40 x 20 with roundness 0.5 give a radius of 5.
  return std::clamp(mStyle.roundness, 0.0f, 1.0f) * 0.5f * std::min(bounds.W(), bounds.H());
}

IRECT IVectorBase::GetAdjustedHandleBounds(IRECT bounds) const
{
  // The frame is stroked along the edge, so half its thickness falls outside. With a frame of 2
  // and a shadow offset of 3, 100 x 50 becomes 98 x 48 and then 95 x 45.
  if (mStyle.drawFrame)
    bounds = bounds.GetPadded(-0.5f * mStyle.frameThickness);
  if (mStyle.drawShadows)
    bounds = bounds.GetReducedFromRight(mStyle.shadowOffset).GetReducedFromBottom(mStyle.shadowOffset);
  return bounds;
}

void IVectorBase::DrawBackground(IGraphics& g, const IRECT& rect)
{
  g.FillRect(GetColor(kBG), rect, mControl ? &mControl->GetBlend() : nullptr);
}

void IVectorBase::DrawWidget(IGraphics&) {}

void IVectorBase::DrawLabel(IGraphics& g)
{
  if (mStyle.showLabel && !mLabelStr.empty())
    g.DrawText(mStyle.labelText, mLabelStr.c_str(), mLabelBounds, mControl ? &mControl->GetBlend() : nullptr);
}

void IVectorBase::DrawValue(IGraphics& g, bool mouseOver)
{
  if (!mStyle.showValue || mValueStr.empty())
    return;
  const IBlend* blend = mControl ? &mControl->GetBlend() : nullptr;
  // The highlight goes first so that the value text stays on top of it.
  if (mouseOver)
    g.FillRect(GetColor(kHL), mValueBounds, blend);
  g.DrawText(mStyle.valueText, mValueStr.c_str(), mValueBounds, blend);
}

void IVectorBase::DrawPressableShape(IGraphics& g, EVShape shape, const IRECT& bounds, bool pressed, bool mouseOver)
{
  const IBlend* blend = mControl ? &mControl->GetBlend() : nullptr;
  // Shadow, body and highlight share this fill, so they have the same outline for each shape.
  const auto fill = [&](const IColor& color, const IRECT& r) {
    switch (shape) {
    case EVShape::Rectangle:
      g.FillRoundRect(color, r, GetRoundedCornerRadius(r), blend);
      break;
    case EVShape::Ellipse:
      g.FillEllipse(color, r, blend);
      break;
    case EVShape::AllRounded:
      // The radius is half the shorter side whatever the style's roundness: 60 x 20 gets 10, which
      // makes the short ends half circles.
      g.FillRoundRect(color, r, 0.5f * std::min(r.W(), r.H()), blend);
      break;
    }
  };
  const float offset = mStyle.shadowOffset;
  // The shadow is painted before the body, which covers all but the shifted edge. A pressed shape
  // drops it and so looks pushed in.
  if (mStyle.drawShadows && !pressed)
    fill(GetColor(kSH), bounds.GetTranslated(offset, offset));
  fill(GetColor(pressed ? kPR : kFG), bounds);
  if (mouseOver)
    fill(GetColor(kHL), bounds);
  // The frame comes last, so neither the body nor the highlight paints over it.
  if (!mStyle.drawFrame)
    return;
  switch (shape) {
  case EVShape::Rectangle:
    g.DrawRoundRect(GetColor(kFR), bounds, GetRoundedCornerRadius(bounds), blend, mStyle.frameThickness);
    break;
  case EVShape::Ellipse:
    g.DrawEllipse(GetColor(kFR), bounds, blend, mStyle.frameThickness);
    break;
  case EVShape::AllRounded:
    g.DrawRoundRect(GetColor(kFR), bounds, 0.5f * std::min(bounds.W(), bounds.H()), blend, mStyle.frameThickness);
    break;
  }
}

} // namespace igraphics
} // namespace iplug
