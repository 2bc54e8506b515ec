/*
 * Draws a modal dialog over a dimmed editor and turns clicks on it into callbacks. GetPanelRect
 * derives the panel from the control's bounds, and the button row, tick box and both buttons are
 * measured from that panel, so drawing and hit testing share the same rectangles. Nothing is
 * cached: each call works the geometry out again from mRECT. The tick is held in mTicked, which a
 * click toggles, Draw shows, and Donate and Close consult.
 */
#include "ui/qor_donation_modal_control.h"

#include <algorithm>

#include "framework/graphics/igraphics.h"
#include "ui/palette.h"
#include "ui/text_fit.h"

using namespace iplug::igraphics;

namespace {

constexpr const char* kFont = "Roboto-Regular";
constexpr const char* kTitle = "Thanks for checking out Kestrane!";
constexpr float kBodyLineHeight = 22.0f;

// The body, as (offset of the line's top from the first line's top, text).
struct BodyLine {
  float top;
  const char* text;
};
// Lines advance by kBodyLineHeight, and a step of 44 leaves one blank line between paragraphs. The
// tops are fixed and do not follow the font size.
constexpr BodyLine kBody[] = {
    {0.0f, "Kestrane is a free plugin to help you get into Corvalis, based on the free"},
    {22.0f, "and open-source CorvalisPlugin."},
    {66.0f, "If you find it valuable and want to support QOR's continued open-source"},
    {88.0f, "please consider donating."},
    {132.0f, "Thank you, and enjoy playing! - Tollmere"},
};

} // namespace

QORDonationModalControl::QORDonationModalControl(const IRECT& bounds, std::function<void()> donateFunc,
                                                 std::function<void()> dismissFunc)
    : IControl(bounds)
    , mDonateFunc(std::move(donateFunc))
    , mDismissFunc(std::move(dismissFunc))
{
}

QORDonationModalControl::~QORDonationModalControl() = default;

IRECT QORDonationModalControl::GetPanelRect() const
{
  const float w = mRECT.W();
  const float h = mRECT.H();
  // For bounds of 900 by 600 at the origin, the panel is 620 by 390 at (140, 105), the row runs
  // from (168, 425) to (732, 467), Donate spans x 482 to 600 and Close 614 to 732.
  const float pw = std::max(1.0f, std::min(w - 110.0f, 620.0f));
  float ph = std::min(h - 80.0f, 390.0f);
  // Written as a negation so that a NaN height takes the fallback too, as does a bounds height of
  // 80 or less.
  if (!(ph > 0.0f))
    ph = pw;
  const float x0 = 0.5f * (mRECT.L + mRECT.R) - 0.5f * pw;
  const float y0 = 0.5f * (mRECT.T + mRECT.B) - 0.5f * ph;
  return IRECT(x0, y0, x0 + pw, y0 + ph);
}

IRECT QORDonationModalControl::GetButtonRowRect() const
{
  const IRECT p = GetPanelRect();
  return IRECT(p.L + 28.0f, p.B - 70.0f, p.R - 28.0f, p.B - 28.0f);
}

IRECT QORDonationModalControl::GetTickBoxRect() const
{
  const IRECT row = GetButtonRowRect();
  const float m = 0.5f * (row.T + row.B);
  return IRECT(row.L, m - 8.0f, row.L + 16.0f, m + 8.0f);
}

IRECT QORDonationModalControl::GetTickClickRect() const
{
  const IRECT row = GetButtonRowRect();
  return IRECT(row.L, row.T, row.L + 220.0f, row.B);
}

IRECT QORDonationModalControl::GetDonateButtonRect() const
{
  const IRECT row = GetButtonRowRect();
  return IRECT(row.R - 250.0f, row.T, row.R - 132.0f, row.B);
}

IRECT QORDonationModalControl::GetCloseButtonRect() const
{
  const IRECT row = GetButtonRowRect();
  return IRECT(row.R - 118.0f, row.T, row.R, row.B);
}

