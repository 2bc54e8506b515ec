// QORSwitchControl: the editor's two-state switch, the framework's slide switch with a pill
// track as tall as its handle bitmap and that bitmap as the handle [GUI thread].
//
// Mouse handling, the slide and parameter binding are the slide switch's. The track is filled
// in the accent (on) or black (off) inside an embossed rim, outlined in black; the label sits
// below the track.
#pragma once

#include "framework/graphics/ibitmap_base.h"
#include "framework/graphics/ivslide_switch_control.h"
#include "framework/graphics/ivstyle.h"

class QORSwitchControl : public iplug::igraphics::IVSlideSwitchControl, public iplug::igraphics::IBitmapBase {
public:
  // style: ControlStyle in every use; the switch derives its own look from it (SwitchStyle).
  QORSwitchControl(const iplug::igraphics::IRECT& bounds, int paramIdx, const char* label,
                   const iplug::igraphics::IVStyle& style, const iplug::igraphics::IBitmap& handleBitmap);
  ~QORSwitchControl() override;

  // The style a switch derives from style: rounder, no value text, embossed, no shadows, a thin
  // black frame, half the widget area, the label below.
  static iplug::igraphics::IVStyle SwitchStyle(const iplug::igraphics::IVStyle& style);
  // The track for the widget rectangle: as tall as the handle bitmap, from the widget's top.
  iplug::igraphics::IRECT GetTrackRect(const iplug::igraphics::IRECT& widget) const;

protected:
  void DrawHandle(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& bounds) override;
  void DrawTrack(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& bounds) override;
};
