/*
 * Keeps an edited copy of the device settings and turns it into lists that a view can show as they
 * are. Select changes one value of mEdit, then _Refresh fits mEdit to the listed devices and
 * rebuilds the lists. Apply and Ok hand mEdit to the host through _ApplyToHost and read back what
 * the host made of it; Cancel restores the host's mTempState. mDevices must belong to
 * mEdit.driver, so _ListDevices has to run before _Refresh whenever the driver changes.
 */
#include "framework/app/preferences_model.h"

#include <algorithm>

#include "framework/app/device_resolution.h"
#include "framework/app/iplug_app_host.h"

namespace iplug {

namespace {

// "Default Device" first, then the names of the devices of that direction.
std::vector<std::string> DeviceItems(const std::vector<AudioDeviceInfo>& devices, bool inputs)
{
  // This entry keeps the list from ever being empty, so the fallback index 0 used by _Refresh is
  // valid.
  std::vector<std::string> items = {kDefaultDeviceName};
  for (const AudioDeviceInfo& device : devices) {
    if ((inputs ? device.inputChannels : device.outputChannels) > 0)
      items.push_back(device.name);
  }
  return items;
}

// The first match wins, so of two devices with the same name the earlier one is shown. Names fall
// back to item 0, numbers to -1 (nothing selected).
int IndexOf(const std::vector<std::string>& items, const std::string& text, int fallback)
{
  const auto found = std::find(items.begin(), items.end(), text);
  return found == items.end() ? fallback : static_cast<int>(found - items.begin());
}

// Channels count from 1: a count of 2 gives "1" and "2", and 0 gives an empty list, which MakeList
// makes insensitive.
std::vector<std::string> NumberItems(unsigned count)
{
  std::vector<std::string> items;
  for (unsigned i = 1; i <= count; ++i)
    items.push_back(std::to_string(i));
  return items;
}

// An enabled list with the item at index selected (or none, -1, when it is out of range).
PrefList MakeList(std::vector<std::string> items, long index)
{
  PrefList list;
  // Emptiness and size must be read before items is moved from below.
  list.sensitive = !items.empty();
  list.selected = index >= 0 && index < static_cast<long>(items.size()) ? static_cast<int>(index) : -1;
  list.items = std::move(items);
  return list;
}

} // namespace

PreferencesModel::PreferencesModel(IPlugAPPHost& host)
    : mHost(host)
{
  // The values Cancel returns to. Apply does not renew them, so Cancel undoes every Apply of the
  // session.
  mHost.mTempState = mHost.mState;
  mEdit = mHost.mState;
  // The edited driver's devices are listed once, by _ListDevices, which also tells whether it
  // is available.
  for (unsigned driver = 0; driver < kNumAudioDrivers; ++driver) {
    // The other drivers are listed only to learn whether they have a device; the lists themselves
    // are dropped.
    if (driver != mEdit.driver)
      mDriverAvailable[driver] = mHost.IsDriverCompiled(driver) && !mHost.ListAudioDevices(driver).empty();
  }
  // The ports are read once per session, so one plugged in later does not appear until the dialog
  // is opened again.
  mMidiInputs = mHost.MidiInputPorts();
  mMidiOutputs = mHost.MidiOutputPorts();
  _ListDevices();
  _Refresh();
}

void PreferencesModel::_ListDevices()
{
  mDevices = mHost.ListAudioDevices(mEdit.driver);
  // The modulo keeps the index inside the array.
  mDriverAvailable[mEdit.driver % kNumAudioDrivers] = mHost.IsDriverCompiled(mEdit.driver) && !mDevices.empty();
}

void PreferencesModel::_Refresh()
{
  // What would open now: the same fallbacks as the host's, so the lists show what runs.
  if (const auto resolved = ResolveAudio(mEdit, mDevices))
    mEdit = resolved->effective;
  // Either may be null; the rate list is then empty, and so are the channel lists of that
  // direction.
  const AudioDeviceInfo* input = FindInputDevice(mDevices, mEdit.audioInDev);
  const AudioDeviceInfo* output = FindOutputDevice(mDevices, mEdit.audioOutDev);

  std::vector<std::string> drivers;
  for (unsigned driver = 0; driver < kNumAudioDrivers; ++driver)
    drivers.push_back(std::string(AudioDriverName(driver)) + (mDriverAvailable[driver] ? "" : kNotAvailableSuffix));
  mLists[kPrefDriver] = MakeList(std::move(drivers), mEdit.driver);

  std::vector<std::string> inputs = DeviceItems(mDevices, true);
  const int inputIndex = IndexOf(inputs, mEdit.audioInDev, 0);
  mLists[kPrefInputDevice] = MakeList(std::move(inputs), inputIndex);
  std::vector<std::string> outputs = DeviceItems(mDevices, false);
  const int outputIndex = IndexOf(outputs, mEdit.audioOutDev, 0);
  mLists[kPrefOutputDevice] = MakeList(std::move(outputs), outputIndex);

  std::vector<std::string> buffers;
  for (const int size : BufferSizes())
    buffers.push_back(std::to_string(size));
  // The items keep the order of BufferSizes(), which lets Select turn an index straight back into
  // a size.
  mLists[kPrefBufferSize] = MakeList(buffers, IndexOf(buffers, std::to_string(mEdit.bufferSize), -1));

  // mRates runs parallel to the list's items. If one device offers 44100 and 48000 and the other
  // 48000 and 96000, only 48000 is left, at index 0.
  mRates = input && output ? CommonSampleRates(*input, *output) : std::vector<unsigned>{};
  std::vector<std::string> rates;
  for (const unsigned rate : mRates)
    rates.push_back(std::to_string(rate));
  mLists[kPrefSampleRate] = MakeList(rates, IndexOf(rates, std::to_string(mEdit.sampleRate), -1));

  const unsigned nIn = input ? input->inputChannels : 0;
  const unsigned nOut = output ? output->outputChannels : 0;
  // Channels count from 1, items from 0: channel 2 selects item 1. The cast comes before the
  // subtraction so that a 0 becomes -1, no selection, instead of wrapping around.
  mLists[kPrefInput1] = MakeList(NumberItems(nIn), static_cast<long>(mEdit.in1) - 1);
  mLists[kPrefInput2] = MakeList(NumberItems(nIn), static_cast<long>(mEdit.in2) - 1);
  mLists[kPrefOutput1] = MakeList(NumberItems(nOut), static_cast<long>(mEdit.out1) - 1);
  mLists[kPrefOutput2] = MakeList(NumberItems(nOut), static_cast<long>(mEdit.out2) - 1);

  std::vector<std::string> midiIn = {kMidiOffName};
  midiIn.insert(midiIn.end(), mMidiInputs.begin(), mMidiInputs.end());
  const int midiInIndex = IndexOf(midiIn, mEdit.midiInDev, 0);
  mLists[kPrefMidiInput] = MakeList(std::move(midiIn), midiInIndex);
  std::vector<std::string> midiOut = {kMidiOffName};
  midiOut.insert(midiOut.end(), mMidiOutputs.begin(), mMidiOutputs.end());
  const int midiOutIndex = IndexOf(midiOut, mEdit.midiOutDev, 0);
  mLists[kPrefMidiOutput] = MakeList(std::move(midiOut), midiOutIndex);

  // With "all" at index 0 a channel's number is also its index, so channel 5 is item 5 and Select
  // stores the index unchanged.
  std::vector<std::string> channels = {"all"};
  for (unsigned c = 1; c <= kMaxMidiChannel; ++c)
    channels.push_back(std::to_string(c));
  mLists[kPrefMidiInChannel] = MakeList(channels, mEdit.midiInChan);
  mLists[kPrefMidiOutChannel] = MakeList(channels, mEdit.midiOutChan);
}

void PreferencesModel::Select(EPrefField field, int index)
{
  // GTK reports -1 for a combo without an active item; that ends here too.
  if (field < 0 || field >= kNumPrefFields || index < 0 || index >= static_cast<int>(mLists[field].items.size()))
    return;
  // A reference into mLists, valid only until _Refresh replaces the list, so it must be used
  // before then.
  const std::string& item = mLists[field].items[static_cast<size_t>(index)];
  const unsigned number = static_cast<unsigned>(index) + 1;
  switch (field) {
  case kPrefDriver:
    // Picking the current driver again keeps the chosen devices.
    if (static_cast<unsigned>(index) != mEdit.driver) {
      mEdit.driver = static_cast<unsigned>(index);
      mEdit.audioInDev = kDefaultDeviceName;
      mEdit.audioOutDev = kDefaultDeviceName;
      // The new driver's devices must be in place before the _Refresh below resolves the default
      // names against them.
      _ListDevices();
    }
    break;
  case kPrefInputDevice:
    mEdit.audioInDev = item;
    break;
  case kPrefOutputDevice:
    mEdit.audioOutDev = item;
    break;
  case kPrefBufferSize:
    mEdit.bufferSize = BufferSizes()[static_cast<size_t>(index)];
    break;
  case kPrefSampleRate:
    mEdit.sampleRate = static_cast<int>(mRates[static_cast<size_t>(index)]);
    break;
  case kPrefInput1:
    mEdit.in1 = number;
    break;
  case kPrefInput2:
    mEdit.in2 = number;
    break;
  case kPrefOutput1:
    mEdit.out1 = number;
    break;
  case kPrefOutput2:
    mEdit.out2 = number;
    break;
  case kPrefMidiInput:
    mEdit.midiInDev = item;
    break;
  case kPrefMidiOutput:
    mEdit.midiOutDev = item;
    break;
  case kPrefMidiInChannel:
    mEdit.midiInChan = static_cast<unsigned>(index);
    break;
  case kPrefMidiOutChannel:
    mEdit.midiOutChan = static_cast<unsigned>(index);
    break;
  default:
    break;
  }
  _Refresh();
}

bool PreferencesModel::_ApplyToHost()
{
  // Set before anything is opened, so Cancel restores the old devices even when this attempt
  // fails.
  mApplied = true;
  // The host opens what its mState describes, so the edited values must be there first.
  mHost.mState = mEdit;
  bool opened = true;
  // Equal settings are not enough: after a failed open or a lost stream nothing is open, and the
  // same settings are tried again.
  if (!mEdit.SameAudio(mHost.mActiveState) || !mHost.IsAudioOpen())
    opened = mHost.TryToChangeAudio();
  if (!mEdit.SameMidi(mHost.mActiveState))
    mHost.TryToChangeMidi();
  // The host may have replaced numbers the devices do not offer.
  mEdit = mHost.mState;
  return opened;
}

bool PreferencesModel::Apply()
{
  const bool opened = _ApplyToHost();
  // The dialog stays open: its lists again, since the device ids may have moved.
  _ListDevices();
  _Refresh();
  return opened;
}

bool PreferencesModel::Ok()
{
  // Stays true when there is nothing to apply, so closing an unchanged dialog with OK brings no
  // error message.
  bool opened = true;
  const AppDeviceSettings& active = mHost.mActiveState;
  // The dialog closes after this, so its lists are not made again.
  if (mEdit != mHost.mState || !mEdit.SameAudio(active) || !mEdit.SameMidi(active))
    opened = _ApplyToHost();
  // The file is written whether or not the devices opened.
  mHost.SaveStandaloneSettings();
  return opened;
}

void PreferencesModel::Cancel()
{
  // The settings file is not touched here; only the host's values in memory go back.
  mHost.mState = mHost.mTempState;
  // Only an Apply of this session changed the devices; without one, whatever was open (or
  // failed to open) before the dialog stays as it is.
  if (mApplied && !mHost.mState.SameAudio(mHost.mActiveState))
    mHost.TryToChangeAudio();
  if (mApplied && !mHost.mState.SameMidi(mHost.mActiveState))
    mHost.TryToChangeMidi();
  // Taken from the host after reopening, which may have replaced numbers in mState.
  mEdit = mHost.mState;
}

} // namespace iplug
