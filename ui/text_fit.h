// Fixed texts that must fit the box the editor gives them [GUI thread].
//
// The editor's texts are fixed, but the font decides their width and height. Where a text is
// wider (or a line taller) than its box, it is drawn at a smaller size that makes it fit, never
// larger than asked, so it is shown whole instead of running into its neighbours.
#pragma once

#include "framework/graphics/igraphics.h"
#include "framework/graphics/itext.h"

// The factor (0 < f <= 1) by which text's size must shrink so that str fits width; 1 when it
// fits, or when nothing can be measured (no font loaded). Texts that must keep one size take the
// smallest factor of them all.
float FitScale(iplug::igraphics::IGraphics& g, const iplug::igraphics::IText& text, const char* str, float width);
// text at its size times FitScale.
iplug::igraphics::IText FitText(iplug::igraphics::IGraphics& g, const iplug::igraphics::IText& text, const char* str,
                                float width);
// text at the size whose line (ascent and descent) is at most height tall; as it is when it fits
// or nothing can be measured (no font loaded).
iplug::igraphics::IText FitTextHeight(iplug::igraphics::IGraphics& g, const iplug::igraphics::IText& text,
                                      float height);
