/*
 * Shows one menu level at a time in a panel by the anchor and turns mouse, wheel and key input
 * into a choice. mLevels is the path from the root menu to the level on show; _Open pushes a level
 * and _Layout rebuilds mRows and mPanel, on which hit tests, highlight and drawing rely. Rows are
 * not items: in a submenu, row 0 leads back and item i sits in row i + 1. Showing ends in _Close,
 * after which IGraphics gets the menu holding the choice, or null from Dismiss. An empty mLevels
 * means closed.
 */
#include "framework/graphics/ipopup_menu_control.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/igraphics.h"
#include "framework/graphics/recording_draw_context.h"
#include "framework/graphics/utf8.h"

namespace iplug {
namespace igraphics {

namespace {

// Geometry, editor units.
constexpr float kMargin = 4.0f; // kept free between the panel and the editor's edges
constexpr float kPad = 4.0f;    // inside the panel, above the first and below the last row
constexpr float kRowH = 22.0f;
constexpr float kSeparatorH = 9.0f;
constexpr float kStripH = 14.0f;      // the scroll arrows
constexpr float kLeftColumn = 24.0f;  // check marks and the back arrow
constexpr float kRightColumn = 22.0f; // submenu triangles
constexpr float kMinWidth = 80.0f;
// Draw shifts the shadow 2 down and grows it by 1, so it reaches 3 below the panel; the two must
// change together.
constexpr float kShadow = 3.0f;
constexpr float kRadius = 4.0f;

// Light text on a dark panel: readable over the dark editor and set apart from it by the border
// and the shadow.
const IColor kShadowColor(90, 0, 0, 0);
const IColor kPanelColor(255, 36, 36, 41);
const IColor kBorderColor(255, 88, 88, 98);
const IColor kTextColor(255, 236, 236, 240);
const IColor kDimTextColor(255, 118, 118, 126);
const IColor kTitleTextColor(255, 140, 156, 186);
const IColor kHighlightColor(255, 66, 108, 196);
const IColor kSeparatorColor(255, 72, 72, 80);
const IColor kArrowColor(255, 176, 176, 184);

const IText kItemText(14.0f, kTextColor, DEFAULT_FONT, EAlign::Near, EVAlign::Middle);
// Titles head a group of items: smaller, in a cool grey, beginning in the check-mark column.
const IText kTitleText = kItemText.WithSize(12.0f);
const char* const kEllipsis = "\xE2\x80\xA6";

// text cut at a character boundary and ended with an ellipsis so that it is at most width wide.
std::string Ellipsize(RecordingDrawContext& measure, const std::string& text, float width)
{
  IRECT box;
  if (measure.MeasureText(kItemText, text.c_str(), box) <= width)
    return text;
  // Binary search over byte lengths: lo is the longest cut accepted so far, hi the longest not yet
  // ruled out. If nothing fits, lo stays 0 and the ellipsis stands alone.
  size_t lo = 0, hi = text.size();
  while (lo < hi) {
    const size_t mid = UTF8PrefixLength(text, (lo + hi + 1) / 2);
    // Cutting at a character boundary can pull mid back to lo; without the exit below, the loop
    // would then repeat forever.
    if (mid <= lo) {
      hi = lo;
      break;
    }
    const std::string candidate = text.substr(0, mid) + kEllipsis;
    if (measure.MeasureText(kItemText, candidate.c_str(), box) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return text.substr(0, UTF8PrefixLength(text, lo)) + kEllipsis;
}

} // namespace

// IGraphics calls the open menu's handlers directly, so the usual search for a control under the
// mouse must pass over this one.
IPopupMenuControl::IPopupMenuControl() { SetIgnoreMouse(true); }

IPopupMenu* IPopupMenuControl::GetShownMenu() const { return mLevels.empty() ? nullptr : mLevels.back().menu; }

int IPopupMenuControl::GetHighlightedItem() const
{
  // Gives -1 both when nothing is highlighted and on the row that leads back to the parent.
  return mHighlight >= 0 && mHighlight < static_cast<int>(mRows.size()) ? mRows[static_cast<size_t>(mHighlight)].item
                                                                        : -1;
}

// The menu is held by address, so it must outlive its showing. Levels left from an earlier menu
// are dropped without a report to IGraphics.
void IPopupMenuControl::ShowMenu(IPopupMenu& menu, const IRECT& anchor)
{
  mAnchor = anchor;
  mLevels.clear();
  _Open(menu, "");
  Hide(false);
}

void IPopupMenuControl::_Open(IPopupMenu& menu, const std::string& title)
{
  // Pushed first because _Layout works on the last level. The highlight, pressed row and scroll
  // position are reset below since they refer to rows of the level shown before.
  mLevels.push_back({&menu, title});
  _Layout();
  mHighlight = -1;
  mPressed = -1;
  mWheel = 0.0f;
  mFirst = 0;
  // A preset choice starts highlighted, in the middle of the view when the menu scrolls.
  const int preset = menu.GetChosenItemIdx() + (mLevels.size() > 1 ? 1 : 0);
  // The GetItem test matters in a submenu: with no choice, -1 + 1 gives row 0, the selectable way
  // back, which would start highlighted.
  if (menu.GetItem(menu.GetChosenItemIdx()) && _Selectable(preset)) {
    mHighlight = preset;
    // A view 220 high counts as 10 rows, so preset row 20 asks for row 15 at the top. Separators
    // are lower than kRowH, so this is an estimate that _EnsureVisible corrects.
    const int rowsInView = std::max(1, static_cast<int>(_Viewport().H() / kRowH));
    _SetFirst(preset - rowsInView / 2);
    _EnsureVisible(preset);
  }
  SetDirty(false);
}

void IPopupMenuControl::_Layout()
{
  IGraphics* g = GetUI();
  const IPopupMenu& menu = *mLevels.back().menu;
  // Without an IGraphics a nominal 600 by 400 editor is used, so the layout still works.
  const IRECT editor = g ? g->GetBounds() : IRECT(0.0f, 0.0f, 600.0f, 400.0f);
  RecordingDrawContext measure(g ? &g->GetResources() : nullptr);

  mRows.clear();
  // Item -1 marks the row back to the parent, which carries the submenu's title.
  if (mLevels.size() > 1)
    mRows.push_back({-1, kRowH, mLevels.back().title});
  for (int i = 0; i < menu.NItems(); ++i) {
    const IPopupMenu::Item* item = menu.GetItem(i);
    mRows.push_back({i, item->GetIsSeparator() ? kSeparatorH : kRowH, item->GetIsSeparator() ? "" : item->GetText()});
  }

  float textWidth = 0.0f;
  for (const Row& row : mRows) {
    IRECT box;
    // Titles are measured in the larger item font too, so their smaller text fits the room found
    // here.
    textWidth = std::max(textWidth, measure.MeasureText(kItemText, row.text.c_str(), box));
  }
  const float maxW = std::max(1.0f, editor.W() - 2.0f * kMargin);
  // The widest of the minimum, the anchor and the text with its columns wins, up to the editor's
  // width. Text 100.3 wide by an anchor of 120 gives 101 + 24 + 22 = 147; rounding up keeps the
  // widest text from being shortened for a fraction.
  const float w = std::min(maxW, std::max({kMinWidth, mAnchor.W(), std::ceil(textWidth) + kLeftColumn + kRightColumn}));
  const float textRoom = w - kLeftColumn - kRightColumn;
  for (Row& row : mRows)
    row.text = Ellipsize(measure, row.text, textRoom);

  float content = 2.0f * kPad;
  for (const Row& row : mRows)
    content += row.h;
  const float maxH = std::max(1.0f, editor.H() - 2.0f * kMargin);
  // The arrow strips are taken out of the capped height, not added to it.
  mScrolling = content > maxH;
  const float h = std::min(content, maxH);

  const float below = editor.B - kMargin - mAnchor.B;
  const float above = mAnchor.T - kMargin - editor.T;
  float top;
  // Below the anchor is preferred, then above; if neither has room, the larger side is taken and
  // the panel slides over the anchor. In an editor from 0 to 400 with the anchor from 180 to 200,
  // a panel 250 high has 196 below and 176 above, so its top is clamped from 200 to 146.
  if (h <= below)
    top = mAnchor.B;
  else if (h <= above)
    top = mAnchor.T - h;
  else
    top = std::clamp(below >= above ? mAnchor.B : mAnchor.T - h, editor.T + kMargin, editor.B - kMargin - h);
  // The inner max keeps the upper bound from dropping under the lower one in a very narrow editor,
  // which std::clamp does not allow.
  const float left = std::clamp(mAnchor.L, editor.L + kMargin, std::max(editor.L + kMargin, editor.R - kMargin - w));
  mPanel = IRECT(left, top, left + w, top + h);
  SetTargetAndDrawRECTs(mPanel.GetPadded(kShadow).Intersect(editor));
}

// The area rows may fill. A scrolling panel 300 high leaves 300 - 8 - 28 = 264, room for twelve
// ordinary rows.
IRECT IPopupMenuControl::_Viewport() const
{
  IRECT v = mPanel.GetPadded(0.0f, kPad, 0.0f, -kPad);
  if (mScrolling)
    v = v.GetPadded(0.0f, kStripH, 0.0f, -kStripH);
  return v;
}

IRECT IPopupMenuControl::GetScrollUpRect() const
{
  return mScrolling ? IRECT(mPanel.L, mPanel.T + kPad, mPanel.R, mPanel.T + kPad + kStripH) : IRECT();
}

IRECT IPopupMenuControl::GetScrollDownRect() const
{
  return mScrolling ? IRECT(mPanel.L, mPanel.B - kPad - kStripH, mPanel.R, mPanel.B - kPad) : IRECT();
}

int IPopupMenuControl::_LastVisible() const
{
  // Returns one past the last row that fits whole, so callers loop with row < last. The small
  // tolerance absorbs rounding in the summed heights.
  const float room = _Viewport().H();
  float used = 0.0f;
  int last = mFirst;
  while (last < static_cast<int>(mRows.size()) && used + mRows[static_cast<size_t>(last)].h <= room + 0.001f)
    used += mRows[static_cast<size_t>(last++)].h;
  return last;
}

int IPopupMenuControl::_MaxFirst() const
{
  // Counts back from the end to find the first row at which the last row just comes into view;
  // scrolling further would leave a gap. Twenty ordinary rows in a view of 264 give 8, and a menu
  // that fits gives 0.
  const float room = _Viewport().H();
  float used = 0.0f;
  int first = static_cast<int>(mRows.size());
  while (first > 0 && used + mRows[static_cast<size_t>(first - 1)].h <= room + 0.001f)
    used += mRows[static_cast<size_t>(--first)].h;
  return first;
}

void IPopupMenuControl::_SetFirst(int first)
{
  // The clamp lets callers ask for a row past either end, as the arrows and the wheel do.
  const int clamped = std::clamp(first, 0, _MaxFirst());
  if (clamped != mFirst) {
    mFirst = clamped;
    SetDirty(false);
  }
}

void IPopupMenuControl::_EnsureVisible(int row)
{
  if (row < 0)
    return;
  if (row < mFirst)
    _SetFirst(row);
  // Goes row by row because heights differ. The second condition ends the loop where _SetFirst can
  // advance no more, even if the view is too low for the row.
  while (row >= _LastVisible() && mFirst < _MaxFirst())
    _SetFirst(mFirst + 1);
}

IRECT IPopupMenuControl::_RowRect(int row) const
{
  // Rows scrolled out of view have no place on the panel and get an empty rectangle.
  if (row < mFirst || row >= _LastVisible())
    return IRECT();
  float y = _Viewport().T;
  for (int i = mFirst; i < row; ++i)
    y += mRows[static_cast<size_t>(i)].h;
  return IRECT(mPanel.L, y, mPanel.R, y + mRows[static_cast<size_t>(row)].h);
}

IRECT IPopupMenuControl::GetItemRect(int item) const
{
  for (int row = 0; row < static_cast<int>(mRows.size()); ++row) {
    // Asking for item -1 finds the row back to the parent; a root menu has no such row and gives
    // an empty rectangle.
    if (mRows[static_cast<size_t>(row)].item == item && (item >= 0 || row == 0))
      return _RowRect(row);
  }
  return IRECT();
}

int IPopupMenuControl::_RowAt(float x, float y) const
{
  const IRECT viewport = _Viewport();
  // The viewport test keeps the scroll strips and the padding from counting as rows.
  if (!mPanel.Contains(x, y) || !viewport.Contains(x, y))
    return -1;
  const int last = _LastVisible();
  for (int row = mFirst; row < last; ++row) {
    if (_RowRect(row).Contains(x, y))
      return row;
  }
  return -1;
}

bool IPopupMenuControl::_Selectable(int row) const
{
  // Takes row numbers unchecked, including the -1 that stands for no row, so callers need no test
  // of their own.
  if (row < 0 || row >= static_cast<int>(mRows.size()))
    return false;
  const int item = mRows[static_cast<size_t>(row)].item;
  if (item < 0)
    return true; // back to the parent
  const IPopupMenu::Item* it = mLevels.back().menu->GetItem(item);
  if (!it || !it->GetEnabled() || it->GetIsTitle() || it->GetIsSeparator())
    return false;
  // An item whose submenu is empty cannot be selected, as it would open a panel with nothing but
  // the way back.
  return !it->GetSubmenu() || it->GetSubmenu()->NItems() > 0;
}

void IPopupMenuControl::_SetHighlight(int row)
{
  if (row != mHighlight) {
    mHighlight = row;
    SetDirty(false);
  }
}

void IPopupMenuControl::_Move(int direction)
{
  const int n = static_cast<int>(mRows.size());
  int row = mHighlight;
  // With no highlight the walk starts just outside the list, so Down finds the first selectable
  // row and Up the last. It does not wrap: with nothing further to select, the highlight stays.
  if (row < 0)
    row = direction > 0 ? -1 : n;
  for (row += direction; row >= 0 && row < n; row += direction) {
    if (_Selectable(row)) {
      _SetHighlight(row);
      _EnsureVisible(row);
      return;
    }
  }
}

void IPopupMenuControl::_Activate(int row)
{
  if (!_Selectable(row))
    return;
  const int item = mRows[static_cast<size_t>(row)].item;
  if (item < 0) {
    _Back();
    return;
  }
  IPopupMenu* menu = mLevels.back().menu;
  const IPopupMenu::Item* it = menu->GetItem(item);
  // A submenu replaces the shown level in the same place; nothing is chosen or reported yet.
  if (IPopupMenu* submenu = it->GetSubmenu()) {
    _Open(*submenu, it->GetText());
    return;
  }
  menu->SetChosenItemIdx(item);
  // The local menu pointer is needed from here on, as _Close empties mLevels. Closing before the
  // report means that a menu opened in response is not wiped by this one's cleanup.
  _Close();
  if (IGraphics* g = GetUI())
    g->SetControlValueAfterPopupMenu(menu);
}

void IPopupMenuControl::_Back()
{
  if (mLevels.size() < 2)
    return;
  // The submenu's item in the parent, highlighted again.
  const IPopupMenu* child = mLevels.back().menu;
  // Both levels come off because _Open pushes the parent again; the parent is copied first, since
  // its entry is destroyed by the second pop.
  mLevels.pop_back();
  Level parent = mLevels.back();
  mLevels.pop_back();
  _Open(*parent.menu, parent.title);
  for (int row = 0; row < static_cast<int>(mRows.size()); ++row) {
    const int item = mRows[static_cast<size_t>(row)].item;
    // Matched by the submenu's address. This replaces a preset choice that _Open may have
    // highlighted in the parent.
    if (item >= 0 && parent.menu->GetItem(item)->GetSubmenu() == child) {
      _SetHighlight(row);
      _EnsureVisible(row);
    }
  }
}

// Resets the state without telling IGraphics; _Activate and Dismiss report afterwards, each with
// its own result.
void IPopupMenuControl::_Close()
{
  mLevels.clear();
  mRows.clear();
  mHighlight = -1;
  mPressed = -1;
  Hide(true);
}

void IPopupMenuControl::Dismiss()
{
  // Keeps a second call from reporting the same dismissal again.
  if (mLevels.empty())
    return;
  _Close();
  if (IGraphics* g = GetUI())
    g->SetControlValueAfterPopupMenu(nullptr);
}

// --- Events ----------------------------------------------------------------------------------

void IPopupMenuControl::OnMouseDown(float x, float y, const IMouseMod&)
{
  if (mLevels.empty())
    return;
  mPressed = -1;
  if (!mPanel.Contains(x, y)) {
    Dismiss();
    return;
  }
  // A press on a strip scrolls by one row and leaves mPressed at -1, so its release activates
  // nothing.
  if (GetScrollUpRect().Contains(x, y)) {
    _SetFirst(mFirst - 1);
    return;
  }
  if (GetScrollDownRect().Contains(x, y)) {
    _SetFirst(mFirst + 1);
    return;
  }
  // Unselectable rows are recorded as well; _Activate turns them away on release.
  mPressed = _RowAt(x, y);
  if (_Selectable(mPressed))
    _SetHighlight(mPressed);
}

void IPopupMenuControl::OnMouseUp(float x, float y, const IMouseMod&)
{
  if (mLevels.empty())
    return;
  const int pressed = mPressed;
  // Cleared before _Activate, which may open another level or close the menu. Releasing on a row
  // other than the pressed one chooses nothing.
  mPressed = -1;
  if (pressed >= 0 && _RowAt(x, y) == pressed)
    _Activate(pressed);
}

void IPopupMenuControl::OnMouseDrag(float x, float y, float, float, const IMouseMod& mod) { OnMouseOver(x, y, mod); }

void IPopupMenuControl::OnMouseOver(float x, float y, const IMouseMod&)
{
  if (mLevels.empty() || !mPanel.Contains(x, y))
    return;
  const int row = _RowAt(x, y);
  // A disabled row, title or separator clears the highlight, while the strips and the padding
  // leave it as it was. Outside the panel it also stays, so the keyboard can carry on from it.
  if (row >= 0 || _Viewport().Contains(x, y))
    _SetHighlight(_Selectable(row) ? row : -1);
}

void IPopupMenuControl::OnMouseWheel(float, float, const IMouseMod&, float d)
{
  if (mLevels.empty() || !mScrolling)
    return;
  // Fractional steps (touch pads) add up to whole items.
  mWheel += d;
  // Truncation keeps the remainder's sign for the next step. Three steps of 0.4 add up to 1.2: the
  // view moves one row towards the start and 0.2 is kept.
  const int steps = static_cast<int>(std::trunc(mWheel));
  mWheel -= static_cast<float>(steps);
  _SetFirst(mFirst - steps);
}

bool IPopupMenuControl::OnKeyDown(float, float, const IKeyPress& key)
{
  if (mLevels.empty())
    return false;
  switch (key.VK) {
  case kVK_UP:
    _Move(-1);
    break;
  case kVK_DOWN:
    _Move(1);
    break;
  case kVK_RETURN:
    _Activate(mHighlight);
    break;
  case kVK_RIGHT:
    // Right opens submenus but never chooses a plain item. The test for item >= 0 must come before
    // the lookup, because GetItem returns null for the row back to the parent.
    if (_Selectable(mHighlight) && mRows[static_cast<size_t>(mHighlight)].item >= 0 &&
        mLevels.back().menu->GetItem(mRows[static_cast<size_t>(mHighlight)].item)->GetSubmenu())
      _Activate(mHighlight);
    break;
  case kVK_LEFT:
    _Back();
    break;
  case kVK_ESCAPE:
    Dismiss();
    break;
  default:
    break;
  }
  // Keys without a meaning here are reported as handled too, as long as the menu is open.
  return true;
}

// --- Drawing ---------------------------------------------------------------------------------

void IPopupMenuControl::Draw(IGraphics& g)
{
  if (mLevels.empty())
    return;
  const IPopupMenu& menu = *mLevels.back().menu;
  g.FillRoundRect(kShadowColor, mPanel.GetTranslated(0.0f, 2.0f).GetPadded(1.0f), kRadius + 1.0f);
  g.FillRoundRect(kPanelColor, mPanel, kRadius);

  const int last = _LastVisible();
  // Only rows that fit whole are drawn, so no clipping to the viewport is needed.
  for (int row = mFirst; row < last; ++row) {
    const Row& r = mRows[static_cast<size_t>(row)];
    const IRECT rect = _RowRect(row);
    const float cy = rect.MH();
    // From here on a null item means the row back to the parent.
    const IPopupMenu::Item* item = r.item >= 0 ? menu.GetItem(r.item) : nullptr;
    if (item && item->GetIsSeparator()) {
      g.DrawLine(kSeparatorColor, rect.L + 8.0f, std::round(cy) + 0.5f, rect.R - 8.0f, std::round(cy) + 0.5f);
      continue;
    }
    const bool highlighted = row == mHighlight;
    if (highlighted)
      g.FillRoundRect(kHighlightColor, rect.GetHPadded(-3.0f), 3.0f);
    IColor color = kTextColor;
    if (!item)
      color = kTitleTextColor;
    else if (item->GetIsTitle())
      color = kTitleTextColor;
    else if (!_Selectable(row))
      color = kDimTextColor;
    // Comes after the choice by kind, so white wins on the highlight for the way back as well.
    if (highlighted)
      color = COLOR_WHITE;

    const float lx = rect.L + 0.5f * kLeftColumn;
    if (!item) {
      // Back to the parent menu: a chevron pointing left.
      g.PathClear();
      g.PathMoveTo(lx + 2.0f, cy - 4.0f);
      g.PathLineTo(lx - 2.0f, cy);
      g.PathLineTo(lx + 2.0f, cy + 4.0f);
      IStrokeOptions stroke;
      stroke.mCapOption = ELineCap::Round;
      stroke.mJoinOption = ELineJoin::Round;
      g.PathStroke(color, 1.6f, stroke);
    } else if (item->GetChecked()) {
      g.PathClear();
      g.PathMoveTo(lx - 4.5f, cy);
      g.PathLineTo(lx - 1.5f, cy + 3.5f);
      g.PathLineTo(lx + 4.5f, cy - 4.0f);
      IStrokeOptions stroke;
      stroke.mCapOption = ELineCap::Round;
      stroke.mJoinOption = ELineJoin::Round;
      g.PathStroke(color, 1.8f, stroke);
    }
    if (item && item->GetSubmenu()) {
      const float rx = rect.R - 0.5f * kRightColumn;
      g.PathClear();
      g.PathMoveTo(rx - 2.0f, cy - 4.0f);
      g.PathLineTo(rx + 2.5f, cy);
      g.PathLineTo(rx - 2.0f, cy + 4.0f);
      g.PathClose();
      g.PathFill(color);
    }
    if (item && item->GetIsTitle())
      g.DrawText(kTitleText.WithFGColor(color), r.text.c_str(),
                 IRECT(rect.L + 0.5f * kLeftColumn, rect.T, rect.R - kRightColumn, rect.B));
    else
      g.DrawText(kItemText.WithFGColor(color), r.text.c_str(),
                 IRECT(rect.L + kLeftColumn, rect.T, rect.R - kRightColumn, rect.B));
  }

  if (mScrolling) {
    const auto arrow = [&](const IRECT& strip, bool up, bool active) {
      const float cx = strip.MW(), cy = strip.MH();
      // The sign turns one triangle both ways: for up, the base lies at cy + 2.5 and the tip at cy
      // - 2.5.
      const float dy = up ? -2.5f : 2.5f;
      g.PathClear();
      g.PathMoveTo(cx - 5.0f, cy - dy);
      g.PathLineTo(cx + 5.0f, cy - dy);
      g.PathLineTo(cx, cy + dy);
      g.PathClose();
      g.PathFill(active ? kArrowColor : kArrowColor.WithAlpha(60));
    };
    // An arrow fades once there is nothing more to scroll to on its side.
    arrow(GetScrollUpRect(), true, mFirst > 0);
    arrow(GetScrollDownRect(), false, _LastVisible() < static_cast<int>(mRows.size()));
  }
  // Drawn last so that no row covers it, and inset by half its width so that the line stays inside
  // the panel.
  g.DrawRoundRect(kBorderColor, mPanel.GetPadded(-0.5f), kRadius, nullptr, 1.0f);
}

} // namespace igraphics
} // namespace iplug
