// The notices file of the third-party components and fonts, and how the about box opens it with
// the desktop's default application [GUI thread].
#pragma once

#include "framework/graphics/igraphics.h"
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
