// The small functions the layout hands to the editor's controls: the donation page, the slim
// overlay, the settings page, and the final pass that lets disabled controls keep their
// mouse-over [GUI thread].
#pragma once

#include "framework/graphics/icontrol.h"

namespace iplug {
class IPlugAPIBase;
} // namespace iplug

// Opens the donation page through the plug-in's open editor (nothing while none is open). The
// platform opens it in the background: nothing waits for the browser.
void OpenDonatePage(iplug::IPlugAPIBase* plugin);
// Show or hide the slim backdrop (kTagSlimBackdrop) and the Slim knob (kTagSlimKnob) of
// caller's editor, each only when it exists, then redraw every control.
void ShowSlimControls(iplug::igraphics::IControl* caller);
void HideSlimControls(iplug::igraphics::IControl* caller);
// Shows the settings page (kTagSettingsPage) of caller's editor; nothing when there is none.
void ShowSettingsPage(iplug::igraphics::IControl* caller);
// A disabled control still gets mouse-over (tooltips, hover) and mouse events.
void AllowMouseWhenDisabled(iplug::igraphics::IControl* control);
