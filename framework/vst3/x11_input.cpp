/*
 * Turns the raw fields of X11 events into ViewEvents and reads the screen scale out of the X
 * resource text. Pointer events are placed by dividing window pixels by the draw scale, and key
 * events are tried first as named keys and then as printable text. Both take their modifiers from
 * the same state mask. An empty result means that the event is of no interest to the view.
 */
#include "framework/vst3/x11_input.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/graphics/utf8.h"

namespace vst3 {

namespace {

// The printable character of a keysym, or 0.
char32_t CodePointOfKeysym(unsigned long keysym)
{
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
    return static_cast<char32_t>(keysym); // Latin-1 keysyms are their code points
  }
  constexpr unsigned long kUnicodeKeysym = 0x01000000;
  // Unicode keysyms are the code point plus 0x01000000, so 0x010020AC gives U+20AC.
  if ((keysym & 0xFF000000) == kUnicodeKeysym) {
    const unsigned long cp = keysym & 0x00FFFFFF;
    const bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (!control && !surrogate && cp <= 0x10FFFF) {
      return static_cast<char32_t>(cp);
    }
  }
  return 0;
}

ViewKey NamedKey(unsigned long keysym)
{
  switch (keysym) {
  case XK_Escape:
    return ViewKey::kEscape;
  case XK_Left:
  case XK_KP_Left:
    return ViewKey::kLeft;
  case XK_Right:
  case XK_KP_Right:
    return ViewKey::kRight;
  case XK_Up:
  case XK_KP_Up:
    return ViewKey::kUp;
  case XK_Down:
  case XK_KP_Down:
    return ViewKey::kDown;
  case XK_Return:
  case XK_KP_Enter:
    return ViewKey::kEnter;
  case XK_BackSpace:
    return ViewKey::kBackspace;
  case XK_Delete:
  case XK_KP_Delete:
    return ViewKey::kDelete;
  default:
    return ViewKey::kNone;
  }
}

} // namespace

ViewModifiers ModifiersFromXState(unsigned int state)
{
  ViewModifiers m;
  m.shift = (state & ShiftMask) != 0;
  m.ctrl = (state & ControlMask) != 0;
  m.alt = (state & Mod1Mask) != 0;
  m.left = (state & Button1Mask) != 0;
  m.middle = (state & Button2Mask) != 0;
  m.right = (state & Button3Mask) != 0;
  return m;
}

std::optional<ViewEvent> PointerEventFromX(int xType, int x, int y, unsigned int state, unsigned int button,
                                           float drawScale)
{
  ViewEvent e;
  // A scale of zero or less counts as 1, so the division stays finite. At scale 1.5, pixel 300
  // becomes 200.
  const float scale = drawScale > 0.0f ? drawScale : 1.0f;
  e.x = static_cast<float>(x) / scale;
  e.y = static_cast<float>(y) / scale;
  e.mods = ModifiersFromXState(state);
  switch (xType) {
  case ButtonPress:
  case ButtonRelease: {
    const bool press = xType == ButtonPress;
    if (button == Button4 || button == Button5) {
      // X sends a press and a release for one wheel notch; counting both would scroll twice.
      if (!press) {
        return std::nullopt;
      }
      e.type = ViewEvent::Type::kWheel;
      e.wheel = button == Button4 ? 1.0f : -1.0f;
      return e;
    }
    if (button == Button1) {
      e.button = ViewButton::kLeft;
      // On a press the state mask does not have this button yet, so it is set here. On a release
      // the mask still has it, so both events show their button as held.
      e.mods.left = true;
    } else if (button == Button2) {
      e.button = ViewButton::kMiddle;
      e.mods.middle = true;
    } else if (button == Button3) {
      e.button = ViewButton::kRight;
      e.mods.right = true;
    } else {
      return std::nullopt;
    }
    e.type = press ? ViewEvent::Type::kButtonDown : ViewEvent::Type::kButtonUp;
    return e;
  }
  case MotionNotify:
    e.type = ViewEvent::Type::kMotion;
    return e;
  case EnterNotify:
    e.type = ViewEvent::Type::kEnter;
    return e;
  case LeaveNotify:
    e.type = ViewEvent::Type::kLeave;
    return e;
  default:
    return std::nullopt;
  }
}

std::optional<ViewEvent> KeyEventFromKeysym(unsigned long keysym, unsigned int state)
{
  ViewEvent e;
  e.type = ViewEvent::Type::kKeyDown;
  e.mods = ModifiersFromXState(state);
  e.key = NamedKey(keysym);
  // A named key returns with no text written, so its key code alone identifies it.
  if (e.key != ViewKey::kNone) {
    return e;
  }
  const char32_t cp = CodePointOfKeysym(keysym);
  if (cp == 0) {
    return std::nullopt;
  }
  // Text is written whatever modifiers are held: the keysym of c with Control down gives "c" with
  // ctrl set, and the receiver has to tell a shortcut from typing.
  iplug::igraphics::EncodeUTF8(cp, e.text);
  return e;
}

float ScreenScaleFromResources(const char* resources)
{
  if (resources == nullptr) {
    return 1.0f;
  }
  constexpr char kKey[] = "Xft.dpi:";
  for (const char* line = resources; *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    // The key must stand at the start of a line, and the first match decides: a bad value there
    // gives 1 without looking at later lines.
    if (std::strncmp(line, kKey, sizeof kKey - 1) == 0) {
      char* stop = nullptr;
      const double dpi = std::strtod(line + sizeof kKey - 1, &stop);
      // Absurd values would make a window of a few pixels or of many screens.
      if (stop != line + sizeof kKey - 1 && std::isfinite(dpi) && dpi >= 24.0 && dpi <= 960.0) {
        // 96 dpi is scale 1, so 144 gives 1.5 and 192 gives 2.
        return static_cast<float>(dpi / 96.0);
      }
      return 1.0f;
    }
    if (end == nullptr) {
      break;
    }
    line = end + 1;
  }
  return 1.0f;
}

} // namespace vst3
