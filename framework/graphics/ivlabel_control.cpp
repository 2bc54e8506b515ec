#include "framework/graphics/ivlabel_control.h"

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
    if (mStyle.drawShadows) {
      const float o = mStyle.shadowOffset;
      g.DrawText(mStyle.valueText.WithFGColor(GetColor(kSH)), mStr.c_str(), mRECT.GetTranslated(o, o), &mBlend);
    }
    g.DrawText(mStyle.valueText, mStr.c_str(), mRECT, &mBlend);
  }
  if (mStyle.drawFrame)
    g.DrawRect(GetColor(kFR), mRECT.GetPadded(-0.5f * mStyle.frameThickness), &mBlend, mStyle.frameThickness);
}

} // namespace igraphics
} // namespace iplug
