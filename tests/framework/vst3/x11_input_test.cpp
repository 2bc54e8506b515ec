// X11 input fields to ViewEvents, and the screen scale from the X resources, without a server.
#include <gtest/gtest.h>

#include "framework/vst3/x11_input.h"

// After gtest: X.h defines None, a name gtest uses.
#include <X11/X.h>
#include <X11/keysym.h>

namespace {

using namespace vst3;
using Type = ViewEvent::Type;

// Checks, with tables of cases, how raw X11 values become ViewEvents and how a resource string
// becomes a screen scale. PointerEventFromX and KeyEventFromKeysym return an optional, and an
// empty one means that the input yields no event. ScreenScaleFromResources returns a plain float
// and falls back to 1. The calls take only values, so the cases share no state and can stand in
// any order.
TEST(X11Input, PointerEventsCarryLogicalPositionButtonAndHeldButtons)
{
  struct Case {
    const char* what;
    int xType;
    unsigned state;
    unsigned button;
    std::optional<Type> type;
    ViewButton expectedButton;
    // X reports the state from just before the event, so a press has to add its own button: state
    // 0 with Button1 gives left held. A release still carries Button1Mask, so left stays set there
    // too.
    ViewModifiers mods;
    float wheel;
  };
  ViewModifiers none;
  ViewModifiers left;
  left.left = true;
  ViewModifiers rightShift;
  rightShift.right = true;
  rightShift.shift = true;
  ViewModifiers leftHeldMiddle;
  leftHeldMiddle.left = true;
  leftHeldMiddle.middle = true;
  ViewModifiers ctrlAlt;
  ctrlAlt.ctrl = true;
  ctrlAlt.alt = true;
  // Wheel steps arrive as presses of buttons 4 and 5, giving +1 and -1. Their releases give
  // nothing, otherwise each notch would count twice, and the wheel buttons never show up among the
  // held buttons.
  const Case cases[] = {
      {"left press", ButtonPress, 0, Button1, Type::kButtonDown, ViewButton::kLeft, left, 0},
      {"left release", ButtonRelease, Button1Mask, Button1, Type::kButtonUp, ViewButton::kLeft, left, 0},
      {"right press with shift", ButtonPress, ShiftMask, Button3, Type::kButtonDown, ViewButton::kRight, rightShift, 0},
      {"middle press while left held", ButtonPress, Button1Mask, Button2, Type::kButtonDown, ViewButton::kMiddle,
       leftHeldMiddle, 0},
      {"wheel up", ButtonPress, 0, Button4, Type::kWheel, ViewButton::kNone, none, 1.0f},
      {"wheel down", ButtonPress, ControlMask | Mod1Mask, Button5, Type::kWheel, ViewButton::kNone, ctrlAlt, -1.0f},
      {"wheel release", ButtonRelease, 0, Button4, std::nullopt, ViewButton::kNone, none, 0},
      {"horizontal wheel", ButtonPress, 0, 6, std::nullopt, ViewButton::kNone, none, 0},
      {"back button", ButtonPress, 0, 8, std::nullopt, ViewButton::kNone, none, 0},
      {"drag motion", MotionNotify, Button1Mask, 0, Type::kMotion, ViewButton::kNone, left, 0},
      {"enter", EnterNotify, 0, 0, Type::kEnter, ViewButton::kNone, none, 0},
      {"leave", LeaveNotify, 0, 0, Type::kLeave, ViewButton::kNone, none, 0},
      {"key press is not pointer input", KeyPress, 0, 0, std::nullopt, ViewButton::kNone, none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // At scale 2, x 301 gives 150.5, so an odd pixel shows that the half is kept rather than
    // rounded. The negative y shows that nothing is clamped to the window.
    const auto e = PointerEventFromX(c.xType, 301, -40, c.state, c.button, 2.0f);
    // A mismatch ends the test here, so past this line c.type holds a value whenever e does.
    ASSERT_EQ(e.has_value(), c.type.has_value());
    if (!e) {
      continue;
    }
    EXPECT_EQ(e->type, *c.type);
    EXPECT_EQ(e->x, 150.5f);
    EXPECT_EQ(e->y, -20.0f) << "positions outside the window stay as they are";
    EXPECT_EQ(e->button, c.expectedButton);
    EXPECT_EQ(e->mods, c.mods);
    EXPECT_EQ(e->wheel, c.wheel);
  }
  // A scale of 0 cannot be divided by; taken as 1, it leaves x at 10.
  EXPECT_EQ(PointerEventFromX(MotionNotify, 10, 10, 0, 0, 0.0f)->x, 10.0f) << "no scale means 1";
}

TEST(X11Input, KeysBecomeNamedKeysOrText)
{
  struct Case {
    const char* what;
    unsigned long keysym;
    unsigned state;
    // When false, no event may come back at all, and key and text are not compared.
    bool event;
    ViewKey key;
    const char* text;
  };
  // A keysym of 0x01000000 plus a code point stands for that character: 0x010020AC is U+20AC,
  // three bytes in UTF-8, and 0x0101F3B8 is U+1F3B8, four bytes. Control characters and surrogates
  // in that range are refused, since neither is text to insert.
  const Case cases[] = {
      {"Escape", XK_Escape, 0, true, ViewKey::kEscape, ""},
      {"Left", XK_Left, 0, true, ViewKey::kLeft, ""},
      {"keypad Left", XK_KP_Left, 0, true, ViewKey::kLeft, ""},
      {"Right", XK_Right, 0, true, ViewKey::kRight, ""},
      {"Up", XK_KP_Up, 0, true, ViewKey::kUp, ""},
      {"Down", XK_Down, 0, true, ViewKey::kDown, ""},
      {"Return", XK_Return, 0, true, ViewKey::kEnter, ""},
      {"keypad Enter", XK_KP_Enter, 0, true, ViewKey::kEnter, ""},
      {"BackSpace", XK_BackSpace, 0, true, ViewKey::kBackspace, ""},
      {"Delete", XK_Delete, 0, true, ViewKey::kDelete, ""},
      {"keypad Delete", XK_KP_Delete, 0, true, ViewKey::kDelete, ""},
      {"letter", XK_a, 0, true, ViewKey::kNone, "a"},
      {"shifted letter", XK_A, ShiftMask, true, ViewKey::kNone, "A"},
      {"digit", XK_7, 0, true, ViewKey::kNone, "7"},
      {"minus", XK_minus, 0, true, ViewKey::kNone, "-"},
      {"Latin-1", XK_eacute, 0, true, ViewKey::kNone, "\xC3\xA9"},
      {"Unicode keysym", 0x010020AC, 0, true, ViewKey::kNone, "\xE2\x82\xAC"},
      {"Unicode keysym beyond the BMP", 0x0101F3B8, 0, true, ViewKey::kNone, "\xF0\x9F\x8E\xB8"},
      {"a modifier alone", XK_Shift_L, ShiftMask, false, ViewKey::kNone, ""},
      {"function key", XK_F5, 0, false, ViewKey::kNone, ""},
      {"Tab", XK_Tab, 0, false, ViewKey::kNone, ""},
      {"control character keysym", 0x01000007, 0, false, ViewKey::kNone, ""},
      {"surrogate keysym", 0x0100D800, 0, false, ViewKey::kNone, ""},
      {"legacy Cyrillic keysym", 0x6C1, 0, false, ViewKey::kNone, ""},
      {"no symbol", NoSymbol, 0, false, ViewKey::kNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto e = KeyEventFromKeysym(c.keysym, c.state);
    ASSERT_EQ(e.has_value(), c.event);
    if (!e) {
      continue;
    }
    EXPECT_EQ(e->type, Type::kKeyDown);
    EXPECT_EQ(e->key, c.key);
    EXPECT_STREQ(e->text, c.text);
    // Shift is read from the state, not inferred from the keysym.
    EXPECT_EQ(e->mods.shift, (c.state & ShiftMask) != 0);
  }
}

TEST(X11Input, ScreenScaleIsXftDpiOver96)
{
  struct Case {
    const char* resources;
    float scale;
  };
  // 144 / 96 gives 1.5. The resource name must match in full, so NotXft.dpi does not count, and a
  // value that is missing, not a number, zero, negative or absurdly large gives 1.
  const Case cases[] = {
      {nullptr, 1.0f},
      {"", 1.0f},
      {"Xft.dpi:\t96\n", 1.0f},
      {"Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 2.0f},
      {"Xft.dpi: 144", 1.5f},
      {"Xft.dpi:\t120.5\n", 120.5f / 96.0f},
      {"Xcursor.size:\t48\n", 1.0f},
      {"NotXft.dpi:\t192\n", 1.0f},
      {"Xft.dpi:\tlarge\n", 1.0f},
      {"Xft.dpi:\t0\n", 1.0f},
      {"Xft.dpi:\t-96\n", 1.0f},
      {"Xft.dpi:\t100000\n", 1.0f},
      {"Xft.dpi:\tnan\n", 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resources != nullptr ? c.resources : "(null)");
    // The comparison allows a few units of rounding, which 120.5 / 96 needs as it has no exact
    // float. A NaN scale would still fail, since NaN equals nothing.
    EXPECT_FLOAT_EQ(ScreenScaleFromResources(c.resources), c.scale);
  }
}

} // namespace
