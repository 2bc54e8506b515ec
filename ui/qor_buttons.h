// The editor's SVG buttons: square ones (the slim button, the file browsers' buttons, the
// settings page's close button), the round settings gear, and the Get button that opens a
// download page [GUI thread].
//
// Pressing, the click animation and the action are the framework's SVG button's; these add only
// the hover: a faint HighlightColor fill of the button's square (corner radius 2) or circle
// behind the image while the mouse is over it.
#pragma once

#include <string>

#include "framework/graphics/isvg_button_control.h"

class QORSquareButtonControl : public iplug::igraphics::ISVGButtonControl {
public:
  // The same image serves both states.
  QORSquareButtonControl(const iplug::igraphics::IRECT& bounds, iplug::igraphics::IActionFunction actionFunc,
                         const iplug::igraphics::ISVG& image);
  void Draw(iplug::igraphics::IGraphics& g) override;
};

class QORCircleButtonControl : public iplug::igraphics::ISVGButtonControl {
public:
  QORCircleButtonControl(const iplug::igraphics::IRECT& bounds, iplug::igraphics::IActionFunction actionFunc,
                         const iplug::igraphics::ISVG& image);
  void Draw(iplug::igraphics::IGraphics& g) override;
};

// A square button whose click opens url at once (no click animation) through the platform,
// which returns without waiting for the browser; tooltip is its tooltip.
class QORGetButtonControl : public QORSquareButtonControl {
public:
  QORGetButtonControl(const iplug::igraphics::IRECT& bounds, const char* tooltip, const char* url,
                      const iplug::igraphics::ISVG& image);
  const std::string& GetURL() const { return mURL; }

private:
  std::string mURL;
};
