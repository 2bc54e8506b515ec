// ViewEvent: one input event of the plug-in's editor window in a host-neutral form, as the view
// hands it to the editor. Coordinates are logical (window pixels divided by the draw scale) from
// the editor's top-left corner; a drag that leaves the window keeps reporting positions outside
// it, negative ones included, until the button is released. [GUI thread]
#pragma once

namespace vst3 {

enum class ViewButton { kNone, kLeft, kMiddle, kRight };

// The keys the editor's text entry and menus use; everything else arrives as text or not at all.
enum class ViewKey { kNone, kEscape, kLeft, kRight, kUp, kDown, kEnter, kBackspace, kDelete };

struct ViewModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  // Mouse buttons held. For a press or a release, the button of the event counts as held.
  bool left = false;
  bool middle = false;
  bool right = false;

  friend bool operator==(const ViewModifiers&, const ViewModifiers&) = default;
};

struct ViewEvent {
  enum class Type { kButtonDown, kButtonUp, kMotion, kWheel, kEnter, kLeave, kKeyDown };

  Type type = Type::kMotion;
  float x = 0.0f;
  float y = 0.0f;
  ViewButton button = ViewButton::kNone; // kButtonDown, kButtonUp
  ViewModifiers mods;
  float wheel = 0.0f;           // kWheel: notches, positive away from the user (scroll up)
  ViewKey key = ViewKey::kNone; // kKeyDown
  char text[8] = {};            // kKeyDown: the typed character in UTF-8, NUL-terminated; empty if none
};

} // namespace vst3
