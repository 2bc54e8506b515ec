/*
 * Replaces the plug-in, the audio and MIDI backends and the home folder, so that the app host can
 * be tested without devices. The probe plug-in and both backends write to one shared EventLog, and
 * a test reads the order of events from it. The audio backend calls the render function from its
 * own thread between StartStream and StopStream and records the output. FakeHost owns the backends
 * until Build moves them into the host, and keeps raw pointers through which a test can still
 * reach them.
 */
#include "tests/framework/app/app_fakes.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace app_test {

using namespace iplug;

// The lock is needed because the plug-in and the backends may report from different threads.
void EventLog::Add(std::string event)
{
  std::lock_guard<std::mutex> lock(mMutex);
  mEvents.push_back(std::move(event));
}

std::vector<std::string> EventLog::Events() const
{
  std::lock_guard<std::mutex> lock(mMutex);
  return mEvents;
}

// Finds the first occurrence only, so a repeated event such as "open" always gives its earliest
// position. An absent event gives -1, which compares as earlier than any other: check for presence
// before comparing order.
int EventLog::IndexOf(const std::string& event) const
{
  std::lock_guard<std::mutex> lock(mMutex);
  const auto found = std::find(mEvents.begin(), mEvents.end(), event);
  return found == mEvents.end() ? -1 : static_cast<int>(found - mEvents.begin());
}

namespace {

Config ProbeConfig()
{
  Config config;
  config.nParams = 1;
  // One input and two outputs, matching ProcessBlock, which reads inputs[0] and writes outputs[0]
  // and outputs[1] without checking the count.
  config.channelIOStr = "1-2";
  config.pluginName = "Kestrane";
  config.productName = "Kestrane";
  config.mfrName = "Tollmere";
  config.plugHasUI = true;
  config.plugWidth = 600;
  config.plugHeight = 400;
  return config;
}

} // namespace

ProbePlug::ProbePlug(const InstanceInfo& info, std::shared_ptr<EventLog> log)
    : IPlugAPP(info, ProbeConfig())
    , mLog(std::move(log))
{
  GetParam(0)->InitDouble("Gain", 0.0, -1.0, 1.0, 0.1);
  mLog->Add("constructed");
}

ProbePlug::~ProbePlug() { mLog->Add("destroyed"); }

void ProbePlug::OnIdle()
{
  // fetch_add returns the old value, so only the first tick is logged while the counter goes on
  // counting.
  if (idleTicks.fetch_add(1) == 0)
    mLog->Add("idle");
}

void ProbePlug::OnParamChange(int paramIdx) { mLog->Add("param " + std::to_string(paramIdx)); }

void ProbePlug::OnReset()
{
  mLog->Add("reset rate=" + std::to_string(static_cast<int>(GetSampleRate())) +
            " block=" + std::to_string(GetBlockSize()) + " in=" + std::to_string(NInChansConnected()) +
            " out=" + std::to_string(NOutChansConnected()));
}

// Runs in the audio callback, so it neither locks nor allocates: sizes go into a fixed array, and
// blocks past kMaxBlocks are counted without keeping their size. The two outputs differ in sign
// and scale so that a test can tell them apart.
void ProbePlug::ProcessBlock(sample** inputs, sample** outputs, int nFrames)
{
  const int block = mBlockCount.fetch_add(1, std::memory_order_relaxed);
  if (block < kMaxBlocks)
    mBlockSizes[block] = nFrames;
  for (int i = 0; i < nFrames; ++i) {
    const double x = inputs[0][i];
    outputs[0][i] = 2.0 * x;
    outputs[1][i] = -x;
  }
}

// The count rises before the size is stored, so call this while no block is being processed.
std::vector<int> ProbePlug::BlockSizes() const
{
  const int n = std::min(mBlockCount.load(), kMaxBlocks);
  return std::vector<int>(mBlockSizes, mBlockSizes + n);
}

