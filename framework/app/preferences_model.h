// PreferencesModel: what the Preferences dialog shows and does, apart from its toolkit [GUI
// thread]. The GTK dialog (preferences_dialog.h) only mirrors these lists and forwards the
// user's picks and buttons; tests drive the model directly.
//
// A dialog session:
//  1. Construction: the host's current settings become the values before editing
//     (mTempState) and the edited copy; the devices of the edited driver and the MIDI ports are
//     listed.
//  2. Select(field, index): the user picked an item. A new driver lists its devices and goes
//     back to "Default Device"; a new device lists its channels and the rates that both
//     devices offer. Values the new devices do not offer fall back (device_resolution.h). A
//     stored name that no device carries shows as "Default Device" (or "off" for MIDI) but
//     stays stored until the user picks an item of that list.
//  3. Apply: the host takes the edited values and reopens the audio devices and the MIDI ports
//     whose settings differ from those now open.
//  4. Ok: Apply when anything changed, then the settings file is written.
//     Cancel: the values from before editing come back, and the devices that were open before
//     are reopened if Apply changed them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "framework/app/app_device_settings.h"
#include "framework/app/audio_backend.h"

namespace iplug {

class IPlugAPPHost;

// The dialog's lists, in the order of its fields.
enum EPrefField {
  kPrefDriver,
  kPrefInputDevice,
  kPrefOutputDevice,
  kPrefBufferSize,
  kPrefSampleRate,
  kPrefInput1,
  kPrefInput2,
  kPrefOutput1,
  kPrefOutput2,
  kPrefMidiInput,
  kPrefMidiOutput,
  kPrefMidiInChannel,
  kPrefMidiOutChannel,
  kNumPrefFields
};

struct PrefList {
  std::vector<std::string> items;
  int selected = -1; // -1 when the list is empty
  bool sensitive = false;
};

class PreferencesModel {
public:
  // Appended to a driver that is not built in or finds no device.
  inline static const char* const kNotAvailableSuffix = " (not available)";

  explicit PreferencesModel(IPlugAPPHost& host);

  const PrefList& List(EPrefField field) const { return mLists[field]; }
  // index must be an item of the field's list; anything else is ignored.
  void Select(EPrefField field, int index);
  // "Config..." opens a driver's own panel, which none of these drivers has.
  bool ConfigSensitive() const { return false; }
  const AppDeviceSettings& Edited() const { return mEdit; }

  // False when the audio devices did not open (the dialog shows the host's message).
  bool Apply();
  bool Ok();
  void Cancel();

private:
  // Hands the edited values to the host, which reopens what differs; true when the audio opened.
  bool _ApplyToHost();
  void _ListDevices();
  void _Refresh();

  IPlugAPPHost& mHost;
  AppDeviceSettings mEdit;
  std::vector<AudioDeviceInfo> mDevices; // of mEdit.driver
  std::vector<std::string> mMidiInputs;
  std::vector<std::string> mMidiOutputs;
  std::array<bool, kNumAudioDrivers> mDriverAvailable{};
  std::vector<unsigned> mRates; // the items of the rate list
  std::array<PrefList, kNumPrefFields> mLists;
  bool mApplied = false;
};

} // namespace iplug
