#include "framework/app/rtaudio_backend.h"

#include <algorithm>
#include <cstdio>
#include <rtaudio/RtAudio.h>
#include <stdexcept>
#include <utility>

namespace iplug {

namespace {

RtAudio::Api ApiOf(unsigned driver)
{
  switch (driver) {
  case kDriverPulseAudio:
    return RtAudio::LINUX_PULSE;
  case kDriverJack:
    return RtAudio::UNIX_JACK;
  case kDriverAlsa:
    return RtAudio::LINUX_ALSA;
  default:
    return RtAudio::RTAUDIO_DUMMY;
  }
}

constexpr const char* kJackSystemDevice = "system";

// RtAudio calls this for warnings and for errors on its own threads, where nothing may throw.
void ReportError(RtAudioError::Type type, const std::string& text)
{
  if (type != RtAudioError::DEBUG_WARNING)
    std::fprintf(stderr, "audio: %s\n", text.c_str());
}

// [audio thread] The render function writes every output sample; nothing escapes into RtAudio.
int Callback(void* output, void* input, unsigned nFrames, double, RtAudioStreamStatus, void* userData) noexcept
{
  const auto* target = static_cast<const RtAudioBackend::RenderTarget*>(userData);
  target->render(target->user, static_cast<const double*>(input), static_cast<double*>(output), nFrames);
  return 0;
}

} // namespace

RtAudioBackend::RtAudioBackend() = default;

RtAudioBackend::~RtAudioBackend() { CloseStream(); }

RtAudio* RtAudioBackend::_Instance(unsigned driver)
{
  if (driver >= kNumAudioDrivers || !IsDriverCompiled(driver))
    return nullptr;
  if (!mInstances[driver]) {
    try {
      mInstances[driver] = std::make_unique<RtAudio>(ApiOf(driver));
      mInstances[driver]->showWarnings(false);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "audio: %s is not usable: %s\n", AudioDriverName(driver), e.what());
      return nullptr;
    }
  }
  return mInstances[driver].get();
}

bool RtAudioBackend::IsDriverCompiled(unsigned driver)
{
  std::vector<RtAudio::Api> apis;
  RtAudio::getCompiledApi(apis);
  for (const RtAudio::Api api : apis) {
    if (driver < kNumAudioDrivers && api == ApiOf(driver))
      return true;
  }
  return false;
}

std::vector<AudioDeviceInfo> RtAudioBackend::ListDevices(unsigned driver)
{
  std::vector<AudioDeviceInfo> devices;
  RtAudio* audio = _Instance(driver);
  if (!audio)
    return devices;
  try {
    const unsigned count = audio->getDeviceCount();
    for (unsigned id = 0; id < count; ++id) {
      const RtAudio::DeviceInfo info = audio->getDeviceInfo(id);
      if (!info.probed)
        continue;
      AudioDeviceInfo device;
      device.id = id;
      device.name = info.name;
      device.inputChannels = info.inputChannels;
      device.outputChannels = info.outputChannels;
      device.sampleRates = info.sampleRates;
      device.preferredSampleRate = info.preferredSampleRate;
      device.isDefaultInput = info.isDefaultInput;
      device.isDefaultOutput = info.isDefaultOutput;
      devices.push_back(std::move(device));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "audio: the %s devices could not be listed: %s\n", AudioDriverName(driver), e.what());
  }
  // RtAudio takes the first client of JACK's port list as the default, and that order puts any
  // program's ports first as readily as the hardware's. The default is the server's own ports.
  const auto system = std::find_if(devices.begin(), devices.end(),
                                   [](const AudioDeviceInfo& d) { return d.name == kJackSystemDevice; });
  if (driver == kDriverJack && system != devices.end()) {
    for (AudioDeviceInfo& device : devices)
      device.isDefaultInput = device.isDefaultOutput = false;
    system->isDefaultInput = system->inputChannels > 0;
    system->isDefaultOutput = system->outputChannels > 0;
  }
  return devices;
}

unsigned RtAudioBackend::OpenStream(const AudioStreamRequest& request, AudioRenderFn render, void* user)
{
  RtAudio* audio = _Instance(request.driver);
  if (!audio)
    throw std::runtime_error(std::string(AudioDriverName(request.driver)) + " is not available");
  if (mStream)
    throw std::logic_error("a stream is already open");
  RtAudio::StreamParameters output;
  output.deviceId = request.outDevice;
  output.nChannels = request.nOutputs;
  output.firstChannel = request.outFirst;
  RtAudio::StreamParameters input;
  input.deviceId = request.inDevice;
  input.nChannels = request.nInputs;
  input.firstChannel = request.inFirst;
  RtAudio::StreamOptions options;
  options.flags = RTAUDIO_NONINTERLEAVED;
  options.streamName = request.name;
  unsigned frames = request.bufferFrames;
  mTarget = {render, user};
  audio->openStream(&output, &input, RTAUDIO_FLOAT64, request.sampleRate, &frames, &Callback, &mTarget, &options,
                    &ReportError);
  // With an error function, some refusals are reported to it instead of thrown.
  if (!audio->isStreamOpen())
    throw std::runtime_error("the devices refused the stream");
  mStream = audio;
  return frames;
}

void RtAudioBackend::StartStream()
{
  if (mStream && mStream->isStreamOpen() && !mStream->isStreamRunning())
    mStream->startStream();
}

// RtAudio closes a stream by itself when its server goes away; stopping or closing it again
// would reach freed state, so both check first.
void RtAudioBackend::StopStream()
{
  if (mStream && mStream->isStreamOpen() && mStream->isStreamRunning())
    mStream->stopStream();
}

void RtAudioBackend::CloseStream()
{
  // Forgotten first, so a stream that fails to close is never closed twice.
  RtAudio* stream = std::exchange(mStream, nullptr);
  if (stream && stream->isStreamOpen()) {
    if (stream->isStreamRunning())
      stream->stopStream();
    stream->closeStream();
  }
}

bool RtAudioBackend::IsStreamOpen() { return mStream && mStream->isStreamOpen(); }

bool RtAudioBackend::IsStreamRunning() { return mStream && mStream->isStreamRunning(); }

} // namespace iplug
