// The device layer under the standalone host: the audio driver (RtAudio in the program, a fake
// in the tests) and the MIDI ports (RtMidi, or a fake). The host talks to nothing else, so its
// whole logic (settings, fallbacks, Preferences, the audio path) runs without hardware.
//
// Threads: every method is called on the GUI thread. The render callback runs on the driver's
// audio thread between StartStream and StopStream (or CloseStream).
#pragma once

#include <string>
#include <vector>

namespace iplug {

struct AudioDeviceInfo {
  unsigned id = 0; // the driver's index, valid until the devices are listed again
  std::string name;
  unsigned inputChannels = 0;
  unsigned outputChannels = 0;
  std::vector<unsigned> sampleRates; // ascending
  unsigned preferredSampleRate = 0;
  bool isDefaultInput = false;
  bool isDefaultOutput = false;
};

// One duplex stream: 64-bit float samples, non-interleaved, nInputs channels from inFirst of
// the input device and nOutputs channels from outFirst of the output device (0-based).
struct AudioStreamRequest {
  unsigned driver = 0;
  unsigned inDevice = 0;
  unsigned inFirst = 0;
  unsigned nInputs = 1;
  unsigned outDevice = 0;
  unsigned outFirst = 0;
  unsigned nOutputs = 2;
  unsigned sampleRate = 44100;
  unsigned bufferFrames = 512;
  std::string name; // the stream's name (its JACK client name)
};

// [audio thread] input: nInputs channels of nFrames samples back to back; output: nOutputs
// channels the same way, to be filled completely. Must not block, allocate or throw.
using AudioRenderFn = void (*)(void* user, const double* input, double* output, unsigned nFrames);

class IAudioBackend {
public:
  virtual ~IAudioBackend() = default;
  // Whether the driver is built into the device library at all.
  virtual bool IsDriverCompiled(unsigned driver) = 0;
  // The driver's devices as they are now (none when the driver or its server is missing).
  virtual std::vector<AudioDeviceInfo> ListDevices(unsigned driver) = 0;
  // Opens the stream (closing none: the caller closes first). Returns the buffer size the driver
  // chose. Throws std::exception when the devices refuse.
  virtual unsigned OpenStream(const AudioStreamRequest& request, AudioRenderFn render, void* user) = 0;
  virtual void StartStream() = 0;
  // Stops the callbacks; samples already handed to the device still play.
  virtual void StopStream() = 0;
  virtual void CloseStream() = 0;
  virtual bool IsStreamOpen() = 0;
  virtual bool IsStreamRunning() = 0;
};

class IMidiBackend {
public:
  virtual ~IMidiBackend() = default;
  virtual std::vector<std::string> InputPorts() = 0;
  virtual std::vector<std::string> OutputPorts() = 0;
  // Opens the port of that name; false when there is none or it refuses.
  virtual bool OpenInput(const std::string& name) = 0;
  virtual bool OpenOutput(const std::string& name) = 0;
  virtual void CloseInput() = 0;
  virtual void CloseOutput() = 0;
};

} // namespace iplug
