/*
 * Works out, from stored settings and a device list, the one stream to open. ResolveAudio picks a
 * device per direction, intersects their rates, then fits channels, buffer size and rate; the
 * request is filled from the fitted values, so it agrees with the effective settings. Nothing here
 * keeps state between calls.
 */
#include "framework/app/device_resolution.h"

#include <algorithm>

namespace iplug {

namespace {

// One pass: a device with the stored name is returned at once, otherwise the fallback gathered on
// the way. With A, B (default) and C and an unknown name, A is taken first, B replaces it and C
// does not. The pointer leads into devices, so it is valid only while that vector is unchanged.
template <class HasChannels, class IsDefault>
const AudioDeviceInfo* FindDevice(const std::vector<AudioDeviceInfo>& devices, const std::string& name,
                                  HasChannels hasChannels, IsDefault isDefault)
{
  const AudioDeviceInfo* fallback = nullptr;
  for (const AudioDeviceInfo& device : devices) {
    if (!hasChannels(device))
      continue;
    if (name != kDefaultDeviceName && device.name == name)
      return &device;
    // The first device of that direction stands in when the driver names no default.
    if (!fallback || (isDefault(device) && !isDefault(*fallback)))
      fallback = &device;
  }
  return fallback;
}

// Channels count from 1, so 0 is out of range too. Stored channel 5 with preferred 2 becomes 2 on
// a stereo device and 1 on a mono one.
unsigned FitChannel(unsigned channel, unsigned preferred, unsigned count)
{
  if (channel >= 1 && channel <= count)
    return channel;
  return preferred <= count ? preferred : 1;
}

bool Contains(const std::vector<unsigned>& rates, unsigned rate)
{
  return rate > 0 && std::find(rates.begin(), rates.end(), rate) != rates.end();
}

} // namespace

const AudioDeviceInfo* FindInputDevice(const std::vector<AudioDeviceInfo>& devices, const std::string& name)
{
  return FindDevice(
      devices, name, [](const AudioDeviceInfo& d) { return d.inputChannels > 0; },
      [](const AudioDeviceInfo& d) { return d.isDefaultInput; });
}

const AudioDeviceInfo* FindOutputDevice(const std::vector<AudioDeviceInfo>& devices, const std::string& name)
{
  return FindDevice(
      devices, name, [](const AudioDeviceInfo& d) { return d.outputChannels > 0; },
      [](const AudioDeviceInfo& d) { return d.isDefaultOutput; });
}

std::vector<unsigned> CommonSampleRates(const AudioDeviceInfo& input, const AudioDeviceInfo& output)
{
  std::vector<unsigned> in = input.sampleRates;
  std::vector<unsigned> out = output.sampleRates;
  // set_intersection needs both ranges sorted; it would also keep a rate that both lists repeat,
  // hence the unique below.
  std::sort(in.begin(), in.end());
  std::sort(out.begin(), out.end());
  std::vector<unsigned> common;
  std::set_intersection(in.begin(), in.end(), out.begin(), out.end(), std::back_inserter(common));
  common.erase(std::unique(common.begin(), common.end()), common.end());
  common.erase(std::remove(common.begin(), common.end(), 0u), common.end());
  return common;
}

std::optional<ResolvedAudio> ResolveAudio(const AppDeviceSettings& settings,
                                          const std::vector<AudioDeviceInfo>& devices)
{
  const AudioDeviceInfo* input = FindInputDevice(devices, settings.audioInDev);
  const AudioDeviceInfo* output = FindOutputDevice(devices, settings.audioOutDev);
  if (!input || !output)
    return std::nullopt;
  const std::vector<unsigned> rates = CommonSampleRates(*input, *output);
  if (rates.empty())
    return std::nullopt;

  ResolvedAudio result;
  AppDeviceSettings& s = result.effective;
  s = settings;
  s.in1 = FitChannel(settings.in1, 1, input->inputChannels);
  s.in2 = FitChannel(settings.in2, 2, input->inputChannels);
  s.out1 = FitChannel(settings.out1, 1, output->outputChannels);
  s.out2 = FitChannel(settings.out2, 2, output->outputChannels);
  if (std::find(BufferSizes().begin(), BufferSizes().end(), settings.bufferSize) == BufferSizes().end())
    s.bufferSize = AppDeviceSettings::Defaults().bufferSize;
  // A negative rate would turn into a huge unsigned number; 0 instead is a value that Contains
  // refuses.
  const unsigned wanted = settings.sampleRate > 0 ? static_cast<unsigned>(settings.sampleRate) : 0;
  unsigned rate = rates.back();
  for (const unsigned candidate : {wanted, 44100u, output->preferredSampleRate, 48000u}) {
    if (Contains(rates, candidate)) {
      rate = candidate;
      break;
    }
  }
  s.sampleRate = static_cast<int>(rate);

  // Only the plug-in's one input is opened; the outputs span out1 to out2, and the channels
  // between them stay silent.
  AudioStreamRequest& r = result.request;
  r.driver = settings.driver;
  r.inDevice = input->id;
  r.inFirst = s.in1 - 1;
  r.nInputs = 1;
  r.outDevice = output->id;
  // With out1 = 4 and out2 = 3 the stream starts at channel 2 (0-based) and has 2 channels, and
  // the indices become 1 and 0. On a mono device both are 1: one channel, both indices 0. Fitted
  // channels are at least 1, so the subtractions cannot wrap.
  r.outFirst = std::min(s.out1, s.out2) - 1;
  r.nOutputs = std::max(s.out1, s.out2) - std::min(s.out1, s.out2) + 1;
  r.sampleRate = rate;
  r.bufferFrames = static_cast<unsigned>(s.bufferSize);
  result.out1Index = s.out1 - 1 - r.outFirst;
  result.out2Index = s.out2 - 1 - r.outFirst;
  return result;
}

} // namespace iplug
