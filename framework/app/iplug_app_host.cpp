/*
 * Runs a plug-in as a standalone program: it creates the plug-in, restores the device settings and
 * connects it to the audio and MIDI backends. Settings go from the file into mState, are resolved
 * against the devices present, and become a stream request; mActiveState takes them over once the
 * devices have been set up. Create must come before Init, since nearly all the work here goes
 * through mPlug.
 */
#include "framework/app/iplug_app_host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "framework/app/device_resolution.h"
#include "framework/app/rtaudio_backend.h"
#include "framework/app/rtmidi_backend.h"
#include "framework/plugin/app_support_path.h"
#include "framework/plugin/ini_file.h"

namespace iplug {

std::unique_ptr<IPlugAPPHost> IPlugAPPHost::Create(const PlugFactory& makePlug)
{
  return Create(makePlug, std::make_unique<RtAudioBackend>(), std::make_unique<RtMidiBackend>());
}

std::unique_ptr<IPlugAPPHost> IPlugAPPHost::Create(const PlugFactory& makePlug, std::unique_ptr<IAudioBackend> audio,
                                                   std::unique_ptr<IMidiBackend> midi)
{
  std::unique_ptr<IPlugAPPHost> host(new IPlugAPPHost(std::move(audio), std::move(midi)));
  // The factory receives the host's pointer while mPlug is still null, so a call back into the
  // host from the plug-in's constructor must not rely on mPlug.
  host->mPlug = makePlug(InstanceInfo{host.get()});
  if (!host->mPlug)
    throw std::runtime_error("the plug-in could not be created");
  host->mPlug->SetGUIThread(std::this_thread::get_id());
  host->mStreamName = host->mPlug->GetProductName();
  return host;
}

IPlugAPPHost::IPlugAPPHost(std::unique_ptr<IAudioBackend> audio, std::unique_ptr<IMidiBackend> midi)
    : mAudio(std::move(audio))
    , mMidi(std::move(midi))
{
}

IPlugAPPHost::~IPlugAPPHost()
{
  // The stream goes first because its callback renders through mAudioPath, which was given the
  // plug-in's pointer; the plug-in may be destroyed only after that.
  CloseAudio();
  mMidi->CloseInput();
  mMidi->CloseOutput();
  mPlug.reset();
}

bool IPlugAPPHost::Init()
{
  // Settings come first because both TryToChange calls read mState. The result reports audio
  // alone.
  LoadStandaloneSettings();
  TryToChangeMidi();
  mPlug->OnParamReset(kReset);
  return TryToChangeAudio();
}

bool IPlugAPPHost::LoadStandaloneSettings()
{
  mSettingsPath = SettingsFilePath(mPlug->GetProductName());
  std::error_code error;
  // The error_code overloads keep a file system failure from throwing. With a new folder or a file
  // that does not load, mState keeps the values it already had.
  const bool folderExisted = std::filesystem::is_directory(mSettingsPath.parent_path(), error);
  if (!folderExisted)
    std::filesystem::create_directories(mSettingsPath.parent_path(), error);
  else if (IniFile file; file.Load(mSettingsPath))
    mState = ReadDeviceSettings(file);
  mTempState = mState;
  SaveStandaloneSettings();
  return true;
}

bool IPlugAPPHost::SaveStandaloneSettings()
{
  if (mSettingsPath.empty())
    mSettingsPath = SettingsFilePath(mPlug->GetProductName());
  // Read again right before writing, so lines another program wrote meanwhile (the plug-in's
  // donation keys) survive. A file that exists but cannot be read is not replaced: its other
  // lines would be lost.
  IniFile file;
  std::error_code error;
  // A missing file is fine: the empty IniFile is filled and written as a new one.
  if (!file.Load(mSettingsPath) && std::filesystem::exists(mSettingsPath, error)) {
    std::fprintf(stderr, "%s: %s cannot be read; the device settings are not saved\n", mStreamName.c_str(),
                 mSettingsPath.c_str());
    return false;
  }
  WriteDeviceSettings(file, mState);
  return file.Save(mSettingsPath);
}

std::vector<AudioDeviceInfo> IPlugAPPHost::ListAudioDevices(unsigned driver)
{
  std::vector<AudioDeviceInfo> devices = mAudio->ListDevices(driver);
  // While the stream is open, JACK lists the program's own client as a device; a stream from
  // and to itself would only feed back.
  if (driver == kDriverJack) {
    devices.erase(
        std::remove_if(devices.begin(), devices.end(), [&](const AudioDeviceInfo& d) { return d.name == mStreamName; }),
        devices.end());
  }
  return devices;
}

bool IPlugAPPHost::TryToChangeAudio()
{
  // The old stream is closed before anything is tried, so every false return leaves no stream
  // running, not the former one.
  CloseAudio();
  const std::vector<AudioDeviceInfo> devices = ListAudioDevices(mState.driver);
  const std::optional<ResolvedAudio> resolved = ResolveAudio(mState, devices);
  if (!resolved)
    return false;
  // From here mState holds the resolved settings, even if opening the stream then fails.
  mState = resolved->effective;
  AudioStreamRequest request = resolved->request;
  request.name = mStreamName;
  try {
    // The backend returns the buffer size in frames, which CloseAudio later uses to work out how
    // long to wait.
    mStreamBufferFrames = mAudio->OpenStream(request, &AppAudioPath::RenderCallback, &mAudioPath);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: the audio devices did not open: %s\n", mStreamName.c_str(), e.what());
    mStreamBufferFrames = 0;
    return false;
  }
  mStreamRate = request.sampleRate;
  const auto deviceName = [&](unsigned id) {
    for (const AudioDeviceInfo& device : devices)
      if (device.id == id)
        return device.name;
    return std::string();
  };
  std::fprintf(stderr, "%s: %s from \"%s\" channel %u to \"%s\" channels %u and %u, %u Hz, %u frames\n",
               mStreamName.c_str(), AudioDriverName(request.driver), deviceName(request.inDevice).c_str(), mState.in1,
               deviceName(request.outDevice).c_str(), mState.out1, mState.out2, request.sampleRate,
               mStreamBufferFrames);

  // The plug-in is set up completely before the first callback can reach it.
  mPlug->SetBlockSize(AppAudioPath::kBlockFrames);
  mPlug->SetSampleRate(static_cast<double>(request.sampleRate));
  // Everything is disconnected first, then one input and two outputs are connected. A plug-in with
  // two inputs thus gets channel 0 connected and channel 1 not.
  mPlug->SetChannelConnections(kInput, 0, mPlug->MaxNChannels(kInput), false);
  mPlug->SetChannelConnections(kOutput, 0, mPlug->MaxNChannels(kOutput), false);
  mPlug->SetChannelConnections(kInput, 0, 1, true);
  mPlug->SetChannelConnections(kOutput, 0, 2, true);
  // OnReset follows the rate, block size and connections so that the plug-in can prepare with the
  // final values.
  mPlug->OnReset();
  mAudioPath.Prepare(mPlug.get(), request.nOutputs, resolved->out1Index, resolved->out2Index,
                     static_cast<double>(request.sampleRate));
  try {
    mAudio->StartStream();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: the audio stream did not start: %s\n", mStreamName.c_str(), e.what());
    // The stream is open but not running here, so this closes it without the fade.
    CloseAudio();
    return false;
  }
  mActiveState.AssignAudio(mState);
  return true;
}

void IPlugAPPHost::CloseAudio()
{
  try {
    if (!mAudio->IsStreamOpen())
      return;
    if (mAudio->IsStreamRunning()) {
      // Long enough for the callbacks of two buffers after the ramp, however large the buffer.
      const double rate = mStreamRate > 0 ? mStreamRate : 44100.0;
      // With 512 frames at 44100 Hz, two buffers last about 23 ms, so the limit is the fade time
      // plus about 123 ms.
      const double seconds = AppAudioPath::kFadeSeconds + 2.0 * mStreamBufferFrames / rate + 0.1;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
      mAudioPath.BeginFadeOut();
      // The fade advances only while callbacks arrive; the deadline ends the wait if the device
      // has stopped calling. The calling thread is blocked meanwhile.
      while (!mAudioPath.FadeOutDone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      mAudio->StopStream();
    }
    mAudio->CloseStream();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: the audio stream did not close cleanly: %s\n", mStreamName.c_str(), e.what());
  }
  mStreamBufferFrames = 0;
}

void IPlugAPPHost::TryToChangeMidi()
{
  // Both ports are closed before either is opened again, and a port set to kMidiOffName simply
  // stays closed.
  mMidi->CloseInput();
  mMidi->CloseOutput();
  if (mState.midiInDev != kMidiOffName)
    mMidi->OpenInput(mState.midiInDev);
  if (mState.midiOutDev != kMidiOffName)
    mMidi->OpenOutput(mState.midiOutDev);
  mActiveState.AssignMidi(mState);
}

} // namespace iplug