// The factory writes the plug-in's address through made when it runs, so that pointer variable
// must still exist then. The address does not own the plug-in and dangles once the plug-in is
// destroyed.
IPlugAPPHost::PlugFactory ProbeFactory(std::shared_ptr<EventLog> log, ProbePlug** made)
{
  return [log, made](const InstanceInfo& info) -> std::unique_ptr<IPlugAPP> {
    auto plug = MakePlug<ProbePlug>(info, log);
    if (made)
      *made = plug.get();
    return plug;
  };
}

FakeAudioBackend::FakeAudioBackend(std::shared_ptr<EventLog> log)
    : mLog(std::move(log))
{
}

// Closing also joins the render thread; destroying a std::thread that is still joinable would end
// the program.
FakeAudioBackend::~FakeAudioBackend() { CloseStream(); }

std::vector<AudioDeviceInfo> FakeAudioBackend::ListDevices(unsigned driver)
{
  return driver < 3 && compiled[driver] ? devices[driver] : std::vector<AudioDeviceInfo>{};
}

unsigned FakeAudioBackend::OpenStream(const AudioStreamRequest& request, AudioRenderFn render, void* user)
{
  // Recorded before any refusal, so failed attempts appear in requests too.
  requests.push_back(request);
  if (refuseOpen)
    throw std::runtime_error("the device is busy");
  if (mOpen)
    throw std::logic_error("already open");
  mRequest = request;
  mRender = render;
  mUser = user;
  // A nonzero forcedBufferFrames acts as a device that picks its own buffer size: the caller must
  // use the returned value, not the one it asked for.
  mFrames = forcedBufferFrames ? forcedBufferFrames : request.bufferFrames;
  mOpen = true;
  mLog->Add("open");
  return mFrames;
}

void FakeAudioBackend::StartStream()
{
  // Allocated in full before the thread starts, so the vectors never move while _Run writes and
  // another thread reads.
  mRecorded.assign(mRequest.nOutputs, std::vector<double>(kMaxRecordedFrames, 0.0));
  mRecordedFrames = 0;
  mLog->Add("start");
  // Must be set before the thread starts, or _Run could find it false and return without a single
  // callback.
  mRunning = true;
  mThread = std::thread([this] { _Run(); });
}

