// The per-user folder where programs keep their settings [any thread].
#pragma once

#include <filesystem>

#include "framework/plugin/wdl_string.h"

namespace iplug {

// KESTRANE_CONFIG_HOME when set and not empty (tests point it at a temporary folder), else
// XDG_CONFIG_HOME, else $HOME/.config. UTF-8, without a trailing separator. The folder may not
// exist yet.
void AppSupportPath(WDL_String& path);

// <AppSupportPath>/<productName>/settings.ini: the one settings file that the engine and the
// standalone host share. Neither the folder nor the file need exist.
std::filesystem::path SettingsFilePath(const char* productName);

} // namespace iplug
