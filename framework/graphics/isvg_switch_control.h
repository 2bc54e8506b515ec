// ISVGSwitchControl: a switch shown as one SVG image per state (off, on, ...), usually bound to
// a parameter; a click moves it to the next state, wrapping round [GUI thread].
//
// The value picks the image: state = round(value x (states - 1)), so a switch follows its
// parameter whatever changes it (the host, a preset, the user). A click is one host gesture: it
// sends the new value and runs the action function; a quick second click is another click.
// While the mouse is over the switch a faint highlight lies behind the image.
#pragma once

#include <initializer_list>
#include <vector>

#include "framework/graphics/ibitmap.h"
#include "framework/graphics/icontrol.h"

namespace iplug {
namespace igraphics {

class ISVGSwitchControl : public IControl {
public:
  // svgs: the image of each state, off first (at least one).
  ISVGSwitchControl(const IRECT& bounds, std::initializer_list<ISVG> svgs, int paramIdx = kNoParameter,
                    IActionFunction actionFunc = nullptr);

  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;

  int NStates() const { return static_cast<int>(mSVGs.size()); }
  // The state the value shows, 0 .. NStates() - 1.
  int GetSelectedIdx() const;

private:
  std::vector<ISVG> mSVGs;
};

} // namespace igraphics
} // namespace iplug
