// GDK's keys and modifiers as the editor knows them.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <string>

#include "framework/app/gtk_input.h"

using namespace iplug;
using namespace iplug::igraphics;

// Feeds GDK key symbols, modifier masks and button numbers to KeyPressFromGdk and MouseModFromGdk,
// row by row, and compares the key and mouse structures that come back. Both functions are called
// directly, without a window or real events.
TEST(GtkInput, KeysBecomeVirtualKeysAndCharacters)
{
  struct Case {
    unsigned keyval;
    unsigned state;
    bool known;
    int vk;
    std::string utf8;
  };
  // Letters report the capital's code whatever the shift state, so a and A differ just in utf8 and
  // S. A Unicode key symbol is 0x01000000 plus the code point: 0x0101F3B8 gives U+1F3B8, which
  // takes four bytes in UTF-8.
  const Case cases[] = {
      {GDK_KEY_a, 0, true, 'A', "a"},
      {GDK_KEY_A, GDK_SHIFT_MASK, true, 'A', "A"},
      {GDK_KEY_7, 0, true, '7', "7"},
      {GDK_KEY_space, 0, true, kVK_SPACE, " "},
      {GDK_KEY_comma, 0, true, kVK_NONE, ","},
      {GDK_KEY_eacute, 0, true, kVK_NONE, "\xC3\xA9"},
      {GDK_KEY_EuroSign, 0, true, kVK_NONE, "\xE2\x82\xAC"},
      {0x0101F3B8, 0, true, kVK_NONE, "\xF0\x9F\x8E\xB8"}, // a Unicode key symbol: the guitar
      {GDK_KEY_Return, 0, true, kVK_RETURN, ""},
      {GDK_KEY_KP_Enter, 0, true, kVK_RETURN, ""},
      {GDK_KEY_Escape, 0, true, kVK_ESCAPE, ""},
      {GDK_KEY_BackSpace, 0, true, kVK_BACK, ""},
      {GDK_KEY_Delete, 0, true, kVK_DELETE, ""},
      {GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, true, kVK_TAB, ""},
      {GDK_KEY_KP_Left, 0, true, kVK_LEFT, ""},
      {GDK_KEY_Page_Down, 0, true, kVK_NEXT, ""},
      {GDK_KEY_Control_L, 0, true, kVK_CONTROL, ""},
      {GDK_KEY_F1, 0, false, kVK_NONE, ""},
      {GDK_KEY_dead_acute, 0, false, kVK_NONE, ""},
      {GDK_KEY_VoidSymbol, 0, false, kVK_NONE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyval);
    IKeyPress key;
    ASSERT_EQ(KeyPressFromGdk(c.keyval, c.state, key), c.known);
    // A refused key is judged by the return value alone; the vk and utf8 columns of rows such as
    // F1 are not compared.
    if (!c.known)
      continue;
    EXPECT_EQ(key.VK, c.vk);
    EXPECT_EQ(std::string(key.utf8), c.utf8);
    EXPECT_EQ(key.S, (c.state & GDK_SHIFT_MASK) != 0);
  }

  IKeyPress key;
  ASSERT_TRUE(KeyPressFromGdk(GDK_KEY_e, GDK_CONTROL_MASK | GDK_MOD1_MASK, key));
  EXPECT_TRUE(key.C);
  EXPECT_TRUE(key.A);
  EXPECT_FALSE(key.S);
}

TEST(GtkInput, ButtonsAndModifiers)
{
  struct Case {
    unsigned state;
    unsigned button;
    IMouseMod mod;
  };
  // A button may arrive as a number or as a mask bit: {0, 1} and a state with GDK_BUTTON1_MASK
  // both set the first flag. Button 2 sets no flag, even when number and mask both name it.
  const Case cases[] = {
      {0, 1, IMouseMod(true)},
      {0, 3, IMouseMod(false, true)},
      {GDK_BUTTON1_MASK | GDK_SHIFT_MASK, 0, IMouseMod(true, false, true)},
      {GDK_BUTTON3_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK, 0, IMouseMod(false, true, false, true, true)},
      {GDK_BUTTON2_MASK, 2, IMouseMod()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MouseModFromGdk(c.state, c.button), c.mod) << c.state << " " << c.button;
}
