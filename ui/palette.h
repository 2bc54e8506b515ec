// The editor's colours and the three shared styles of its vector controls [any thread; built
// once at start-up, before any editor exists, and never changed].
//
// Controls take copies of the styles when they are constructed; recolouring a control (the
// accent colour) changes only its copy, so a second editor finds the same styles as the first.
#pragma once

#include "framework/graphics/icolor.h"
#include "framework/graphics/ivstyle.h"

// --- Palette (A, R, G, B) ----------------------------------------------------------------------
inline constexpr iplug::igraphics::IColor PanelColor(255, 29, 26, 31);
inline constexpr iplug::igraphics::IColor AccentColor(255, 80, 133, 232);
inline constexpr iplug::igraphics::IColor SlateColor(255, 162, 178, 191);
inline constexpr iplug::igraphics::IColor TextColor(255, 242, 242, 242);
// TextColor at alpha 25: the mouse-over fill of the square and circle buttons.
inline constexpr iplug::igraphics::IColor HighlightColor(25, 242, 242, 242);
// The about box's links while the mouse is over them, and once clicked.
inline constexpr iplug::igraphics::IColor LinkColor(229, 255, 255, 255);
inline constexpr iplug::igraphics::IColor PressedLinkColor(204, 255, 255, 255);

// The accent's roles in a colour set: extra-1 the accent itself, pressed and frame its
// translucent forms (alpha 76 and 102), extra-3 its lighter form (each of R, G, B raised by 25,
// limited to 255). ControlColorSpec has them for AccentColor; the plug-in recolours the vector
// controls with them when the user picks another accent.
void SetAccentColors(iplug::igraphics::IVColorSpec& colors, const iplug::igraphics::IColor& accent);

// --- Styles ------------------------------------------------------------------------------------
// The colour set of the vector controls: transparent background, the accent for the
// foreground and its roles (SetAccentColors: value arcs and tracks, pressed, frame, pointers and
// peaks), HighlightColor, a translucent black shadow and red for extra-2.
extern const iplug::igraphics::IVColorSpec ControlColorSpec;
// Knobs, switches, meters, file browsers and the settings page: Roboto 17 in TextColor, label
// above, value at the bottom, a 2 px frame, no shadows.
extern const iplug::igraphics::IVStyle ControlStyle;
// The title: the framework's default style with the value text in Michroma 30, white, and no
// frame (the default style's shadow stays, 2 px to the right and down).
extern const iplug::igraphics::IVStyle TitleStyle;
// The output-mode buttons: ControlStyle with a faint foreground, the accent when pressed and a
// softer accent for the extra-1 role.
extern const iplug::igraphics::IVStyle RadioButtonStyle;
