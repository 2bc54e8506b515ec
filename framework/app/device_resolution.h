// From device settings to a stream the devices can open [GUI thread, no device access]: which
// devices "Default Device" and a stored name mean, and the fallbacks for values that the chosen
// devices do not offer. Preferences uses the same rules for its lists, so what it shows is what
// opens.
//
//   - "Default Device" is the driver's default device of that direction; a stored name that no
//     device of that direction carries also opens the default one (the name itself is kept).
//   - A channel beyond the device's count falls back to its default (1 for in1/out1, 2 for
//     in2/out2), or to 1 when the device has fewer.
//   - The rate must be one that both devices offer; else 44100, else the output device's
//     preferred rate, else 48000, else the highest rate they share.
//   - No pair: no device with inputs, none with outputs, or no rate that both offer.
#pragma once

#include <optional>
#include <vector>

#include "framework/app/app_device_settings.h"
#include "framework/app/audio_backend.h"

namespace iplug {

struct ResolvedAudio {
  AudioStreamRequest request; // everything but the name
  // Where the plug-in's outputs 1 and 2 go, as indices into the stream's output channels.
  unsigned out1Index = 0;
  unsigned out2Index = 1;
  // The settings with every number replaced by what opens; the device names stay as stored.
  AppDeviceSettings effective;
};

std::optional<ResolvedAudio> ResolveAudio(const AppDeviceSettings& settings,
                                          const std::vector<AudioDeviceInfo>& devices);

// The device that a name means among the devices with inputs (outputs): the default one for
// "Default Device" or an unknown name; nullptr when the driver has none of that direction.
const AudioDeviceInfo* FindInputDevice(const std::vector<AudioDeviceInfo>& devices, const std::string& name);
const AudioDeviceInfo* FindOutputDevice(const std::vector<AudioDeviceInfo>& devices, const std::string& name);

// The rates that both devices offer, ascending.
std::vector<unsigned> CommonSampleRates(const AudioDeviceInfo& input, const AudioDeviceInfo& output);

} // namespace iplug