void FakeAudioBackend::_Run()
{
  std::vector<double> input(mFrames);
  std::vector<double> output(static_cast<size_t>(mFrames) * mRequest.nOutputs);
  size_t frame = 0;
  while (mRunning.load()) {
    for (unsigned i = 0; i < mFrames; ++i)
      input[i] = Input(frame + i);
    // Whatever the callback leaves unwritten shows as 7.
    std::fill(output.begin(), output.end(), 7.0);
    mRender(mUser, input.data(), output.data(), mFrames);
    const size_t recorded = mRecordedFrames.load();
    // Once the recording is full, n is 0: callbacks continue, but nothing more is kept.
    const size_t n = std::min<size_t>(mFrames, kMaxRecordedFrames - recorded);
    for (unsigned c = 0; c < mRequest.nOutputs; ++c)
      std::copy_n(output.begin() + static_cast<long>(c) * mFrames, n,
                  mRecorded[c].begin() + static_cast<long>(recorded));
    // Published after the copy, so a reader that sees the new count also finds the samples below
    // it.
    mRecordedFrames.store(recorded + n);
    frame += mFrames;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void FakeAudioBackend::StopStream()
{
  if (!mRunning)
    return;
  mRunning = false;
  // No callback runs once the join returns, so whatever user points to may then be destroyed.
  // Never call this from the render callback, since a thread cannot join itself.
  mThread.join();
  mLog->Add("stop");
}

void FakeAudioBackend::CloseStream()
{
  if (!mOpen)
    return;
  // Does nothing if the stream is already stopped, so "stop" is logged once and before "close".
  StopStream();
  mOpen = false;
  mLog->Add("close");
}

std::vector<double> FakeAudioBackend::Recorded(unsigned channel) const
{
  const auto& all = mRecorded.at(channel);
  return std::vector<double>(all.begin(), all.begin() + static_cast<long>(mRecordedFrames.load()));
}

// Gives up after five seconds. Asking for more than kMaxRecordedFrames can only time out, because
// the count stops there.
bool FakeAudioBackend::WaitForFrames(size_t frames) const
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (mRecordedFrames.load() < frames) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A name missing from inputs is refused and leaves the port that was open as it is.
bool FakeMidiBackend::OpenInput(const std::string& name)
{
  if (std::find(inputs.begin(), inputs.end(), name) == inputs.end())
    return false;
  openInput = name;
  mLog->Add("midi in " + name);
  return true;
}

bool FakeMidiBackend::OpenOutput(const std::string& name)
{
  if (std::find(outputs.begin(), outputs.end(), name) == outputs.end())
    return false;
  openOutput = name;
  mLog->Add("midi out " + name);
  return true;
}

void FakeMidiBackend::CloseInput()
{
  // An empty name means closed, so closing twice logs one event.
  if (!openInput.empty())
    mLog->Add("midi in closed");
  openInput.clear();
}

void FakeMidiBackend::CloseOutput()
{
  if (!openOutput.empty())
    mLog->Add("midi out closed");
  openOutput.clear();
}

AudioDeviceInfo Device(unsigned id, std::string name, unsigned in, unsigned out, std::vector<unsigned> rates,
                       bool isDefault)
{
  AudioDeviceInfo device;
  device.id = id;
  device.name = std::move(name);
  device.inputChannels = in;
  device.outputChannels = out;
  device.sampleRates = std::move(rates);
  // The last rate listed is the preferred one: {44100, 48000} gives 48000, and an empty list gives
  // 0.
  device.preferredSampleRate = device.sampleRates.empty() ? 0 : device.sampleRates.back();
  device.isDefaultInput = isDefault && in > 0;
  device.isDefaultOutput = isDefault && out > 0;
  return device;
}

TemporaryHome::TemporaryHome(const char* variable, const std::string& stem)
    : mFolder(stem)
    , mVariable(variable)
{
  // Copied into a string because the setenv below may invalidate the pointer that getenv returned.
  if (const char* previous = std::getenv(variable))
    mPrevious = previous;
  setenv(variable, Path().c_str(), 1);
}

TemporaryHome::~TemporaryHome()
{
  // A variable that was not set before is removed, since an empty value is not the same as none.
  if (mPrevious)
    setenv(mVariable.c_str(), mPrevious->c_str(), 1);
  else
    unsetenv(mVariable.c_str());
}

void ConfigHome::Write(const std::string& text) const
{
  std::filesystem::create_directories(SettingsFile().parent_path());
  // The temporary stream closes at the end of the statement, so the text is in the file when Write
  // returns. Binary mode keeps line endings as given.
  std::ofstream(SettingsFile(), std::ios::binary) << text;
}

std::string ConfigHome::Read() const { return kestrane::testing::ReadFile(SettingsFile()); }

// The backends are built from the member log, as eventLog has been moved from; log must therefore
// be declared before them.
FakeHost::FakeHost(std::shared_ptr<EventLog> eventLog)
    : log(std::move(eventLog))
    , ownedAudio(std::make_unique<FakeAudioBackend>(log))
    , ownedMidi(std::make_unique<FakeMidiBackend>(log))
{
  audio = ownedAudio.get();
  midi = ownedMidi.get();
}

void FakeHost::Build()
{
  // Can be called once: the moves leave both owned pointers null. The factory fills plug when the
  // host creates the plug-in.
  host = IPlugAPPHost::Create(ProbeFactory(log, &plug), std::move(ownedAudio), std::move(ownedMidi));
}

} // namespace app_test
