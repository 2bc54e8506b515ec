/*
 * Paints a translucent highlight beneath the framework's SVG button while the mouse hovers over
 * it, and gives one button a click that opens a web page. Both Draw overrides fill first and call
 * the base afterwards, because the base draws the image and a later fill would tint it.
 */
#include "ui/qor_buttons.h"

#include "framework/graphics/igraphics.h"
#include "ui/palette.h"

using namespace iplug::igraphics;

QORSquareButtonControl::QORSquareButtonControl(const IRECT& bounds, IActionFunction actionFunc, const ISVG& image)
    : ISVGButtonControl(bounds, std::move(actionFunc), image, image)
{
}

void QORSquareButtonControl::Draw(IGraphics& g)
{
  if (mMouseIsOver)
    g.FillRoundRect(HighlightColor, mRECT, 2.0f, &mBlend);
  ISVGButtonControl::Draw(g);
}

QORCircleButtonControl::QORCircleButtonControl(const IRECT& bounds, IActionFunction actionFunc, const ISVG& image)
    : ISVGButtonControl(bounds, std::move(actionFunc), image, image)
{
}

void QORCircleButtonControl::Draw(IGraphics& g)
{
  if (mMouseIsOver)
    g.FillEllipse(HighlightColor, mRECT, &mBlend);
  ISVGButtonControl::Draw(g);
}

QORGetButtonControl::QORGetButtonControl(const IRECT& bounds, const char* tooltip, const char* url, const ISVG& image)
    : QORSquareButtonControl(bounds, nullptr, image)
    , mURL(url ? url : "")
{
  SetTooltip(tooltip);
  // The base received nullptr as its action, so this is the action a click runs; it reads mURL at
  // click time and does nothing while the button has no GUI.
  SetActionFunction([this](IControl*) {
    if (IGraphics* ui = GetUI())
      ui->OpenURL(mURL.c_str());
  });
}
