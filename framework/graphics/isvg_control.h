// ISVGControl: an SVG image drawn fitted into its bounds, proportions kept and centred; a
// decoration that ignores the mouse [GUI thread].
#pragma once

#include "framework/graphics/ibitmap.h"
#include "framework/graphics/icontrol.h"

namespace iplug {
namespace igraphics {

class ISVGControl : public IControl {
public:
  ISVGControl(const IRECT& bounds, const ISVG& svg);

  void Draw(IGraphics& g) override;

  const ISVG& GetSVG() const { return mSVG; }
  // Replaces the image and redraws.
  void SetSVG(const ISVG& svg);

private:
  ISVG mSVG;
};

} // namespace igraphics
} // namespace iplug
