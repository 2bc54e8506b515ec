// What GDK's key symbols and modifier masks mean to the editor: the graphics layer's IKeyPress
// and IMouseMod [any thread; pure functions, no display needed].
#pragma once

#include "framework/graphics/imouse_key.h"

namespace iplug {

// The key keyval (a GDK key symbol) pressed with the modifiers in state (a GdkModifierType)
// as the editor knows it: named keys with their virtual-key numbers, letters, digits and the
// space bar with theirs (the upper-case ASCII code) and every printable key with its character
// in UTF-8. False for keys that mean nothing to the editor (function keys, dead keys...).
bool KeyPressFromGdk(unsigned keyval, unsigned state, igraphics::IKeyPress& key);

// The buttons held and the modifiers in state, plus button (1 left, 3 right; 0 none), which
// GDK leaves out of the state of its own press and release.
igraphics::IMouseMod MouseModFromGdk(unsigned state, unsigned button = 0);

} // namespace iplug
