/*
 * Edits one line of UTF-8 text in place, from ShowEntry, which loads the string and unhides the
 * entry, to Commit or Cancel, which hide it and report to the graphics object. In between, the key
 * and mouse handlers change mStr, mCaret and mAllSelected and mark the entry dirty. Draw and
 * OnMouseDown both take the text's left edge from _TextStart, so a press is measured against the
 * position that is painted. mCaret is a byte offset and must stay within mStr, on a character
 * boundary.
 */
#include "framework/graphics/itext_entry_control.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/igraphics.h"
#include "framework/graphics/utf8.h"

namespace iplug {
namespace igraphics {

namespace {

constexpr float kPadding = 3.0f; // between the frame and the text
constexpr int kFrameAlpha = 110;
constexpr int kSelectionAlpha = 80;
const IColor kSelectionColor(255, 64, 128, 230);

} // namespace

ITextEntryControl::ITextEntryControl()
{
  SetIgnoreMouse(true); // the graphics object sends it the events while it is open
}

void ITextEntryControl::ShowEntry(const IText& text, const IRECT& bounds, const char* str)
{
  mText = text;
  mStr = str ? str : "";
  mCaret = mStr.size();
  // An empty string does not count as selected, so Draw shows the caret at once instead of a
  // selection of no width.
  mAllSelected = !mStr.empty();
  mScroll = 0.0f;
  SetTargetAndDrawRECTs(bounds);
  Hide(false);
}

void ITextEntryControl::Commit()
{
  if (IsHidden())
    return;
  // The copy is needed because the call below may open the entry again, and ShowEntry would
  // overwrite mStr while its characters are still being read.
  const std::string committed = mStr;
  Hide(true);
  if (IGraphics* g = GetUI())
    g->SetControlValueAfterTextEdit(committed.c_str());
}

void ITextEntryControl::Cancel()
{
  if (IsHidden())
    return;
  Hide(true);
  if (IGraphics* g = GetUI())
    g->CancelTextEntry();
}

void ITextEntryControl::_Insert(const char* utf8)
{
  // The caret must go back to 0 along with the cleared string: std::string::insert throws when the
  // position is past the end.
  if (mAllSelected) {
    mStr.clear();
    mCaret = 0;
    mAllSelected = false;
  }
  const std::string s = utf8;
  mStr.insert(mCaret, s);
  mCaret += s.size();
  SetDirty(false);
}

void ITextEntryControl::_Erase(bool forward)
{
  if (mAllSelected) {
    mStr.clear();
    mCaret = 0;
    mAllSelected = false;
  } else if (forward) {
    mStr.erase(mCaret, UTF8NextBoundary(mStr, mCaret) - mCaret);
  } else {
    // With "aé" and the caret at byte 3, start is 1: both bytes of the "é" go and the caret lands
    // on 1.
    const size_t start = UTF8PreviousBoundary(mStr, mCaret);
    mStr.erase(start, mCaret - start);
    mCaret = start;
  }
  SetDirty(false);
}

bool ITextEntryControl::OnKeyDown(float, float, const IKeyPress& key)
{
  if (IsHidden())
    return false;
  switch (key.VK) {
  case kVK_RETURN:
    Commit();
    return true;
  case kVK_ESCAPE:
    Cancel();
    return true;
  case kVK_BACK:
    _Erase(false);
    return true;
  case kVK_DELETE:
    _Erase(true);
    return true;
  case kVK_LEFT:
    // With the whole text selected, Left goes to its start and Right to its end, wherever the
    // caret was.
    mCaret = mAllSelected ? 0 : UTF8PreviousBoundary(mStr, mCaret);
    break;
  case kVK_RIGHT:
    mCaret = mAllSelected ? mStr.size() : UTF8NextBoundary(mStr, mCaret);
    break;
  case kVK_HOME:
    mCaret = 0;
    break;
  case kVK_END:
    mCaret = mStr.size();
    break;
  default: {
    // Control chords (copy, paste...) type nothing; neither do control characters or text that
    // is not one well-formed character.
    const unsigned char first = static_cast<unsigned char>(key.utf8[0]);
    // The first byte is read as unsigned so that the lead bytes of non-ASCII characters do not
    // turn negative and fail the 0x20 test. An empty key text has first byte 0 and is dropped here
    // too.
    if (key.C || first < 0x20 || first == 0x7F || !IsValidUTF8(key.utf8))
      return true;
    _Insert(key.utf8);
    return true;
  }
  }
  // Only the caret keys get here; the other cases have returned.
  mAllSelected = false;
  SetDirty(false);
  return true;
}

void ITextEntryControl::OnMouseDown(float x, float y, const IMouseMod&)
{
  if (IsHidden())
    return;
  if (!mRECT.Contains(x, y)) {
    Commit();
    return;
  }
  IGraphics* g = GetUI();
  if (!g)
    return;
  const float start = _TextStart(*g);
  // Compares x with every character boundary, beginning at offset 0. With the text starting at 10
  // and one-byte characters 8 wide, a press at 15 is 5 from offset 0 and 3 from offset 1, so the
  // caret goes to 1. On a tie the earlier boundary stays.
  size_t best = 0;
  float bestDistance = std::fabs(start - x);
  for (size_t i = UTF8NextBoundary(mStr, 0); i <= mStr.size(); i = UTF8NextBoundary(mStr, i)) {
    const float distance = std::fabs(start + _Width(*g, i) - x);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
    // The loop condition still admits the end of the string, so this is what stops the search
    // there.
    if (i == mStr.size())
      break;
  }
  mCaret = best;
  mAllSelected = false;
  SetDirty(false);
}

float ITextEntryControl::_Width(IGraphics& g, size_t bytes) const
{
  if (bytes == 0)
    return 0.0f;
  // MeasureText changes the rectangle it is given, so it works on a copy.
  IRECT box = mRECT;
  return g.MeasureText(mText, mStr.substr(0, bytes).c_str(), box);
}

float ITextEntryControl::_TextStart(IGraphics& g)
{
  const IRECT inner = mRECT.GetHPadded(-kPadding);
  const float width = _Width(g, mStr.size());
  if (width <= inner.W()) {
    mScroll = 0.0f;
    switch (mText.mAlign) {
    case EAlign::Near:
      return inner.L;
    case EAlign::Center:
      return inner.MW() - 0.5f * width;
    case EAlign::Far:
      return inner.R - width;
    }
  }
  // Text too wide for the entry ignores its alignment and scrolls only as far as the caret
  // demands. With 100 units inside and the caret at 130, mScroll becomes 30; moving the caret to
  // 10 then brings it down to 10.
  const float caret = _Width(g, mCaret);
  if (caret - mScroll > inner.W())
    mScroll = caret - inner.W();
  if (caret - mScroll < 0.0f)
    mScroll = caret;
  // After a deletion the old scroll may be too large: text 120 wide in 100 units allows at most
  // 20, which leaves no gap at the right.
  mScroll = std::clamp(mScroll, 0.0f, std::max(0.0f, width - inner.W()));
  return inner.L - mScroll;
}

void ITextEntryControl::Draw(IGraphics& g)
{
  const IColor& bg = mText.mTextEntryBGColor;
  const IColor& fg = mText.mTextEntryFGColor;
  g.FillRect(bg, mRECT);
  g.DrawRect(fg.WithAlpha(kFrameAlpha), mRECT.GetPadded(-0.5f), nullptr, 1.0f);

  const float start = _TextStart(g);
  const float width = _Width(g, mStr.size());
  // The line's box at the text's vertical alignment, for the selection and the caret.
  IRECT line = mRECT;
  // Measuring "0" rather than the string gives the caret a height even when the entry is empty.
  g.MeasureText(mText, "0", line);
  // start already includes the caller's alignment, so the text is drawn Near; any other value
  // would apply the alignment twice.
  const IText text = mText.WithFGColor(fg).WithAlign(EAlign::Near);
  if (mAllSelected)
    g.FillRect(kSelectionColor.WithAlpha(kSelectionAlpha), IRECT(start, line.T, start + width, line.B));
  if (!mStr.empty())
    g.DrawText(text, mStr.c_str(), IRECT(start, mRECT.T, start + width + mText.mSize, mRECT.B));
  if (!mAllSelected) {
    // The half unit centres the one-unit line between whole coordinates: 41.3 becomes 41.5, which
    // covers 41 to 42.
    const float x = std::round(start + _Width(g, mCaret)) + 0.5f;
    g.DrawLine(fg, x, line.T, x, line.B, nullptr, 1.0f);
  }
}

} // namespace igraphics
} // namespace iplug
