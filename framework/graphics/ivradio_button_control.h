// IVRadioButtonControl: a vertical list of options, one circle button and one text per row, of
// which exactly one is chosen [GUI thread].
//
// Areas: the label in a band on the side the style names (above by default), the rows sharing
// the rest from top to bottom. Each row holds a circle of buttonSize diameter centred in a
// column three times as wide, then its text, in the style's value text, aligned left and
// centred vertically. The chosen option's circle is filled in the pressed colour, the others in
// the foreground colour; the row under the mouse is highlighted.
//
// The options are the texts given, or, when none are given, the display texts of the bound
// parameter's states ("Raw", "Normalized", "Calibrated"), read when the control is attached.
// Option i stands for the normalised value i / (options - 1). A click on another row (a quick
// second click too) chooses it: the value is sent in one host gesture and the action function
// runs.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "framework/graphics/icontrol.h"
#include "framework/graphics/ivector_base.h"

namespace iplug {
namespace igraphics {

class IVRadioButtonControl : public IControl, public IVectorBase {
public:
  explicit IVRadioButtonControl(const IRECT& bounds, int paramIdx = kNoParameter,
                                std::initializer_list<const char*> options = {}, const char* label = "",
                                const IVStyle& style = DEFAULT_STYLE, float buttonSize = 10.0f);

  void Draw(IGraphics& g) override;
  void DrawWidget(IGraphics& g) override;
  void OnResize() override;
  void OnAttached() override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseOut() override;

  int NOptions() const { return static_cast<int>(mOptions.size()); }
  // Empty for an index outside the list.
  const char* GetOptionText(int idx) const;
  // Changes the text of option idx (nothing for an index outside the list) and redraws.
  void SetOptionText(int idx, const char* text);
  // The chosen option, or -1 without options.
  int GetSelectedIdx() const;
  // The option row at (x, y), or -1.
  int GetOptionAt(float x, float y) const;
  const IRECT& GetButtonBounds(int idx) const { return mButtons.at(static_cast<size_t>(idx)); }

private:
  void _MakeRows();

  std::vector<std::string> mOptions;
  float mButtonSize;
  std::vector<IRECT> mRows;
  std::vector<IRECT> mButtons;
  int mHoverIdx = -1;
};

} // namespace igraphics
} // namespace iplug
