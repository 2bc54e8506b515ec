// ITextControl: a line of text in an IText over an optional background colour [GUI thread].
//
// The base of the labels, the editable text field and the link control. A plain text control is
// a decoration: it ignores the mouse, so clicks reach whatever lies under it. Its string is
// drawn as it is given (UTF-8; ill-formed bytes show as U+FFFD) and clipped to the bounds.
#pragma once

#include <string>

#include "framework/graphics/icontrol.h"
#include "framework/graphics/itext.h"

namespace iplug {
namespace igraphics {

class ITextControl : public IControl {
public:
  ITextControl(const IRECT& bounds, const char* str = "", const IText& text = DEFAULT_TEXT,
               const IColor& BGColor = COLOR_TRANSPARENT);

  // The background (when it is not transparent), then the string aligned as the text says.
  void Draw(IGraphics& g) override;

  // Redraws only when the string changes; null is "".
  virtual void SetStr(const char* str);
  void ClearStr() { SetStr(""); }
  const char* GetStr() const { return mStr.c_str(); }
  virtual void SetText(const IText& text);
  const IText& GetText() const { return mText; }
  virtual void SetBGColor(const IColor& color);
  const IColor& GetBGColor() const { return mBGColor; }

protected:
  std::string mStr;
  IText mText;
  IColor mBGColor;
};

} // namespace igraphics
} // namespace iplug
