/*
 * Prepares a cairo_t for text and turns alignments into the start of a baseline. The font options
 * and the selected face live in the cairo_t itself, so nothing is kept here between calls.
 * LayoutText measures with whatever font is current, so SelectFont must have returned true for the
 * same text first.
 */
#include "framework/graphics/cairo_text.h"

#include <cmath>

namespace iplug {
namespace igraphics {

namespace {

// Larger sizes are no use in an editor and keep Cairo's glyph caches out of trouble.
constexpr float kMaxTextSize = 2000.0f;

} // namespace

void SetTextFontOptions(cairo_t* cr)
{
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

bool SelectFont(cairo_t* cr, const GraphicsResources& resources, const IText& text)
{
  // The negated range also refuses NaN, which fails both comparisons.
  if (!(text.mSize > 0.0f && text.mSize <= kMaxTextSize))
    return false;
  // Only our own fonts: a system font would make the editor look different on every machine.
  cairo_font_face_t* face = resources.GetFontFace(text.mFont);
  if (!face)
    return false;
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, text.mSize);
  return true;
}

TextLayout LayoutText(cairo_t* cr, const IText& text, const std::string& utf8, const IRECT& bounds)
{
  cairo_font_extents_t font{};
  cairo_font_extents(cr, &font);
  cairo_text_extents_t extents{};
  cairo_text_extents(cr, utf8.c_str(), &extents);

  TextLayout layout;
  // The advance, not the inked width, so trailing spaces count when text is centred or set to the
  // right.
  layout.width = static_cast<float>(extents.x_advance);
  layout.ascent = static_cast<float>(font.ascent);
  layout.descent = static_cast<float>(font.descent);
  switch (text.mAlign) {
  case EAlign::Near:
    layout.x = bounds.L;
    break;
  case EAlign::Center:
    layout.x = bounds.MW() - 0.5f * layout.width;
    break;
  case EAlign::Far:
    layout.x = bounds.R - layout.width;
    break;
  }
  switch (text.mVAlign) {
  case EVAlign::Top:
    layout.y = bounds.T + layout.ascent;
    break;
  case EVAlign::Middle:
    // With ascent 10 and descent 4 the baseline lies 3 below the middle, so the box reaches 7
    // above and 7 below it.
    layout.y = bounds.MH() + 0.5f * (layout.ascent - layout.descent);
    break;
  case EVAlign::Bottom:
    layout.y = bounds.B - layout.descent;
    break;
  }
  return layout;
}

} // namespace igraphics
} // namespace iplug
