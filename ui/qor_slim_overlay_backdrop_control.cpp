/*
 * Covers its bounds with black at alpha 114 of 255, about 45 percent, so the controls beneath stay
 * visible, and hands each mouse press to the stored function.
 */
#include "ui/qor_slim_overlay_backdrop_control.h"

#include "framework/graphics/igraphics.h"

using namespace iplug::igraphics;

// The base is initialised before the member, so it gets the function before the move empties the
// parameter.
QORSlimOverlayBackdropControl::QORSlimOverlayBackdropControl(const IRECT& bounds, IActionFunction clickFunc)
    : IControl(bounds, clickFunc)
    , mClickFunc(std::move(clickFunc))
{
}

QORSlimOverlayBackdropControl::~QORSlimOverlayBackdropControl() = default;

void QORSlimOverlayBackdropControl::OnMouseDown(float, float, const IMouseMod&)
{
  if (mClickFunc)
    mClickFunc(this);
}

void QORSlimOverlayBackdropControl::Draw(IGraphics& g) { g.FillRect(COLOR_BLACK.WithAlpha(114), mRECT); }
