/*
 * Turns GDK key symbols and state masks into the graphics layer's key and mouse values, keeping
 * nothing between calls. A key is looked up among the named keys first, and only a miss there is
 * converted to a character, which supplies both the text and the virtual key.
 */
#include "framework/app/gtk_input.h"

#include <gdk/gdk.h>

#include "framework/graphics/utf8.h"

namespace iplug {

using namespace igraphics;

namespace {

int NamedKey(unsigned keyval)
{
  switch (keyval) {
  case GDK_KEY_Escape:
    return kVK_ESCAPE;
  case GDK_KEY_Return:
  case GDK_KEY_KP_Enter:
  case GDK_KEY_ISO_Enter:
    return kVK_RETURN;
  case GDK_KEY_BackSpace:
    return kVK_BACK;
  case GDK_KEY_Tab:
  // Shift+Tab arrives as GDK_KEY_ISO_Left_Tab; it maps to the same key, and the shift flag from
  // the state tells the two apart.
  case GDK_KEY_KP_Tab:
  case GDK_KEY_ISO_Left_Tab:
    return kVK_TAB;
  case GDK_KEY_Delete:
  case GDK_KEY_KP_Delete:
    return kVK_DELETE;
  case GDK_KEY_Insert:
  case GDK_KEY_KP_Insert:
    return kVK_INSERT;
  case GDK_KEY_Left:
  case GDK_KEY_KP_Left:
    return kVK_LEFT;
  case GDK_KEY_Right:
  case GDK_KEY_KP_Right:
    return kVK_RIGHT;
  case GDK_KEY_Up:
  case GDK_KEY_KP_Up:
    return kVK_UP;
  case GDK_KEY_Down:
  case GDK_KEY_KP_Down:
    return kVK_DOWN;
  case GDK_KEY_Home:
  case GDK_KEY_KP_Home:
    return kVK_HOME;
  case GDK_KEY_End:
  case GDK_KEY_KP_End:
    return kVK_END;
  case GDK_KEY_Page_Up:
  case GDK_KEY_KP_Page_Up:
    return kVK_PRIOR;
  case GDK_KEY_Page_Down:
  case GDK_KEY_KP_Page_Down:
    return kVK_NEXT;
  case GDK_KEY_Shift_L:
  case GDK_KEY_Shift_R:
    return kVK_SHIFT;
  case GDK_KEY_Control_L:
  case GDK_KEY_Control_R:
    return kVK_CONTROL;
  default:
    return kVK_NONE;
  }
}

} // namespace

bool KeyPressFromGdk(unsigned keyval, unsigned state, IKeyPress& key)
{
  const bool shift = (state & GDK_SHIFT_MASK) != 0;
  const bool control = (state & GDK_CONTROL_MASK) != 0;
  const bool alt = (state & GDK_MOD1_MASK) != 0;
  // The output is overwritten at once, so it changes even when the result is false.
  key = IKeyPress(nullptr, NamedKey(keyval), shift, control, alt);
  if (key.VK != kVK_NONE)
    return true;
  const char32_t cp = gdk_keyval_to_unicode(keyval);
  // Control codes, DEL and 0x80 to 0x9F carry no printable text; zero means the symbol has no
  // character, as with F1, and surrogates cannot be encoded in UTF-8.
  const bool control_character = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
  if (cp == 0 || control_character || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return false;
  EncodeUTF8(cp, key.utf8);
  key.VK = VirtualKeyOfCharacter(cp);
  return true;
}

IMouseMod MouseModFromGdk(unsigned state, unsigned button)
{
  // A left press arrives without GDK_BUTTON1_MASK, so button == 1 supplies it.
  return IMouseMod((state & GDK_BUTTON1_MASK) != 0 || button == 1, (state & GDK_BUTTON3_MASK) != 0 || button == 3,
                   (state & GDK_SHIFT_MASK) != 0, (state & GDK_CONTROL_MASK) != 0, (state & GDK_MOD1_MASK) != 0);
}

} // namespace iplug
