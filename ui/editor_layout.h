// The editor's construction: the graphics object the plug-in hands the framework, and the
// layout that attaches every control to it [GUI thread].
//
// The framework calls them each time the editor window opens, in this order:
//  1. MakeEditorGraphics: a 600 x 400 graphics object at 60 frames per second, scale 1, with
//     the plug-in as its delegate;
//  2. BuildEditorLayout: the corner resizer and the text entry, mouse-over and tooltips, the
//     fonts, icons and bitmaps, then the controls in drawing order (later over earlier):
//     background, line overlay, title, the model icon, the model browser, the slim button, the
//     cabinet switch, the cabinet browser, the noise-gate and EQ switches, the six knobs, the
//     two meters, the settings gear, the settings page, the slim backdrop, the Slim knob and the
//     donation dialog; the overlays start hidden; finally every control keeps its mouse-over
//     while disabled;
//  3. the plug-in's OnUIOpen, which fills in what depends on the engine.
// Closing the window destroys the graphics object and every control.
//
// The editor knows the engine only through these callbacks and the vocabulary of
// editor_protocol.h, so it is the same for both deliverables.
#pragma once

#include <functional>
#include <string>

#include "framework/graphics/irect.h"
#include "framework/plugin/wdl_string.h"

namespace iplug {
class IPlugAPIBase;
namespace igraphics {
class IGraphics;
} // namespace igraphics
} // namespace iplug

// What the layout needs of the engine [GUI thread].
struct EditorCallbacks {
  // Loads a model / cabinet file (UTF-8 path); "" on success, else the error text.
  std::function<std::string(const iplug::WDL_String& path)> loadModel;
  std::function<std::string(const iplug::WDL_String& path)> loadIR;
  // Records that the user dismissed the donation dialog for this version.
  std::function<void()> dismissDonationModal;
};

inline constexpr int kEditorWidth = 600;
inline constexpr int kEditorHeight = 400;
inline constexpr int kEditorFPS = 60;

// A new graphics object for plugin (the caller owns it).
iplug::igraphics::IGraphics* MakeEditorGraphics(iplug::IPlugAPIBase* plugin);
// Attaches every control to g, whose delegate is the plug-in.
void BuildEditorLayout(iplug::igraphics::IGraphics* g, const EditorCallbacks& callbacks);

// The load functions of the two browsers: nothing for an empty fileName; otherwise the load,
// and for a failure a message box on g (which returns at once). The model browser's also writes
// "Loaded: " and the path to the standard output, after a failure too. path is not used.
void OnModelFileSelected(iplug::igraphics::IGraphics* g, const EditorCallbacks& callbacks,
                         const iplug::WDL_String& fileName, const iplug::WDL_String& path);
void OnIRFileSelected(iplug::igraphics::IGraphics* g, const EditorCallbacks& callbacks,
                      const iplug::WDL_String& fileName, const iplug::WDL_String& path);

// Column i (0..5) of the knob row for an editor w units wide: six columns of (w - 100) / 6
// from x 50, each widened by 2 on both sides so that neighbours overlap by 4.
iplug::igraphics::IRECT KnobColumn(float w, int i, float top, float bottom);