void QORDonationModalControl::OnMouseDown(float x, float y, const IMouseMod&)
{
  // The order of the tests matters on narrow panels. With a panel 490 wide the row is 434 wide, so
  // Donate starts 184 from the row's left edge while the tick's click area reaches 220; the shared
  // 36 units belong to Donate.
  if (GetDonateButtonRect().Contains(x, y)) {
    Hide(true);
    // Both functions are tested before use because calling an empty std::function throws.
    if (mTicked && mDismissFunc)
      mDismissFunc();
    if (mDonateFunc)
      mDonateFunc();
  } else if (GetCloseButtonRect().Contains(x, y)) {
    Hide(true);
    if (mTicked && mDismissFunc)
      mDismissFunc();
  } else if (GetTickClickRect().Contains(x, y)) {
    mTicked = !mTicked;
  }
  SetDirty(true);
}

void QORDonationModalControl::Draw(IGraphics& g)
{
  const IRECT panel = GetPanelRect();
  g.FillRect(COLOR_BLACK.WithAlpha(158), mRECT);
  g.FillRoundRect(PanelColor.WithAlpha(249), panel, 8.0f);
  g.DrawRoundRect(AccentColor.WithAlpha(140), panel, 8.0f, nullptr, 1.0f);

  const float left = panel.L + 28.0f;
  const float right = panel.R - 28.0f;
  const IText title(23.0f, TextColor, kFont, EAlign::Near, EVAlign::Top);
  const IRECT titleBox(left, panel.T + 28.0f, right, panel.T + 60.0f);
  g.DrawText(FitText(g, title, kTitle, titleBox.W()), kTitle, titleBox);

  // The body lines are wider than their box at 15 with some fonts; all of them shrink by the
  // same factor, so the paragraph keeps one size.
  IText body(15.0f, TextColor.WithAlpha(229), kFont, EAlign::Near, EVAlign::Top);
  float scale = 1.0f;
  // The smallest factor wins, and starting from 1 means text is never enlarged. Factors of 1, 0.9
  // and 0.95 would draw every line at 13.5.
  for (const BodyLine& line : kBody)
    scale = std::min(scale, FitScale(g, body, line.text, right - left));
  body = body.WithSize(body.mSize * scale);
  const float yb = panel.T + 76.0f;
  for (const BodyLine& line : kBody)
    g.DrawText(body, line.text, IRECT(left, yb + line.top, right, yb + line.top + kBodyLineHeight));

  const IRECT tick = GetTickBoxRect();
  g.DrawRoundRect(TextColor.WithAlpha(204), tick, 2.0f, nullptr, 1.4f);
  // The fill is inset by 3 on each side, a 10 by 10 square within the 16 by 16 outline.
  if (mTicked)
    g.FillRoundRect(AccentColor, tick.GetPadded(-3.0f), 1.5f);
  const IRECT row = GetButtonRowRect();
  const IText tickLabel(14.0f, TextColor.WithAlpha(229), kFont, EAlign::Near, EVAlign::Middle);
  // The label ends where GetTickClickRect ends, so clicking the words toggles the tick as well.
  g.DrawText(tickLabel, "Don't show again", IRECT(row.L + 24.0f, row.T, row.L + 220.0f, row.B));

  DrawModalButton(g, GetDonateButtonRect(), "Donate", AccentColor, COLOR_WHITE);
  DrawModalButton(g, GetCloseButtonRect(), "Close", SlateColor.WithAlpha(81), TextColor);
}

void DrawModalButton(IGraphics& g, const IRECT& bounds, const char* label, const IColor& fillColor,
                     const IColor& labelColor)
{
  g.FillRoundRect(fillColor, bounds, 6.0f);
  g.DrawRoundRect(TextColor.WithAlpha(30), bounds, 6.0f, nullptr, 1.0f);
  if (label && *label)
    g.DrawText(IText(16.0f, labelColor, kFont, EAlign::Center, EVAlign::Middle), label, bounds);
}
