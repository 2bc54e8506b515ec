/*
 * Picks the per-user settings folder from the environment, falling back to the password database
 * for the home folder, and builds the settings file path on top of it without touching the disk.
 */
#include "framework/plugin/app_support_path.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace iplug {

namespace {

const char* NonEmptyEnv(const char* name)
{
  const char* value = std::getenv(name);
  // A variable set to "" counts as unset, so the next source is tried.
  return value && *value ? value : nullptr;
}

} // namespace

void AppSupportPath(WDL_String& path)
{
  if (const char* override = NonEmptyEnv("KESTRANE_CONFIG_HOME")) {
    path.Set(override);
    return;
  }
  if (const char* xdg = NonEmptyEnv("XDG_CONFIG_HOME")) {
    path.Set(xdg);
    return;
  }
  std::string home;
  if (const char* env = NonEmptyEnv("HOME"))
    home = env;
  else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
    home = entry->pw_dir;
  path.Set((home + "/.config").c_str());
}

std::filesystem::path SettingsFilePath(const char* productName)
{
  WDL_String folder;
  AppSupportPath(folder);
  return std::filesystem::path(folder.str()) / productName / "settings.ini";
}

} // namespace iplug
