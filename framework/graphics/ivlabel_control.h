// IVLabelControl: a text label in a vector style, for titles and the rows of information panels
// [GUI thread].
//
// The string is drawn with the style's value text, over the style's background colour. With
// shadows on, the text first appears in the shadow colour moved right and down by the shadow
// offset, then in its own colour on top (both aligned in the bounds less the offset, so the
// shadow stays inside them); with frames on, a frame in the frame colour follows the bounds.
// Like every text control it ignores the mouse.
#pragma once

#include "framework/graphics/itext_control.h"
#include "framework/graphics/ivector_base.h"

namespace iplug {
namespace igraphics {

// No frame, no shadow, a 19-unit value text centred in the middle.
inline const IVStyle DEFAULT_LABEL_STYLE = DEFAULT_STYLE.WithDrawFrame(false).WithDrawShadows(false).WithValueText(
    IText(DEFAULT_TEXT_SIZE + 5.0f, EVAlign::Middle));

class IVLabelControl : public ITextControl, public IVectorBase {
public:
  IVLabelControl(const IRECT& bounds, const char* str, const IVStyle& style = DEFAULT_LABEL_STYLE);

  void Draw(IGraphics& g) override;
  // The style is what draws: these keep the text control's text and background the style's
  // value text and background colour.
  void SetStyle(const IVStyle& style) override;
  void SetText(const IText& text) override;
  void SetBGColor(const IColor& color) override;
};

} // namespace igraphics
} // namespace iplug
