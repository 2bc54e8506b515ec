/*
 * Breaks a tooltip string into lines and places a panel for them near a given point. ShowTooltip
 * does the whole layout and stores it in mLines, mLineH and mPanel; Draw only paints from these,
 * so a change of text or position has to go through ShowTooltip. Text is measured with a
 * RecordingDrawContext, so the layout does not wait for a Draw call.
 */
#include "framework/graphics/itooltip_control.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/igraphics.h"
#include "framework/graphics/recording_draw_context.h"
#include "framework/graphics/utf8.h"

namespace iplug {
namespace igraphics {

namespace {

constexpr float kMargin = 4.0f; // kept free between the panel and the editor's edges
constexpr float kPadX = 7.0f;
constexpr float kPadY = 4.0f;
constexpr float kMaxTextWidth = 380.0f; // long sentences wrap instead of crossing the editor
constexpr float kBelowPointer = 20.0f;  // clear of the pointer's arrow
constexpr float kAbovePointer = 6.0f;
constexpr float kRadius = 3.0f;

const IColor kPanelColor(255, 48, 48, 54);
const IColor kBorderColor(255, 112, 112, 122);
const IColor kShadowColor(80, 0, 0, 0);
const IText kTooltipText(13.0f, IColor(255, 240, 240, 242), DEFAULT_FONT, EAlign::Near, EVAlign::Top);

float Width(RecordingDrawContext& measure, const std::string& s)
{
  IRECT box;
  return measure.MeasureText(kTooltipText, s.c_str(), box);
}

// line broken into pieces no wider than width: at blanks, or inside a word too long for a line.
void Wrap(RecordingDrawContext& measure, const std::string& line, float width, std::vector<std::string>& out)
{
  std::string current;
  size_t i = 0;
  // The <= lets an empty line through once, so a blank line in the text yields one empty piece and
  // keeps its height.
  while (i <= line.size()) {
    const size_t end = std::min(line.find(' ', i), line.size());
    std::string word = line.substr(i, end - i);
    const std::string joined = current.empty() ? word : current + " " + word;
    if (Width(measure, joined) <= width) {
      current = joined;
    } else {
      if (!current.empty())
        out.push_back(current);
      // A word wider than a line is cut between characters, at least one per piece.
      while (Width(measure, word) > width) {
        // The first character is taken whatever its width, so word shrinks on each pass and the
        // loop ends. With characters 10 wide and a limit of 35, a ten-character word gives three
        // pieces of 3, and the last character starts the next line.
        size_t cut = UTF8NextBoundary(word, 0);
        for (size_t next = UTF8NextBoundary(word, cut);
             next < word.size() && Width(measure, word.substr(0, next)) <= width; next = UTF8NextBoundary(word, next))
          cut = next;
        out.push_back(word.substr(0, cut));
        word.erase(0, cut);
      }
      current = word;
    }
    i = end + 1;
  }
  out.push_back(current);
}

} // namespace

ITooltipControl::ITooltipControl() { SetIgnoreMouse(true); }

void ITooltipControl::ShowTooltip(const char* text, float x, float y)
{
  IGraphics* g = GetUI();
  const IRECT editor = g ? g->GetBounds() : IRECT(0.0f, 0.0f, 600.0f, 400.0f);
  RecordingDrawContext measure(g ? &g->GetResources() : nullptr);
  // An editor 200 wide leaves 200 - 22 = 178 for text; one 600 wide would leave 578, so the limit
  // of 380 applies.
  const float maxWidth = std::max(1.0f, std::min(kMaxTextWidth, editor.W() - 2.0f * (kMargin + kPadX)));

  mLines.clear();
  const std::string all = text ? text : "";
  size_t start = 0;
  // Null or empty text still passes through Wrap once, so mLines ends up with at least one line.
  while (true) {
    const size_t end = all.find('\n', start);
    Wrap(measure, all.substr(start, end == std::string::npos ? std::string::npos : end - start), maxWidth, mLines);
    if (end == std::string::npos)
      break;
    start = end + 1;
  }

  IRECT line;
  measure.MeasureText(kTooltipText, "0", line);
  // Without a measured height the line is 1.2 x 13 = 15.6, rounded up to 16.
  mLineH = std::ceil(line.H() > 0.0f ? line.H() : 1.2f * kTooltipText.mSize);
  float textWidth = 0.0f;
  for (const std::string& l : mLines)
    textWidth = std::max(textWidth, Width(measure, l));
  const float w = std::min(std::ceil(textWidth) + 2.0f * kPadX, editor.W() - 2.0f * kMargin);
  const float h = std::min(mLineH * static_cast<float>(mLines.size()) + 2.0f * kPadY, editor.H() - 2.0f * kMargin);

  // In an editor 400 high, a panel 56 high for a pointer at 370 would end at 446, past 396, so it
  // moves above the pointer to 308.
  float top = y + kBelowPointer;
  if (top + h > editor.B - kMargin)
    top = y - kAbovePointer - h;
  // std::clamp requires that the upper bound is not below the lower one, which the inner max
  // ensures.
  top = std::clamp(top, editor.T + kMargin, std::max(editor.T + kMargin, editor.B - kMargin - h));
  const float left = std::clamp(x, editor.L + kMargin, std::max(editor.L + kMargin, editor.R - kMargin - w));
  mPanel = IRECT(std::round(left), std::round(top), std::round(left) + w, std::round(top) + h);
  // The extra 1 at the right and 2 at the bottom match the shadow's shift in Draw; change them
  // together or the shadow is cut off.
  SetTargetAndDrawRECTs(mPanel.GetPadded(0.0f, 0.0f, 1.0f, 2.0f).Intersect(editor));
  Hide(false);
}

void ITooltipControl::HideTooltip() { Hide(true); }

void ITooltipControl::Draw(IGraphics& g)
{
  g.FillRoundRect(kShadowColor, mPanel.GetTranslated(1.0f, 2.0f), kRadius);
  g.FillRoundRect(kPanelColor, mPanel, kRadius);
  g.DrawRoundRect(kBorderColor, mPanel.GetPadded(-0.5f), kRadius, nullptr, 1.0f);
  float y = mPanel.T + kPadY;
  for (const std::string& line : mLines) {
    // The half unit absorbs rounding, so a last line that fits exactly is still drawn.
    if (y + mLineH > mPanel.B - kPadY + 0.5f)
      break; // more lines than the editor holds
    g.DrawText(kTooltipText, line.c_str(), IRECT(mPanel.L + kPadX, y, mPanel.R - kPadX, y + mLineH));
    y += mLineH;
  }
}

} // namespace igraphics
} // namespace iplug
