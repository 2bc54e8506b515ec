#include "ui/text_fit.h"

#include <algorithm>

using namespace iplug::igraphics;

float FitScale(IGraphics& g, const IText& text, std::initializer_list<const char*> lines, float width)
{
  float scale = 1.0f;
  if (!(width > 0.0f))
    return scale;
  for (const char* line : lines) {
    IRECT box(0.0f, 0.0f, width, 1000.0f);
    const float w = g.MeasureText(text, line, box);
    if (w > width)
      scale = std::min(scale, width / w);
  }
  return scale;
}

IText FitText(IGraphics& g, const IText& text, const char* str, float width)
{
  return text.WithSize(text.mSize * FitScale(g, text, {str}, width));
}
