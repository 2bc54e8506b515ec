/*
 * Draws one string over a background, with an optional shadow and frame, all read from mStyle;
 * SetText and SetBGColor build a changed style and pass it to SetStyle, the one place that also
 * updates the text control's own copies.
 */
#include "framework/graphics/ivlabel_control.h"

#include <algorithm>

#include "framework/graphics/igraphics.h"

namespace iplug {
namespace igraphics {

IVLabelControl::IVLabelControl(const IRECT& bounds, const char* str, const IVStyle& style)
    : ITextControl(bounds, str, style.valueText, style.GetColor(kBG))
    , IVectorBase(style)
{
  AttachIControl(this, "");
}

void IVLabelControl::SetStyle(const IVStyle& style)
{
  mText = style.valueText;
  mBGColor = style.GetColor(kBG);
  IVectorBase::SetStyle(style);
}

void IVLabelControl::SetText(const IText& text) { SetStyle(mStyle.WithValueText(text)); }

void IVLabelControl::SetBGColor(const IColor& color) { SetStyle(mStyle.WithColor(kBG, color)); }

void IVLabelControl::Draw(IGraphics& g)
{
  if (GetColor(kBG).A > 0)
    DrawBackground(g, mRECT);
  if (!mStr.empty()) {
    IRECT textRect = mRECT;
    if (mStyle.drawShadows) {
      // Text and shadow in two boxes of the same size, the shadow's moved right and down by the
      // offset, both inside the bounds.
      const float o = std::clamp(mStyle.shadowOffset, 0.0f, std::min(mRECT.W(), mRECT.H()));
      textRect = mRECT.GetReducedFromRight(o).GetReducedFromBottom(o);
      g.DrawText(mStyle.valueText.WithFGColor(GetColor(kSH)), mStr.c_str(), textRect.GetTranslated(o, o), &mBlend);
    }
    g.DrawText(mStyle.valueText, mStr.c_str(), textRect, &mBlend);
  }
  if (mStyle.drawFrame)
    g.DrawRect(GetColor(kFR), mRECT.GetPadded(-0.5f * mStyle.frameThickness), &mBlend, mStyle.frameThickness);
}

} // namespace igraphics
} // namespace iplug
