// The engine's keys in the per-user settings file: whether the donation dialog was dismissed
// for good, and for which version [GUI thread].
//
// The file is "Kestrane/settings.ini" in the per-user settings folder (AppSupportPath). The
// standalone host keeps its [audio] and [midi] sections in the same file; the engine's reader
// and writer leave every line they do not own as it is. There is no lock: in one process only
// the GUI thread touches the file, and between processes the last writer wins. The file is read
// and written through the editor the standalone host uses too (iplug::IniFile), which writes a
// temporary file and renames it over the old one, so a crash never leaves a truncated file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

inline constexpr const char* kDonationDontShowAgainKey = "donation_modal_dont_show_again";
inline constexpr const char* kDonationVersionKey = "donation_modal_version";

// <settings folder>/Kestrane/settings.ini.
std::filesystem::path GetSettingsFilePath();

// True unless the file holds donation_modal_dont_show_again=1 and donation_modal_version equal
// to the current version (the last line of each key counts). A missing or unreadable file: true.
bool ShouldShowDonationModal();

// Records the dismissal for the current version, keeping every other line. Creates the folder;
// a folder or file that cannot be written is left as it was, silently. Returns true when the
// file was written.
bool SaveDonationModalDismissed();

// Replaces the first line whose trimmed text before its first "=" equals key with "key=value",
// or appends that line.
void SetSettingsLine(std::vector<std::string>& lines, const std::string& key, const std::string& value);

// Index of the first (last) character not in " \t\r\n"; npos when there is none.
size_t FirstNonBlank(const std::string& text);
size_t LastNonBlank(const std::string& text);
