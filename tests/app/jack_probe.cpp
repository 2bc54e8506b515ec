#include "tests/app/jack_probe.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <jack/jack.h>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace app_integration {

using kestrane::testing::ChildProcess;
using kestrane::testing::Run;

JackServer::JackServer(unsigned rate, unsigned period)
    : mName("kestrane-test-" + std::to_string(getpid()))
{
  // Two servers that start at the same moment (tests run in parallel) can trip over JACK's
  // shared registry, and the loser exits; it is started again after a pause.
  const std::string log = (std::filesystem::temp_directory_path() / (mName + ".log")).string();
  std::string failure;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::filesystem::remove(log);
    // A client timeout of seconds instead of the default half second: on a loaded machine a
    // test's client that is late once must not be thrown off the graph.
    mServer = std::make_unique<ChildProcess>(std::vector<std::string>{"jackd", "--no-realtime", "-t", "10000", "-n",
                                                                      mName, "-d", "dummy", "-r", std::to_string(rate),
                                                                      "-p", std::to_string(period)},
                                             std::vector<std::string>{}, log);
    const auto ready = Run({"jack_wait", "-s", mName, "-w", "-t", "20"}, std::chrono::seconds(30));
    if (ready.code == 0 && mServer->Running()) {
      std::filesystem::remove(log);
      return;
    }
    mServer->Stop();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    failure = text.str() + ready.out;
    std::fprintf(stderr, "the JACK server %s did not start, trying again: %s\n", mName.c_str(), failure.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + 300 * attempt + getpid() % 100));
  }
  throw std::runtime_error("the JACK server " + mName + " did not start: " + failure);
}

JackServer::~JackServer() { mServer->Stop(); }

JackProbe::JackProbe(const std::string& server, double frequency, double amplitude)
    : mFrequency(frequency)
    , mAmplitude(amplitude)
    , mTimes(kMaxFrames)
{
  mRecorded[0].resize(kMaxFrames);
  mRecorded[1].resize(kMaxFrames);
  const auto options = static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName);
  jack_status_t playerStatus{};
  jack_status_t recorderStatus{};
  mPlayer = jack_client_open("kestrane-probe-play", options, &playerStatus, server.c_str());
  mRecorder = jack_client_open("kestrane-probe-rec", options, &recorderStatus, server.c_str());
  if (!mPlayer || !mRecorder)
    throw std::runtime_error("the test's JACK clients did not open on " + server + " (status " +
                             std::to_string(playerStatus) + ", " + std::to_string(recorderStatus) + ")");
  mRate = jack_get_sample_rate(mPlayer);
  mPeriod = jack_get_buffer_size(mPlayer);
  mOut = jack_port_register(mPlayer, "sine", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  mIn[0] = jack_port_register(mRecorder, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  mIn[1] = jack_port_register(mRecorder, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  mPlayerPort = jack_port_name(mOut);
  mRecorderName = jack_get_client_name(mRecorder);
  jack_set_process_callback(mPlayer, &JackProbe::PlayerProcess, this);
  jack_set_process_callback(mRecorder, &JackProbe::RecorderProcess, this);
  if (jack_activate(mPlayer) != 0 || jack_activate(mRecorder) != 0)
    throw std::runtime_error("the test's JACK clients did not activate");
}

JackProbe::~JackProbe()
{
  for (jack_client_t* client : {mRecorder, mPlayer}) {
    if (client) {
      jack_deactivate(client);
      jack_client_close(client);
    }
  }
}

bool JackProbe::HasPort(const std::string& name) const { return jack_port_by_name(mPlayer, name.c_str()) != nullptr; }

bool JackProbe::Connect(const std::string& from, const std::string& to) const
{
  const int result = jack_connect(mPlayer, from.c_str(), to.c_str());
  return result == 0 || result == EEXIST;
}

bool JackProbe::Disconnect(const std::string& from, const std::string& to) const
{
  return jack_disconnect(mPlayer, from.c_str(), to.c_str()) == 0;
}

std::string JackProbe::RecorderPort(int channel) const { return mRecorderName + ":in_" + std::to_string(channel + 1); }

double JackProbe::Played(uint64_t t) const
{
  if (mNoise.load(std::memory_order_relaxed)) {
    // A 32-bit integer hash of the frame time, scaled to [-amplitude, amplitude].
    uint32_t h = static_cast<uint32_t>(t) * 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    return mAmplitude * (static_cast<double>(h) / 2147483647.5 - 1.0);
  }
  // The phase is taken modulo one period of the sine so that large frame times lose no
  // precision.
  const double period = mRate / mFrequency;
  const double phase = std::fmod(static_cast<double>(t), period) / period;
  return mAmplitude * std::sin(2.0 * M_PI * phase);
}

int JackProbe::PlayerProcess(unsigned nframes, void* self)
{
  auto* probe = static_cast<JackProbe*>(self);
  auto* out = static_cast<float*>(jack_port_get_buffer(probe->mOut, nframes));
  const uint64_t start = jack_last_frame_time(probe->mPlayer);
  for (unsigned i = 0; i < nframes; ++i)
    out[i] = static_cast<float>(probe->Played(start + i));
  return 0;
}

int JackProbe::RecorderProcess(unsigned nframes, void* self)
{
  auto* probe = static_cast<JackProbe*>(self);
  const size_t wanted = probe->mWanted.load();
  size_t frames = probe->mFrames.load();
  if (frames >= wanted)
    return 0;
  const uint64_t start = jack_last_frame_time(probe->mRecorder);
  const auto* in0 = static_cast<const float*>(jack_port_get_buffer(probe->mIn[0], nframes));
  const auto* in1 = static_cast<const float*>(jack_port_get_buffer(probe->mIn[1], nframes));
  for (unsigned i = 0; i < nframes && frames < wanted; ++i, ++frames) {
    probe->mRecorded[0][frames] = in0[i];
    probe->mRecorded[1][frames] = in1[i];
    probe->mTimes[frames] = start + i;
  }
  probe->mFrames.store(frames);
  return 0;
}

bool JackProbe::Record(size_t frames)
{
  // The recorder stops while the count is reset.
  mWanted = 0;
  mFrames = 0;
  mWanted = std::min(frames, kMaxFrames);
  const double seconds = static_cast<double>(frames) / mRate + 10.0;
  return kestrane::testing::WaitUntil([&] { return mFrames.load() >= mWanted.load(); },
                                      std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
}

} // namespace app_integration
