// Where the editor's resources (fonts, bitmaps, SVG icons, the notices file) are found on disk
// [GUI thread, except GetModulePath: any thread].
//
// A resource is a file name ("Background.jpg"). It is looked for, in this order, in
//   1. <module folder>/Resources/      (the standalone program: a folder beside the program)
//   2. <module folder>/../Resources/   (the plug-in: Kestrane.vst3/Contents/Resources beside the
//                                       Contents/x86_64-linux folder that holds the library)
// where the module is the file that holds this code: the plug-in library when we were loaded
// by a host, otherwise the program. Tests name a folder of their own with
// SetResourceFolderOverride, which then is the only place searched.
//
// Bitmaps come in variants for 2x and 3x screens, stored beside the 1x file as "Name@2x.png"
// and "Name@3x.png"; LocateBitmapVariant picks the one for a target scale.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace iplug {
namespace igraphics {

// Full path of the module file (see above); "" when it cannot be found.
std::string GetModulePath();
// The folder of GetModulePath(), with a trailing "/"; "" when unknown.
std::string GetModuleFolder();

// Process-wide. "" returns to the module-relative folders.
void SetResourceFolderOverride(const std::string& folder);
const std::string& GetResourceFolderOverride();

// The folders searched, in order, each with a trailing "/".
std::vector<std::string> GetResourceFolders();

// Full path of the first regular file called name in the resource folders; "" when there is
// none. An absolute name is returned as it is when the file exists.
std::string LocateResource(const std::string& name);

// name with "@<scale>x" inserted before its extension ("Knob.png", 2 -> "Knob@2x.png").
std::string ScaledResourceName(const std::string& name, int scale);

struct BitmapVariant {
  std::string path;
  int scale = 1; // the scale the file was drawn for
};

// The variant of name for a screen of targetScale: targetScale is limited to 1..3 (a 4x screen
// uses the 3x art); a missing variant falls back to the largest one below it, then to 1x, and
// only when none of those exists to a larger one. Nothing when no variant exists at all.
std::optional<BitmapVariant> LocateBitmapVariant(const std::string& name, int targetScale);

} // namespace igraphics
} // namespace iplug
