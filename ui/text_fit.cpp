/*
 * Measures a text through the graphics object and derives the scale or size that fits it into a
 * given width or height, without ever enlarging it.
 */
#include "ui/text_fit.h"

using namespace iplug::igraphics;

float FitScale(IGraphics& g, const IText& text, const char* str, float width)
{
  if (!(width > 0.0f))
    return 1.0f;
  IRECT box(0.0f, 0.0f, width, 1000.0f);
  const float w = g.MeasureText(text, str, box);
  // A text 100 wide gives 0.83 for a width of 83.
  return w > width ? width / w : 1.0f;
}

IText FitText(IGraphics& g, const IText& text, const char* str, float width)
{
  return text.WithSize(text.mSize * FitScale(g, text, str, width));
}

IText FitTextHeight(IGraphics& g, const IText& text, float height)
{
  IRECT box(0.0f, 0.0f, 1000.0f, 1000.0f);
  g.MeasureText(text, "Ag", box);
  if (!(box.H() > height) || !(height > 0.0f))
    return text;
  return text.WithSize(text.mSize * height / box.H());
}
