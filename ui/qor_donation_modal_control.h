// QORDonationModalControl: the in-editor dialog that asks the user to consider a donation
// [GUI thread].
//
// It covers the whole editor, so while it is shown it takes every click and nothing under it
// sees one. Donate and Close hide it; with "Don't show again" ticked they first call the dismiss
// function (which records the dismissal for this version), and Donate then the donate function.
// The tick lives as long as the control: a new editor starts unticked.
//
// Geometry, from the bounds (L, T, R, B), W = R - L, H = B - T (editor units):
//   panel   pw = max(1, min(W - 110, 620)), ph = min(H - 80, 390) (pw when that is not
//           positive), centred in the bounds at (x0, y0)
//   title   (x0 + 28, y0 + 28, x0 + pw - 28, y0 + 60)
//   body    lines from x0 + 28 to x0 + pw - 28, tops measured from y0 + 76
//   row     (x0 + 28, y0 + ph - 70, x0 + pw - 28, y0 + ph - 28) = (rl, rt, rr, rb)
//   tick    box (rl, m - 8, rl + 16, m + 8), m = (rt + rb) / 2; label and click area to rl + 220
//   Donate  (rr - 250, rt, rr - 132, rb)      Close (rr - 118, rt, rr, rb)
#pragma once

#include <functional>

#include "framework/graphics/icontrol.h"

class QORDonationModalControl : public iplug::igraphics::IControl {
public:
  QORDonationModalControl(const iplug::igraphics::IRECT& bounds, std::function<void()> donateFunc,
                          std::function<void()> dismissFunc);
  ~QORDonationModalControl() override;

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void Draw(iplug::igraphics::IGraphics& g) override;

  // The parts of the dialog (see the geometry above).
  iplug::igraphics::IRECT GetPanelRect() const;
  iplug::igraphics::IRECT GetButtonRowRect() const;
  iplug::igraphics::IRECT GetTickBoxRect() const;
  iplug::igraphics::IRECT GetTickClickRect() const;
  iplug::igraphics::IRECT GetDonateButtonRect() const;
  iplug::igraphics::IRECT GetCloseButtonRect() const;
  bool IsTicked() const { return mTicked; }

private:
  std::function<void()> mDonateFunc;
  std::function<void()> mDismissFunc;
  bool mTicked = false;
};

// A rounded button of the dialog: fill, a faint outline, and label (may be empty) at size 16,
// centred both ways.
void DrawModalButton(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& bounds, const char* label,
                     const iplug::igraphics::IColor& fillColor, const iplug::igraphics::IColor& labelColor);
