// IURLControl: a text link that opens a web address (or any address the platform opens) when
// clicked [GUI thread].
//
// The text shows in its own colour, in the mouse-over colour (underlined) while the mouse is
// over it and in the clicked colour once it has been clicked, like a visited link. A click opens
// the address through the platform service (IGraphics::OpenURL: no shell, no waiting), releases
// the mouse capture (the browser that opens may take the pointer before the release arrives) and
// marks the link clicked. An empty address opens nothing.
#pragma once

#include <string>

#include "framework/graphics/itext_control.h"

namespace iplug {
namespace igraphics {

class IURLControl : public ITextControl {
public:
  IURLControl(const IRECT& bounds, const char* str, const char* url, const IText& text = DEFAULT_TEXT,
              const IColor& BGColor = COLOR_TRANSPARENT, const IColor& MOColor = COLOR_WHITE,
              const IColor& CLColor = COLOR_BLUE);

  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;

  void SetURL(const char* url) { mURLStr = url ? url : ""; }
  const char* GetURL() const { return mURLStr.c_str(); }
  bool GetClicked() const { return mClicked; }
  // The colour the text is drawn in now.
  const IColor& GetCurrentColor() const;

protected:
  std::string mURLStr;
  IColor mOriginalColor;
  IColor mMOColor;
  IColor mCLColor;
  bool mClicked = false;
};

} // namespace igraphics
} // namespace iplug
