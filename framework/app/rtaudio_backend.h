// RtAudioBackend: the audio device layer on RtAudio [GUI thread; RtAudio calls the render
// function on its own audio thread].
//
// Driver 0 is RtAudio's PulseAudio API (also what PipeWire desktops serve), 1 its JACK API,
// 2 its ALSA API. One RtAudio object per driver is kept from its first use on, because ALSA
// describes a device that the program's own stream holds only to the object that opened it.
// JACK's default device is "system", the server's own ports, whatever order JACK lists its
// clients in. Errors that RtAudio reports while the stream runs (a JACK server going away, an ALSA xrun)
// go to the standard error stream; RtAudio then stops the stream itself.
#pragma once

#include <memory>

#include "framework/app/app_device_settings.h"
#include "framework/app/audio_backend.h"

class RtAudio;

namespace iplug {

class RtAudioBackend : public IAudioBackend {
public:
  RtAudioBackend();
  ~RtAudioBackend() override;

  bool IsDriverCompiled(unsigned driver) override;
  std::vector<AudioDeviceInfo> ListDevices(unsigned driver) override;
  unsigned OpenStream(const AudioStreamRequest& request, AudioRenderFn render, void* user) override;
  void StartStream() override;
  void StopStream() override;
  void CloseStream() override;
  bool IsStreamOpen() override;
  bool IsStreamRunning() override;

  // What the stream's callback forwards to.
  struct RenderTarget {
    AudioRenderFn render = nullptr;
    void* user = nullptr;
  };

private:
  RtAudio* _Instance(unsigned driver);

  std::unique_ptr<RtAudio> mInstances[kNumAudioDrivers];
  RtAudio* mStream = nullptr; // the object whose stream is open
  RenderTarget mTarget;
};

} // namespace iplug
