// The standalone host's device settings: the record that Preferences edits and the settings
// file stores, its two sets of defaults, and its [audio] and [midi] sections of "settings.ini"
// [GUI thread].
//
// Keys in the order they are written:
//   [audio] driver indev outdev in1 in2 out1 out2 buffer sr
//   [midi]  indev outdev inchan outchan
// Every value read from the file is outside input. A value that is not a number of the key's
// kind and range falls back to the key's default here ("-1" is no unsigned number, and a rate
// of 0 is no rate); values that the chosen devices do not offer fall back when the devices are
// opened (device_resolution.h). Device and port names are kept whole, however long.
#pragma once

#include <string>
#include <vector>

namespace iplug {

class IniFile;

// The driver types, in the order of the Preferences list and of the "driver" key. The order
// keeps the key's meaning: 0 the desktop's general default, 1 the low-latency professional one.
enum EAudioDriver : unsigned { kDriverPulseAudio = 0, kDriverJack = 1, kDriverAlsa = 2, kNumAudioDrivers = 3 };
const char* AudioDriverName(unsigned driver); // "PulseAudio", "JACK", "ALSA"

// The name that stands for the driver's default device.
inline constexpr const char* kDefaultDeviceName = "Default Device";
// The MIDI port name that means "no port".
inline constexpr const char* kMidiOffName = "off";
// Buffer sizes offered in Preferences, in frames; "buffer" must be one of them.
const std::vector<int>& BufferSizes();
// MIDI channels: 0 = all, 1 to 16.
inline constexpr unsigned kMaxMidiChannel = 16;

struct AppDeviceSettings {
  unsigned driver = kDriverPulseAudio;
  std::string audioInDev = kDefaultDeviceName;
  std::string audioOutDev = kDefaultDeviceName;
  // Device channels, counted from 1. The plug-in's input comes from in1; in2 is kept for a
  // two-input plug-in. Output 1 (L) goes to out1, output 2 (R) to out2.
  unsigned in1 = 1;
  unsigned in2 = 2;
  unsigned out1 = 1;
  unsigned out2 = 2;
  int bufferSize = 512;
  int sampleRate = 44100;
  std::string midiInDev = kMidiOffName;
  std::string midiOutDev = kMidiOffName;
  unsigned midiInChan = 0;
  unsigned midiOutChan = 0;

  bool operator==(const AppDeviceSettings&) const = default;
  // Whether the audio (or MIDI) part differs, so that only those devices are reopened.
  bool SameAudio(const AppDeviceSettings& other) const;
  bool SameMidi(const AppDeviceSettings& other) const;
  // Copies only the audio (or MIDI) part of other.
  void AssignAudio(const AppDeviceSettings& other);
  void AssignMidi(const AppDeviceSettings& other);

  // The defaults without a settings file (also the host's initial records).
  static AppDeviceSettings Defaults() { return {}; }
  // The defaults for keys missing from an existing file.
  static AppDeviceSettings MissingKeyDefaults();
};

// Reads the 13 keys from file; a missing or unusable value takes its missing-key default.
AppDeviceSettings ReadDeviceSettings(const IniFile& file);
// Writes the 13 keys in their order, each replaced in place or added to its section; every
// other line of the file stays.
void WriteDeviceSettings(IniFile& file, const AppDeviceSettings& settings);

} // namespace iplug
