// Test helpers around JACK: a server of the test's own on the dummy driver (no hardware,
// real-time scheduling off); three clients of the test on it, a player that writes a sine (or
// a noise) into one port, a recorder that takes four ports, each sample stamped with its frame
// time, and a bare pass-through that copies its input to its output in the same cycle; and a
// pass-through on RtAudio's JACK stream, for latency comparisons.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;
class RtAudio;

namespace app_integration {

class JackServer {
public:
  // jackd --no-realtime -t 10000 -n <unique name> -d dummy -r rate -p period, waited for with
  // jack_wait.
  JackServer(unsigned rate, unsigned period);
  ~JackServer();
  const std::string& Name() const { return mName; }

private:
  std::string mName;
  std::unique_ptr<kestrane::testing::ChildProcess> mServer;
};

class JackProbe {
public:
  static constexpr size_t kMaxFrames = 48000 * 4;
  static constexpr int kChannels = 4;

  JackProbe(const std::string& server, double frequency, double amplitude);
  ~JackProbe();

  bool HasPort(const std::string& name) const;
  bool Connect(const std::string& from, const std::string& to) const;
  bool Disconnect(const std::string& from, const std::string& to) const;
  const std::string& PlayerPort() const { return mPlayerPort; }
  std::string RecorderPort(int channel) const;
  // The bare pass-through's ports.
  std::string ThroughInPort() const { return mThroughName + ":in"; }
  std::string ThroughOutPort() const { return mThroughName + ":out"; }

  // What the player writes at frame time t: the sine, or after PlayNoise a noise that repeats
  // only after 2^32 frames, so that a delay shows whole rather than modulo the sine's period.
  double Played(uint64_t t) const;
  void PlayNoise() { mNoise = true; }
  void PlaySine() { mNoise = false; }
  double SampleRate() const { return mRate; }
  unsigned Period() const { return mPeriod; }

  // Records frames frames from the next cycle on; false when they did not arrive in time.
  bool Record(size_t frames);
  size_t RecordedFrames() const { return mFrames.load(); }
  float Recorded(int channel, size_t i) const { return mRecorded[channel][i]; }
  // Frame time of recorded sample i (times of consecutive cycles, an xrun may leave gaps).
  uint64_t RecordedTime(size_t i) const { return mTimes[i]; }

private:
  static int PlayerProcess(unsigned nframes, void* self);
  static int RecorderProcess(unsigned nframes, void* self);
  static int ThroughProcess(unsigned nframes, void* self);

  double mFrequency;
  double mAmplitude;
  double mRate = 48000.0;
  unsigned mPeriod = 0;
  jack_client_t* mPlayer = nullptr;
  jack_client_t* mRecorder = nullptr;
  jack_client_t* mThrough = nullptr;
  jack_port_t* mOut = nullptr;
  jack_port_t* mIn[kChannels] = {};
  jack_port_t* mThroughIn = nullptr;
  jack_port_t* mThroughOut = nullptr;
  std::string mPlayerPort;
  std::string mRecorderName;
  std::string mThroughName;
  std::vector<float> mRecorded[kChannels];
  std::vector<uint64_t> mTimes;
  std::atomic<size_t> mFrames{0};
  std::atomic<size_t> mWanted{0};
  std::atomic<bool> mNoise{false};
};

// A stream of RtAudio's JACK back end named name on the default server (JACK_DEFAULT_SERVER),
// one channel in and out of the server's own device, whose callback copies its input to its
// output: ports "<name>:inport 0" and "<name>:outport 0".
class RtAudioThrough {
public:
  RtAudioThrough(const std::string& name, unsigned rate, unsigned period);
  ~RtAudioThrough();
  std::string InPort() const { return mName + ":inport 0"; }
  std::string OutPort() const { return mName + ":outport 0"; }

private:
  std::string mName;
  std::unique_ptr<RtAudio> mAudio;
};

} // namespace app_integration
