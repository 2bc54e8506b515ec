// ITooltipControl: the editor's own tooltip, a small panel of text near the mouse [GUI thread].
//
// The graphics object shows it (ShowTooltip) once the mouse has rested on a control with a
// tooltip for the tooltip delay, also on a disabled control whose flags let it take mouse-over,
// and hides it when the mouse moves on, presses or leaves. The text breaks into lines at "\n";
// a line wider than the panel's largest width wraps at blanks (or, for a word longer than a
// line, between characters). The panel sits below and right of the pointer, above it when there
// is no room below, and always inside the editor.
#pragma once

#include <string>
#include <vector>

#include "framework/graphics/overlay_controls.h"

namespace iplug {
namespace igraphics {

class ITooltipControl : public ITooltipControlBase {
public:
  ITooltipControl();

  void ShowTooltip(const char* text, float x, float y) override;
  void HideTooltip() override;
  void Draw(IGraphics& g) override;

  // The lines as shown and the panel they are drawn in.
  const std::vector<std::string>& GetLines() const { return mLines; }
  const IRECT& GetPanel() const { return mPanel; }

private:
  std::vector<std::string> mLines;
  IRECT mPanel;
  float mLineH = 0.0f;
};

} // namespace igraphics
} // namespace iplug
