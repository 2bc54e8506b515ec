// The notices file of the third-party components and fonts, how it is found, and the about
// box's link that opens it with the desktop's default application [GUI thread].
#pragma once

#include "framework/graphics/igraphics.h"
#include "framework/graphics/iurl_control.h"
#include "framework/plugin/wdl_string.h"

inline constexpr const char* kThirdPartyNoticesFileName = "ThirdPartyNotices.txt";

// Finds the notices file; true with its path in path, else false with path empty. The places
// tried, in order, each taken only when the file opens for reading:
//   1. beside the module (the program, or the plug-in library);
//   2. in the "Resources" folder beside the module's folder (the plug-in bundle's
//      Contents/Resources);
//   3. where the graphics object's resource look-up finds it, when that is an absolute path.
// False without a graphics object.
bool FindThirdPartyNoticesPath(iplug::igraphics::IGraphics* g, iplug::WDL_String& path);

// Opens path (UTF-8, 1 to kMaxOpenPathBytes bytes), made absolute, with the desktop's default
// application through the platform service, which returns at once. False without a graphics
// object, for an empty or too long path, or when the platform could not start the opener.
inline constexpr size_t kMaxOpenPathBytes = 4096;
bool OpenPathWithShell(iplug::igraphics::IGraphics* g, const char* path);

// ThirdPartyNoticesControl: the about box's "Third party notices" link. A click opens the
// notices file with the desktop's default application, or, when the file cannot be found or
// opened, says so in a message box ("Could not open ThirdPartyNotices.txt."); neither waits.
class ThirdPartyNoticesControl : public iplug::igraphics::IURLControl {
public:
  ThirdPartyNoticesControl(const iplug::igraphics::IRECT& bounds, const iplug::igraphics::IText& text);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
};
