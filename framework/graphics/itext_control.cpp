/*
 * Paints a string over an optional background fill. The setters store the new value and then mark
 * the control dirty, passing false so that no action runs.
 */
#include "framework/graphics/itext_control.h"

#include "framework/graphics/igraphics.h"

namespace iplug {
namespace igraphics {

ITextControl::ITextControl(const IRECT& bounds, const char* str, const IText& text, const IColor& BGColor)
    : IControl(bounds)
    , mStr(str ? str : "")
    , mText(text)
    , mBGColor(BGColor)
{
  SetIgnoreMouse(true);
}

void ITextControl::Draw(IGraphics& g)
{
  if (mBGColor.A > 0)
    g.FillRect(mBGColor, mRECT, &mBlend);
  if (!mStr.empty())
    g.DrawText(mText, mStr.c_str(), mRECT, &mBlend);
}

void ITextControl::SetStr(const char* str)
{
  // Null becomes "" before the comparison, because comparing a std::string with a null pointer is
  // undefined.
  const char* s = str ? str : "";
  if (mStr == s)
    return;
  mStr = s;
  SetDirty(false);
}

void ITextControl::SetText(const IText& text)
{
  mText = text;
  SetDirty(false);
}

void ITextControl::SetBGColor(const IColor& color)
{
  mBGColor = color;
  SetDirty(false);
}

} // namespace igraphics
} // namespace iplug
