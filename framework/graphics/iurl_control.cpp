#include "framework/graphics/iurl_control.h"

#include "framework/graphics/igraphics.h"

namespace iplug {
namespace igraphics {

namespace {

// Below the baseline by a tenth of the text size: the bottom of the text's box is the baseline
// plus the font's descent, about a quarter of the size for the editor's fonts.
constexpr float kUnderlineAboveBoxBottom = 0.14f;

} // namespace

IURLControl::IURLControl(const IRECT& bounds, const char* str, const char* url, const IText& text,
                         const IColor& BGColor, const IColor& MOColor, const IColor& CLColor)
    : ITextControl(bounds, str, text, BGColor)
    , mURLStr(url ? url : "")
    , mOriginalColor(text.mFGColor)
    , mMOColor(MOColor)
    , mCLColor(CLColor)
{
  SetIgnoreMouse(false);
}

const IColor& IURLControl::GetCurrentColor() const
{
  if (mMouseIsOver)
    return mMOColor;
  return mClicked ? mCLColor : mOriginalColor;
}

void IURLControl::Draw(IGraphics& g)
{
  if (mBGColor.A > 0)
    g.FillRect(mBGColor, mRECT, &mBlend);
  if (mStr.empty())
    return;
  const IText text = mText.WithFGColor(GetCurrentColor());
  g.DrawText(text, mStr.c_str(), mRECT, &mBlend);
  if (mMouseIsOver) {
    IRECT box = mRECT;
    g.MeasureText(text, mStr.c_str(), box);
    const float y = box.B - kUnderlineAboveBoxBottom * text.mSize;
    g.DrawLine(text.mFGColor, box.L, y, box.R, y, &mBlend, 1.0f);
  }
}

void IURLControl::OnMouseDown(float, float, const IMouseMod&)
{
  if (IGraphics* g = GetUI()) {
    g->OpenURL(mURLStr.c_str());
    g->ReleaseMouseCapture();
  }
  mClicked = true;
  SetDirty(false);
}

} // namespace igraphics
} // namespace iplug
