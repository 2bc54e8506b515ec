// The editor of EditorProbe.vst3: a small editor with one of each thing a plug-in editor does
// with its host, drawn by the graphics layer in the view's window [GUI thread].
//
//   +-------------------------------------------------------------+
//   | EditorProbe                                        (gear)   |  gear: opens the settings
//   |                                                             |        overlay (a click on
//   |      .-"""-.           [ Load file... ]                     |        it closes it)
//   |     /  Gain \          <name of the loaded file>            |  knob: parameter 1
//   |     \     /                                               |  load: file chooser, then
//   |      '-...-'                                                |        the plug-in's load
//   |     [0.0 dB]            Probe home page   (a link)          |        function
//   |                                                             |  [0.0 dB]: the knob's value;
//   |                                                             |        a click types it
//   |                                                        [/]  |  corner resizer
//   +-------------------------------------------------------------+
//
// The controls are the framework's stock ones, but for the background and the overlay. Every
// rectangle and colour a test looks at is a constant here.
#pragma once

#include <functional>
#include <string>

#include "framework/graphics/igraphics.h"

namespace probe {

using iplug::igraphics::IColor;
using iplug::igraphics::IRECT;

inline constexpr int kWidth = 600;
inline constexpr int kHeight = 400;

inline constexpr IColor kPanelColor(255, 0x2B, 0x30, 0x38);
inline constexpr IColor kOverlayColor(255, 0x3D, 0x6F, 0xB6);
inline constexpr IColor kAccentColor(255, 0xE8, 0xA3, 0x3D);

inline const IRECT kKnobRect(70, 100, 230, 270);
inline const IRECT kKnobValueRect(100, 280, 200, 306);
inline const IRECT kGearRect(540, 20, 580, 60);
inline const IRECT kOverlayPanelRect(150, 80, 450, 320);
inline const IRECT kLoadButtonRect(300, 150, 470, 185);
inline const IRECT kLoadedLabelRect(300, 195, 580, 225);
inline const IRECT kLinkRect(300, 290, 450, 315);
inline const IRECT kResizerRect(579, 379, 599, 399); // a 20 unit square inset by 1 from the corner

inline constexpr char kLinkAddress[] = "https://example.com/editor-probe?open=1&from=editor";
inline constexpr char kFileExtensions[] = "txt";

// What the editor needs from its plug-in.
struct Delegate {
  int knobParam = 0;
  // The chooser's answer (never empty); returns the text to show beside the load button, or ""
  // when the file could not be loaded (the editor then shows a message box).
  std::function<std::string(const std::string& path)> load;
  // What the label shows when the editor opens.
  std::function<std::string()> loadedName;
};

// The make-graphics function: a kWidth x kHeight graphics object for plug.
iplug::igraphics::IGraphics* MakeGraphics(iplug::IPlugAPIBase& plug);
// The layout function.
void BuildLayout(iplug::igraphics::IGraphics* g, const Delegate& delegate);

} // namespace probe
