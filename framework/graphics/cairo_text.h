// Text placement on Cairo, shared by the Cairo drawing context and the recorder's measurements
// [GUI thread].
//
// The font is the graphics object's face for IText::mFont at mSize editor units. Hinting is off
// and metrics are not rounded to pixels, so a text measures the same at every scale and a layout
// looks the same at 1x and 2x. The anchor follows the alignments: near = left edge, centre,
// far = right edge; top = ascent below the top, middle = the ascent-descent box centred, bottom =
// descent above the bottom.
#pragma once

#include <cairo.h>
#include <string>

#include "framework/graphics/graphics_resources.h"
#include "framework/graphics/irect.h"
#include "framework/graphics/itext.h"

namespace iplug {
namespace igraphics {

struct TextLayout {
  float x = 0.0f;     // start of the baseline
  float y = 0.0f;     // baseline
  float width = 0.0f; // advance width
  float ascent = 0.0f;
  float descent = 0.0f;
  // The box the text occupies.
  IRECT Box() const { return IRECT(x, y - ascent, x + width, y + descent); }
};

// The options every context sets once: grey antialiasing, no hinting, unrounded metrics.
void SetTextFontOptions(cairo_t* cr);

// Selects the font and size of text on cr; false (and nothing selected) when the size is not a
// positive finite number or no font was loaded at all (text then draws nothing).
bool SelectFont(cairo_t* cr, const GraphicsResources& resources, const IText& text);

// The placement of utf8 (already well-formed) in bounds, with the font of text selected on cr.
TextLayout LayoutText(cairo_t* cr, const IText& text, const std::string& utf8, const IRECT& bounds);

} // namespace igraphics
} // namespace iplug
