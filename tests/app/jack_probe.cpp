/*
 * Gives the tests a JACK server of their own and measures what passes through it. A server is
 * started first; a probe then opens its clients on it by name, and the test wires ports together
 * with Connect. The player computes each sample from its frame time alone, and the recorder stores
 * the frame time beside each sample, so a test can recompute what was played at any moment and
 * find a path's delay. JACK calls the process functions on its own threads, and the atomics carry
 * the counts and the noise switch between them and the test. The RtAudio stream is a separate
 * client to compare against.
 */
#include "tests/app/jack_probe.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <jack/jack.h>
#include <rtaudio/RtAudio.h>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace app_integration {

using kestrane::testing::ChildProcess;
using kestrane::testing::Run;

// Returns once the server answers, or throws std::runtime_error with the last attempt's log after
// five failures. The process id in the name keeps test processes that run at once apart.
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
    // An answer alone is not enough: the child started here must also still be running.
    if (ready.code == 0 && mServer->Running()) {
      std::filesystem::remove(log);
      return;
    }
    // The child is stopped before its log is read and before the next attempt reuses the same
    // name.
    mServer->Stop();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    failure = text.str() + ready.out;
    std::fprintf(stderr, "the JACK server %s did not start, trying again: %s\n", mName.c_str(), failure.c_str());
    // The pause grows by 300 ms an attempt, and the process id adds 0 to 99 ms so that two
    // colliding processes drift apart. Process 4321 waits 221 ms, then 521 ms.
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
  // Full size from the start, so the recorder's callback never has to allocate.
  for (std::vector<float>& channel : mRecorded)
    channel.resize(kMaxFrames);
  // A missing server or a name already taken makes the open fail, instead of starting another
  // server or renaming the client.
  const auto options = static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName);
  jack_status_t status[3] = {};
  mPlayer = jack_client_open("kestrane-probe-play", options, &status[0], server.c_str());
  mRecorder = jack_client_open("kestrane-probe-rec", options, &status[1], server.c_str());
  mThrough = jack_client_open("kestrane-probe-thru", options, &status[2], server.c_str());
  if (!mPlayer || !mRecorder || !mThrough)
    throw std::runtime_error("the test's JACK clients did not open on " + server + " (status " +
                             std::to_string(status[0]) + ", " + std::to_string(status[1]) + ", " +
                             std::to_string(status[2]) + ")");
  mRate = jack_get_sample_rate(mPlayer);
  mPeriod = jack_get_buffer_size(mPlayer);
  mOut = jack_port_register(mPlayer, "sine", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  for (int c = 0; c < kChannels; ++c)
    mIn[c] = jack_port_register(mRecorder, ("in_" + std::to_string(c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                JackPortIsInput, 0);
  mThroughIn = jack_port_register(mThrough, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  mThroughOut = jack_port_register(mThrough, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  mPlayerPort = jack_port_name(mOut);
  mRecorderName = jack_get_client_name(mRecorder);
  mThroughName = jack_get_client_name(mThrough);
  jack_set_process_callback(mPlayer, &JackProbe::PlayerProcess, this);
  jack_set_process_callback(mRecorder, &JackProbe::RecorderProcess, this);
  jack_set_process_callback(mThrough, &JackProbe::ThroughProcess, this);
  // Activation comes last because the callbacks may run from here on, and they use the ports and
  // buffers set up above.
  if (jack_activate(mPlayer) != 0 || jack_activate(mRecorder) != 0 || jack_activate(mThrough) != 0)
    throw std::runtime_error("the test's JACK clients did not activate");
}

JackProbe::~JackProbe()
{
  for (jack_client_t* client : {mThrough, mRecorder, mPlayer}) {
    if (client) {
      // Deactivating first ends the callbacks, which hold a pointer to this object. Clients that
      // are null are skipped.
      jack_deactivate(client);
      jack_client_close(client);
    }
  }
}

bool JackProbe::HasPort(const std::string& name) const { return jack_port_by_name(mPlayer, name.c_str()) != nullptr; }

bool JackProbe::Connect(const std::string& from, const std::string& to) const
{
  const int result = jack_connect(mPlayer, from.c_str(), to.c_str());
  // EEXIST means the two ports are already connected, which is what the caller wants.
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
    // Each step of the hash can be undone modulo 2^32, so different 32-bit times give different
    // values.
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    // A hash of 0 gives -amplitude and 4294967295 gives +amplitude.
    return mAmplitude * (static_cast<double>(h) / 2147483647.5 - 1.0);
  }
  // The phase is taken modulo one period of the sine so that large frame times lose no
  // precision.
  const double period = mRate / mFrequency;
  // At 48000 Hz and 1000 Hz a period is 48 frames, so frame 60 leaves 12, phase 0.25, the sine's
  // peak.
  const double phase = std::fmod(static_cast<double>(t), period) / period;
  return mAmplitude * std::sin(2.0 * M_PI * phase);
}

int JackProbe::PlayerProcess(unsigned nframes, void* self)
{
  auto* probe = static_cast<JackProbe*>(self);
  auto* out = static_cast<float*>(jack_port_get_buffer(probe->mOut, nframes));
  // The time of the current cycle's first frame. The recorder reads the same clock, so a direct
  // connection shows a lag of 0.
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
  const float* in[kChannels];
  for (int c = 0; c < kChannels; ++c)
    in[c] = static_cast<const float*>(jack_port_get_buffer(probe->mIn[c], nframes));
  // Stops in the middle of a cycle when the count is reached: 24000 frames at a period of 256 take
  // 93 whole cycles and 192 frames of the next.
  for (unsigned i = 0; i < nframes && frames < wanted; ++i, ++frames) {
    for (int c = 0; c < kChannels; ++c)
      probe->mRecorded[c][frames] = in[c][i];
    probe->mTimes[frames] = start + i;
  }
  // Published after the samples and times are written, so a thread that sees the new count can
  // read everything below it.
  probe->mFrames.store(frames);
  return 0;
}

int JackProbe::ThroughProcess(unsigned nframes, void* self)
{
  auto* probe = static_cast<JackProbe*>(self);
  std::memcpy(jack_port_get_buffer(probe->mThroughOut, nframes), jack_port_get_buffer(probe->mThroughIn, nframes),
              nframes * sizeof(float));
  return 0;
}

bool JackProbe::Record(size_t frames)
{
  // The recorder stops while the count is reset.
  mWanted = 0;
  mFrames = 0;
  // Set last, since raising it starts the recorder; the cap keeps the callback inside its buffers.
  mWanted = std::min(frames, kMaxFrames);
  // The recording's own length plus ten seconds of margin: 24000 frames at 48000 Hz may take 10.5
  // s.
  const double seconds = static_cast<double>(frames) / mRate + 10.0;
  return kestrane::testing::WaitUntil([&] { return mFrames.load() >= mWanted.load(); },
                                      std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
}

namespace {

// The stream has one channel of 64-bit samples, so nFrames doubles are the whole buffer. Returning
// 0 keeps the stream running.
int CopyInputToOutput(void* output, void* input, unsigned nFrames, double, RtAudioStreamStatus, void*)
{
  std::memcpy(output, input, nFrames * sizeof(double));
  return 0;
}

} // namespace

// No server name is passed to RtAudio, so JACK_DEFAULT_SERVER must be set before this runs. Throws
// std::runtime_error when the "system" device is not listed.
RtAudioThrough::RtAudioThrough(const std::string& name, unsigned rate, unsigned period)
    : mName(name)
    , mAudio(std::make_unique<RtAudio>(RtAudio::UNIX_JACK))
{
  unsigned device = 0;
  bool found = false;
  for (unsigned id = 0; id < mAudio->getDeviceCount() && !found; ++id) {
    if (mAudio->getDeviceInfo(id).name == "system") {
      device = id;
      found = true;
    }
  }
  if (!found)
    throw std::runtime_error("RtAudio lists no JACK device \"system\"");
  RtAudio::StreamParameters output;
  output.deviceId = device;
  output.nChannels = 1;
  RtAudio::StreamParameters input = output;
  RtAudio::StreamOptions options;
  options.flags = RTAUDIO_NONINTERLEAVED;
  options.streamName = name;
  // RtAudio takes the buffer size by pointer and may change it, hence a local copy.
  unsigned frames = period;
  mAudio->openStream(&output, &input, RTAUDIO_FLOAT64, rate, &frames, &CopyInputToOutput, nullptr, &options);
  mAudio->startStream();
}

RtAudioThrough::~RtAudioThrough()
{
  // A running stream is stopped before it is closed, so the callback has ended by then.
  if (mAudio->isStreamOpen()) {
    if (mAudio->isStreamRunning())
      mAudio->stopStream();
    mAudio->closeStream();
  }
}

} // namespace app_integration
