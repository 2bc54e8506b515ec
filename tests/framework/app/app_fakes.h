// Fakes for the standalone host's tests: a plug-in that records what the host does to it, an
// audio device layer that runs its callbacks on a thread of its own like a real device and
// records what it plays, MIDI ports, and a private settings folder.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/app/audio_backend.h"
#include "framework/app/iplug_app_host.h"
#include "framework/plugin/creation_lock.h"
#include "framework/plugin/iplug_app.h"
#include "tests/support/temp_folder.h"

namespace app_test {

// What happened, in order, across the plug-in and the fakes of one test.
class EventLog {
public:
  void Add(std::string event);
  std::vector<std::string> Events() const;
  // Index of the first event equal to event, or -1.
  int IndexOf(const std::string& event) const;

private:
  mutable std::mutex mMutex;
  std::vector<std::string> mEvents;
};

// Config "1-2" with one parameter. Output 1 = 2 x input, output 2 = -input, so routing and
// alignment show in the output. Records the sizes of the first kMaxBlocks blocks.
class ProbePlug : public iplug::IPlugAPP {
public:
  static constexpr int kMaxBlocks = 4096;
  ProbePlug(const iplug::InstanceInfo& info, std::shared_ptr<EventLog> log);
  ~ProbePlug() override;

  void OnParamChange(int paramIdx) override;
  void OnReset() override;
  // Logs "idle" at the first tick.
  void OnIdle() override;
  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;

  std::vector<int> BlockSizes() const;
  std::atomic<int> idleTicks{0};

private:
  std::shared_ptr<EventLog> mLog;
  std::atomic<int> mBlockCount{0};
  int mBlockSizes[kMaxBlocks] = {};
};

// A factory for IPlugAPPHost::Create that builds a ProbePlug logging into log; *made points at
// it afterwards.
iplug::IPlugAPPHost::PlugFactory ProbeFactory(std::shared_ptr<EventLog> log, ProbePlug** made = nullptr);

// Devices per driver; a stream runs its callback on a thread of its own, every bufferFrames
// frames, with input sample i (counted over the whole stream) = Input(i), and records every
// output sample per stream channel (up to kMaxRecordedFrames).
class FakeAudioBackend : public iplug::IAudioBackend {
public:
  static constexpr size_t kMaxRecordedFrames = 48000 * 4;
  static double Input(size_t frame) { return 0.25 + 0.5 * static_cast<double>(frame % 97) / 97.0; }

  explicit FakeAudioBackend(std::shared_ptr<EventLog> log);
  ~FakeAudioBackend() override;

  bool IsDriverCompiled(unsigned driver) override { return driver < 3 && compiled[driver]; }
  std::vector<iplug::AudioDeviceInfo> ListDevices(unsigned driver) override;
  unsigned OpenStream(const iplug::AudioStreamRequest& request, iplug::AudioRenderFn render, void* user) override;
  void StartStream() override;
  void StopStream() override;
  void CloseStream() override;
  bool IsStreamOpen() override { return mOpen; }
  bool IsStreamRunning() override { return mRunning; }

  // The recorded output of stream channel c (frames written so far; call with the stream
  // stopped).
  std::vector<double> Recorded(unsigned channel) const;
  size_t RecordedFrames() const { return mRecordedFrames.load(); }
  // Waits until at least frames were played; false after a few seconds.
  bool WaitForFrames(size_t frames) const;

  std::vector<iplug::AudioDeviceInfo> devices[3];
  bool compiled[3] = {true, true, true};
  // The buffer size the driver picks (0 = the requested one).
  unsigned forcedBufferFrames = 0;
  bool refuseOpen = false;
  std::vector<iplug::AudioStreamRequest> requests;

private:
  void _Run();

  std::shared_ptr<EventLog> mLog;
  iplug::AudioRenderFn mRender = nullptr;
  void* mUser = nullptr;
  iplug::AudioStreamRequest mRequest;
  unsigned mFrames = 0;
  bool mOpen = false;
  std::atomic<bool> mRunning{false};
  std::thread mThread;
  std::vector<std::vector<double>> mRecorded;
  std::atomic<size_t> mRecordedFrames{0};
};

class FakeMidiBackend : public iplug::IMidiBackend {
public:
  explicit FakeMidiBackend(std::shared_ptr<EventLog> log)
      : mLog(std::move(log))
  {
  }
  std::vector<std::string> InputPorts() override { return inputs; }
  std::vector<std::string> OutputPorts() override { return outputs; }
  bool OpenInput(const std::string& name) override;
  bool OpenOutput(const std::string& name) override;
  void CloseInput() override;
  void CloseOutput() override;

  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::string openInput;
  std::string openOutput;

private:
  std::shared_ptr<EventLog> mLog;
};

// A device with rates and channels, as a driver describes it.
iplug::AudioDeviceInfo Device(unsigned id, std::string name, unsigned in, unsigned out, std::vector<unsigned> rates,
                              bool isDefault = false);

// Points an environment variable at a private temporary folder for the object's life; the
// variable is put back before the folder goes.
class TemporaryHome {
public:
  TemporaryHome(const char* variable, const std::string& stem);
  ~TemporaryHome();
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;
  const std::filesystem::path& Path() const { return mFolder.Path(); }

private:
  kestrane::testing::TempFolder mFolder;
  std::string mVariable;
  std::optional<std::string> mPrevious;
};

// KESTRANE_CONFIG_HOME, with the settings file below it.
class ConfigHome : public TemporaryHome {
public:
  ConfigHome()
      : TemporaryHome("KESTRANE_CONFIG_HOME", "kestrane-app-test")
  {
  }
  std::filesystem::path SettingsFile() const { return Path() / "Kestrane" / "settings.ini"; }
  void Write(const std::string& text) const;
  std::string Read() const;
};

// XDG_RUNTIME_DIR.
class RuntimeHome : public TemporaryHome {
public:
  RuntimeHome()
      : TemporaryHome("XDG_RUNTIME_DIR", "kestrane-run")
  {
  }
};

// A host on the fakes, with a ProbePlug whose product name is "Kestrane".
struct FakeHost {
  explicit FakeHost(std::shared_ptr<EventLog> log = std::make_shared<EventLog>());
  std::shared_ptr<EventLog> log;
  FakeAudioBackend* audio = nullptr;
  FakeMidiBackend* midi = nullptr;
  ProbePlug* plug = nullptr;
  std::unique_ptr<iplug::IPlugAPPHost> host;
  // Both fakes before the host is built; set them up, then call Build.
  std::unique_ptr<FakeAudioBackend> ownedAudio;
  std::unique_ptr<FakeMidiBackend> ownedMidi;
  void Build();
};

} // namespace app_test
