// Translation of X11 input into ViewEvents, and the screen scale from the X resources. Pure
// functions of the event fields (no display connection), so they are tested without a server.
// The X types are passed as plain integers to keep Xlib's macros out of every includer.
// [any thread]; nothing here allocates or throws.
#pragma once

#include <optional>

#include "framework/vst3/view_event.h"

namespace vst3 {

// Shift, Control, Alt (Mod1) and the three buttons of an X event's state mask.
ViewModifiers ModifiersFromXState(unsigned int state);

// A ButtonPress, ButtonRelease, MotionNotify, EnterNotify or LeaveNotify at window pixel (x, y),
// in logical coordinates for drawScale. X reports the state before the event; the button of a
// press or release is added to the modifiers. Buttons 4 and 5 are the vertical wheel (one notch
// per press; their releases give nothing), 6 to 9 (horizontal wheel, back, forward) give nothing.
std::optional<ViewEvent> PointerEventFromX(int xType, int x, int y, unsigned int state, unsigned int button,
                                           float drawScale);

// A key press given as its keysym: the named keys (keypad variants included), or text for a
// printable character (Latin-1 keysyms and the Unicode keysym range; control characters and the
// legacy non-Latin keysym tables give nothing). Nothing for keys that are neither.
std::optional<ViewEvent> KeyEventFromKeysym(unsigned long keysym, unsigned int state);

// Xft.dpi / 96 from the text of the root window's RESOURCE_MANAGER property ("Xft.dpi:\t192"
// lines). 1 when the text is null, lacks the entry, or holds a value outside 24 to 960 dpi.
float ScreenScaleFromResources(const char* resources);

} // namespace vst3
