// ITextEntryControl: the editor's own single-line text entry, drawn over the control that asked
// for it (IGraphics::CreateTextEntry) [GUI thread].
//
// While it is open the graphics object sends it every key and mouse event:
//   - it opens with the caller's string selected whole, so typing replaces it;
//   - a typed character is inserted at the caret (replacing the selection); Backspace and Delete
//     remove the character before / after the caret (or the selection); Left, Right, Home and
//     End move the caret (clearing the selection) by whole UTF-8 characters;
//   - Enter commits, Escape cancels;
//   - a press inside places the caret at the nearest character boundary, a press outside
//     commits.
// Commit hands the text to IGraphics::SetControlValueAfterTextEdit, cancel calls
// IGraphics::CancelTextEntry; both hide the entry first, so the completion may open another.
//
// It is drawn in the text's entry colours: a background over the whole entry with a thin frame,
// the text aligned as the caller's text is (scrolled to keep the caret in view when it is wider
// than the entry), the selection behind the text and a one-unit caret.
#pragma once

#include <string>

#include "framework/graphics/overlay_controls.h"

namespace iplug {
namespace igraphics {

class ITextEntryControl : public ITextEntryControlBase {
public:
  ITextEntryControl();

  void ShowEntry(const IText& text, const IRECT& bounds, const char* str) override;
  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  bool OnKeyDown(float x, float y, const IKeyPress& key) override;

  void Commit();
  void Cancel();

  // The text being edited, the caret (a byte offset at a character boundary) and whether the
  // whole text is selected.
  const std::string& GetEditText() const { return mStr; }
  size_t GetCaret() const { return mCaret; }
  bool AllSelected() const { return mAllSelected; }

private:
  // Where the text starts (x) for the current string and caret; keeps mScroll in step.
  float _TextStart(IGraphics& g);
  float _Width(IGraphics& g, size_t bytes) const;
  void _Insert(const char* utf8);
  void _Erase(bool forward);

  IText mText;
  std::string mStr;
  size_t mCaret = 0;
  bool mAllSelected = false;
  // How far the text is scrolled left when it is wider than the entry.
  float mScroll = 0.0f;
};

} // namespace igraphics
} // namespace iplug
