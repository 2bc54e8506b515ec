// IPlugAPPHost: the standalone program's host. It owns the one plug-in object of the run, the
// audio stream and the MIDI ports, and the device settings with their settings file [GUI
// thread; the plug-in's audio side runs on the driver's thread through AppAudioPath].
//
// Start-up (Init), after Create made the plug-in under the creation lock:
//  1. LoadStandaloneSettings: the settings folder is created with its parents, the [audio] and
//     [midi] keys are read when the file exists, and all 13 are written back.
//  2. The MIDI ports of the settings are opened.
//  3. Every parameter is announced (OnParamReset).
//  4. TryToChangeAudio: the devices are resolved (device_resolution.h) and the stream opened;
//     then, before it starts, the plug-in gets a block size of 64, the stream's rate, one input
//     and two outputs connected, and OnReset; then the stream starts.
// Shutdown (the destructor): the output fades out, the stream stops and closes, the MIDI ports
// close, then the plug-in is destroyed. The editor must be closed before.
//
// The three records: mState is what Preferences edits and the file stores; mTempState holds the
// values from before the current edit (Cancel returns to them); mActiveState those of the
// devices now open.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app/app_audio_path.h"
#include "framework/app/app_device_settings.h"
#include "framework/app/audio_backend.h"
#include "framework/plugin/iplug_app.h"
#include "framework/plugin/iplug_config.h"

namespace iplug {

class IPlugAPPHost {
public:
  // Builds the plug-in; the deliverable passes MakePlug<its class>, which takes the creation
  // lock. The InstanceInfo carries the host.
  using PlugFactory = std::function<std::unique_ptr<IPlugAPP>(const InstanceInfo&)>;

  inline static const char* const kNoDevicePairMessage =
      "No compatible audio input/output device pair was found. Please check Preferences.";

  // The host on the real devices (RtAudio, RtMidi).
  static std::unique_ptr<IPlugAPPHost> Create(const PlugFactory& makePlug);
  // The host on the given device layer (tests).
  static std::unique_ptr<IPlugAPPHost> Create(const PlugFactory& makePlug, std::unique_ptr<IAudioBackend> audio,
                                              std::unique_ptr<IMidiBackend> midi);
  ~IPlugAPPHost();
  IPlugAPPHost(const IPlugAPPHost&) = delete;
  IPlugAPPHost& operator=(const IPlugAPPHost&) = delete;

  // Steps 1 to 4 above. False when no device pair could be opened: the caller shows
  // kNoDevicePairMessage and the program goes on without audio.
  bool Init();

  // Reads the device keys (when the file exists) into mState, then writes all of them back.
  // True even when the folder or the file cannot be written (nothing is reported).
  bool LoadStandaloneSettings();
  // Writes mState's 13 keys into the settings file, keeping every other line. False when the
  // file could not be written.
  bool SaveStandaloneSettings();
  const std::filesystem::path& GetSettingsPath() const { return mSettingsPath; }

  // Closes the stream (fading out) and opens the one mState describes. Numbers that the devices
  // do not offer are replaced in mState by what opened. False when no pair could be opened;
  // audio is then off.
  bool TryToChangeAudio();
  // Closes both MIDI ports and opens those mState names ("off" or an unknown name opens none).
  void TryToChangeMidi();
  // Fades the output out, then stops and closes the stream; nothing when none is open.
  void CloseAudio();

  // The devices and ports, as Preferences lists them. The driver's own stream is not listed
  // among the JACK devices.
  bool IsDriverCompiled(unsigned driver) { return mAudio->IsDriverCompiled(driver); }
  std::vector<AudioDeviceInfo> ListAudioDevices(unsigned driver);
  std::vector<std::string> MidiInputPorts() { return mMidi->InputPorts(); }
  std::vector<std::string> MidiOutputPorts() { return mMidi->OutputPorts(); }

  IPlugAPP* GetPlug() { return mPlug.get(); }
  bool IsAudioOpen() { return mAudio->IsStreamOpen(); }
  bool IsAudioRunning() { return mAudio->IsStreamRunning(); }

  AppDeviceSettings mState = AppDeviceSettings::Defaults();
  AppDeviceSettings mTempState = AppDeviceSettings::Defaults();
  AppDeviceSettings mActiveState = AppDeviceSettings::Defaults();

private:
  IPlugAPPHost(std::unique_ptr<IAudioBackend> audio, std::unique_ptr<IMidiBackend> midi);

  std::unique_ptr<IAudioBackend> mAudio;
  std::unique_ptr<IMidiBackend> mMidi;
  AppAudioPath mAudioPath;
  std::unique_ptr<IPlugAPP> mPlug;
  std::string mStreamName;
  std::filesystem::path mSettingsPath;
  unsigned mStreamBufferFrames = 0;
  unsigned mStreamRate = 0;
};

} // namespace iplug
