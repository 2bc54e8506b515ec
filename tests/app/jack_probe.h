// Test helpers around JACK: a server of the test's own on the dummy driver (no hardware,
// real-time scheduling off), and two clients of the test on it, a player that writes a sine
// into one port and a recorder that takes two ports, each sample stamped with its frame time.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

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

  JackProbe(const std::string& server, double frequency, double amplitude);
  ~JackProbe();

  bool HasPort(const std::string& name) const;
  bool Connect(const std::string& from, const std::string& to) const;
  bool Disconnect(const std::string& from, const std::string& to) const;
  const std::string& PlayerPort() const { return mPlayerPort; }
  std::string RecorderPort(int channel) const;

  // What the player writes at frame time t: the sine, or after PlayNoise a noise that repeats
  // only after 2^32 frames, so that a delay shows whole rather than modulo the sine's period.
  double Played(uint64_t t) const;
  void PlayNoise() { mNoise = true; }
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

  double mFrequency;
  double mAmplitude;
  double mRate = 48000.0;
  unsigned mPeriod = 0;
  jack_client_t* mPlayer = nullptr;
  jack_client_t* mRecorder = nullptr;
  jack_port_t* mOut = nullptr;
  jack_port_t* mIn[2] = {nullptr, nullptr};
  std::string mPlayerPort;
  std::string mRecorderName;
  std::vector<float> mRecorded[2];
  std::vector<uint64_t> mTimes;
  std::atomic<size_t> mFrames{0};
  std::atomic<size_t> mWanted{0};
  std::atomic<bool> mNoise{false};
};

} // namespace app_integration
