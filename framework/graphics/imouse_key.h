// IMouseMod and IKeyPress: the buttons, modifiers and keys that come with an event [GUI thread;
// value types].
//
// Key codes are the virtual-key numbers the controls test (Escape is 27, Enter 13); a host
// translates its own key symbols to them. A key that types a character also carries it as
// UTF-8 in utf8.
#pragma once

#include <cstring>

namespace iplug {
namespace igraphics {

struct IMouseMod {
  bool L = false; // left button
  bool R = false; // right button
  bool S = false; // shift
  bool C = false; // control
  bool A = false; // alt

  constexpr IMouseMod() = default;
  constexpr IMouseMod(bool l, bool r = false, bool s = false, bool c = false, bool a = false)
      : L(l)
      , R(r)
      , S(s)
      , C(c)
      , A(a)
  {
  }
  bool operator==(const IMouseMod& rhs) const = default;
};

enum EVirtualKey {
  kVK_NONE = 0,
  kVK_BACK = 0x08,
  kVK_TAB = 0x09,
  kVK_RETURN = 0x0D,
  kVK_SHIFT = 0x10,
  kVK_CONTROL = 0x11,
  kVK_ESCAPE = 0x1B,
  kVK_SPACE = 0x20,
  kVK_PRIOR = 0x21, // page up
  kVK_NEXT = 0x22,  // page down
  kVK_END = 0x23,
  kVK_HOME = 0x24,
  kVK_LEFT = 0x25,
  kVK_UP = 0x26,
  kVK_RIGHT = 0x27,
  kVK_DOWN = 0x28,
  kVK_INSERT = 0x2D,
  kVK_DELETE = 0x2E,
};

// The virtual key a typed character also carries: letters (as the upper-case ASCII code), digits
// and the space bar; kVK_NONE for every other character, which comes as text only.
constexpr int VirtualKeyOfCharacter(char32_t c)
{
  if (c >= 'a' && c <= 'z')
    return static_cast<int>(c - 'a' + 'A');
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ')
    return static_cast<int>(c);
  return kVK_NONE;
}

struct IKeyPress {
  char utf8[5] = {0}; // the typed character, NUL-terminated; empty for keys that type none
  int VK = kVK_NONE;
  bool S = false;
  bool C = false;
  bool A = false;

  IKeyPress() = default;
  // utf8 may be null; at most 4 bytes are kept.
  IKeyPress(const char* character, int vk, bool s = false, bool c = false, bool a = false)
      : VK(vk)
      , S(s)
      , C(c)
      , A(a)
  {
    if (character)
      std::strncpy(utf8, character, sizeof(utf8) - 1);
  }
};

} // namespace igraphics
} // namespace iplug
