/*
 * Converts the device settings between a record and the text of an ini file, and compares or
 * copies their audio and MIDI halves separately. Reading starts from a record full of defaults and
 * replaces a field only when its key is present and its value passes the checks, so one bad value
 * never spoils the others. Writing uses the same sections and keys, which must stay matched with
 * the reading side.
 */
#include "framework/app/app_device_settings.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "framework/plugin/ini_file.h"

namespace iplug {

namespace {

constexpr const char* kAudio = "audio";
constexpr const char* kMidi = "midi";

// Channel numbers beyond this are no device's; they only guard the arithmetic.
constexpr unsigned kMaxChannelNumber = 4096;
// The highest rate any driver offers here is 768 kHz.
constexpr long kMaxSampleRate = 768000;

// A whole decimal number in [minimum, maximum], or nothing: no sign other than a leading "-"
// for a negative number, no trailing text, no overflow.
std::optional<long> ParseInteger(const std::string& text, long minimum, long maximum)
{
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, value);
  // last != end refuses trailing text, so "48000 Hz" is no number, and a value too large for long
  // arrives as an error.
  if (text.empty() || error != std::errc() || last != end || value < minimum || value > maximum)
    return std::nullopt;
  return value;
}

// Leaves value as it was when the key is missing or refused, so the caller must set the default
// first. The range is checked before the cast, so with a minimum of 0 or more no negative number
// reaches an unsigned field.
template <class T>
void ReadNumber(const IniFile& file, const char* section, const char* key, T& value, long minimum, long maximum)
{
  if (const auto text = file.Get(section, key)) {
    if (const auto number = ParseInteger(*text, minimum, maximum))
      value = static_cast<T>(*number);
  }
}

// Names are not checked: whatever text is present replaces the default.
void ReadText(const IniFile& file, const char* section, const char* key, std::string& value)
{
  if (const auto text = file.Get(section, key))
    value = *text;
}

} // namespace

const char* AudioDriverName(unsigned driver)
{
  switch (driver) {
  case kDriverPulseAudio:
    return "PulseAudio";
  case kDriverJack:
    return "JACK";
  case kDriverAlsa:
    return "ALSA";
  // An unknown number gives an empty name, never a null pointer.
  default:
    return "";
  }
}

const std::vector<int>& BufferSizes()
{
  // Built on the first call and kept, so the reference stays valid. Keep the sizes ascending:
  // ReadDeviceSettings takes the last one as its upper limit.
  static const std::vector<int> sizes = {32, 64, 96, 128, 192, 256, 512, 1024, 2048, 4096};
  return sizes;
}

// SameAudio and SameMidi together cover every field, so a new field must be added to one of them
// or its change goes unnoticed.
bool AppDeviceSettings::SameAudio(const AppDeviceSettings& o) const
{
  return driver == o.driver && audioInDev == o.audioInDev && audioOutDev == o.audioOutDev && in1 == o.in1 &&
         in2 == o.in2 && out1 == o.out1 && out2 == o.out2 && bufferSize == o.bufferSize && sampleRate == o.sampleRate;
}

bool AppDeviceSettings::SameMidi(const AppDeviceSettings& o) const
{
  return midiInDev == o.midiInDev && midiOutDev == o.midiOutDev && midiInChan == o.midiInChan &&
         midiOutChan == o.midiOutChan;
}

void AppDeviceSettings::AssignAudio(const AppDeviceSettings& o)
{
  // Copies the whole record and then puts the old MIDI part back. A new MIDI field must therefore
  // be added to AssignMidi, or this call would overwrite it.
  const AppDeviceSettings midi = *this;
  *this = o;
  AssignMidi(midi);
}

void AppDeviceSettings::AssignMidi(const AppDeviceSettings& o)
{
  midiInDev = o.midiInDev;
  midiOutDev = o.midiOutDev;
  midiInChan = o.midiInChan;
  midiOutChan = o.midiOutChan;
}

// Differs from Defaults only in the four device and port names.
AppDeviceSettings AppDeviceSettings::MissingKeyDefaults()
{
  AppDeviceSettings settings;
  settings.audioInDev = "Built-in Input";
  settings.audioOutDev = "Built-in Output";
  settings.midiInDev = "no input";
  settings.midiOutDev = "no output";
  return settings;
}

AppDeviceSettings ReadDeviceSettings(const IniFile& file)
{
  AppDeviceSettings s = AppDeviceSettings::MissingKeyDefaults();
  // The list has three drivers, so 0 to 2 pass and 3 keeps the default.
  ReadNumber(file, kAudio, "driver", s.driver, 0, kNumAudioDrivers - 1);
  ReadText(file, kAudio, "indev", s.audioInDev);
  ReadText(file, kAudio, "outdev", s.audioOutDev);
  ReadNumber(file, kAudio, "in1", s.in1, 1, kMaxChannelNumber);
  ReadNumber(file, kAudio, "in2", s.in2, 1, kMaxChannelNumber);
  ReadNumber(file, kAudio, "out1", s.out1, 1, kMaxChannelNumber);
  ReadNumber(file, kAudio, "out2", s.out2, 1, kMaxChannelNumber);
  // Read into a copy first, because a number can be in range and still not be offered: 100 is
  // dropped and the default 512 stays.
  int buffer = s.bufferSize;
  ReadNumber(file, kAudio, "buffer", buffer, 1, BufferSizes().back());
  if (std::find(BufferSizes().begin(), BufferSizes().end(), buffer) != BufferSizes().end())
    s.bufferSize = buffer;
  ReadNumber(file, kAudio, "sr", s.sampleRate, 1, kMaxSampleRate);
  ReadText(file, kMidi, "indev", s.midiInDev);
  ReadText(file, kMidi, "outdev", s.midiOutDev);
  // Unlike the audio channels, 0 is accepted here.
  ReadNumber(file, kMidi, "inchan", s.midiInChan, 0, kMaxMidiChannel);
  ReadNumber(file, kMidi, "outchan", s.midiOutChan, 0, kMaxMidiChannel);
  return s;
}

// Values are written as they stand, without a range check; the checks happen on the next read.
void WriteDeviceSettings(IniFile& file, const AppDeviceSettings& s)
{
  file.Set(kAudio, "driver", std::to_string(s.driver));
  file.Set(kAudio, "indev", s.audioInDev);
  file.Set(kAudio, "outdev", s.audioOutDev);
  file.Set(kAudio, "in1", std::to_string(s.in1));
  file.Set(kAudio, "in2", std::to_string(s.in2));
  file.Set(kAudio, "out1", std::to_string(s.out1));
  file.Set(kAudio, "out2", std::to_string(s.out2));
  file.Set(kAudio, "buffer", std::to_string(s.bufferSize));
  file.Set(kAudio, "sr", std::to_string(s.sampleRate));
  file.Set(kMidi, "indev", s.midiInDev);
  file.Set(kMidi, "outdev", s.midiOutDev);
  file.Set(kMidi, "inchan", std::to_string(s.midiInChan));
  file.Set(kMidi, "outchan", std::to_string(s.midiOutChan));
}

} // namespace iplug
