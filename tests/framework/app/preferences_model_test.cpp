// The Preferences dialog's logic on the fake device layer: lists per driver and device, the
// rates both devices offer, unavailable drivers, names kept until picked, and what Apply, OK
// and Cancel reopen and write.
#include "framework/app/preferences_model.h"

#include <gtest/gtest.h>

#include "framework/app/iplug_app_host.h"
#include "tests/framework/app/app_fakes.h"

using namespace iplug;
using namespace app_test;

namespace {

using Items = std::vector<std::string>;

// Drives PreferencesModel as a dialog would, by picking list entries by index, and checks the
// lists, the host's settings, the stream requests and the settings file. Picks change the model's
// edited settings; Apply takes them to the host, Ok also writes the file, and Cancel returns to
// the settings from before. Start builds and initialises the host, so a test that needs another
// settings file or device list must set it up first. A model is then made on the running host.
class Preferences : public testing::Test {
protected:
  void SetUp() override
  {
    rig.audio->devices[kDriverPulseAudio] = {Device(0, "PulseAudio", 2, 2, {44100, 48000}, true)};
    rig.audio->devices[kDriverJack] = {Device(0, "system", 2, 2, {48000}, true), Device(1, "Kestrane", 1, 2, {48000})};
    // The three devices differ on purpose: many channels and rates, the default with two channels,
    // and an output-only device with a single rate. This lets the lists show which device they
    // follow.
    rig.audio->devices[kDriverAlsa] = {Device(0, "hw:Interface,0", 8, 8, {44100, 48000, 96000}),
                                       Device(1, "hw:Onboard,0", 2, 2, {44100, 48000}, true),
                                       Device(2, "hw:HDMI,3", 0, 8, {48000})};
    rig.midi->inputs = {"Keys:0"};
    rig.midi->outputs = {"Synth:0"};
  }
  void Start()
  {
    rig.Build();
    ASSERT_TRUE(rig.host->Init());
  }
  static Items ItemsOf(const PreferencesModel& m, EPrefField f) { return m.List(f).items; }
  static std::string Selected(const PreferencesModel& m, EPrefField f)
  {
    const PrefList& list = m.List(f);
    // A negative index means that nothing is selected, so it must be caught before the cast to an
    // unsigned type.
    return list.selected < 0 ? "<none>" : list.items[static_cast<size_t>(list.selected)];
  }
  size_t Count(const std::string& event) const
  {
    const auto events = rig.log->Events();
    return static_cast<size_t>(std::count(events.begin(), events.end(), event));
  }

  ConfigHome home;
  FakeHost rig;
};

} // namespace

TEST_F(Preferences, ListsFollowTheDriverAndTheDevices)
{
  Start();
  PreferencesModel m(*rig.host);
  EXPECT_EQ(ItemsOf(m, kPrefDriver), (Items{"PulseAudio", "JACK", "ALSA"}));
  EXPECT_EQ(Selected(m, kPrefDriver), "PulseAudio");
  EXPECT_EQ(ItemsOf(m, kPrefInputDevice), (Items{"Default Device", "PulseAudio"}));
  EXPECT_EQ(Selected(m, kPrefInputDevice), "Default Device");
  // Later tests pick from this list by position: 0 is 32, 2 is 96 and 3 is 128.
  EXPECT_EQ(ItemsOf(m, kPrefBufferSize), (Items{"32", "64", "96", "128", "192", "256", "512", "1024", "2048", "4096"}));
  EXPECT_EQ(Selected(m, kPrefBufferSize), "512");
  EXPECT_EQ(ItemsOf(m, kPrefSampleRate), (Items{"44100", "48000"}));
  EXPECT_EQ(Selected(m, kPrefSampleRate), "44100");
  EXPECT_EQ(ItemsOf(m, kPrefInput1), (Items{"1", "2"}));
  EXPECT_EQ(Selected(m, kPrefInput2), "2");
  EXPECT_EQ(Selected(m, kPrefOutput1), "1");
  EXPECT_EQ(ItemsOf(m, kPrefMidiInput), (Items{"off", "Keys:0"}));
  EXPECT_EQ(ItemsOf(m, kPrefMidiOutput), (Items{"off", "Synth:0"}));
  // "all" plus the 16 MIDI channels. "all" stands for the stored value 0, so position and stored
  // channel number agree.
  EXPECT_EQ(ItemsOf(m, kPrefMidiInChannel).size(), 17u);
  EXPECT_EQ(Selected(m, kPrefMidiInChannel), "all");
  EXPECT_FALSE(m.ConfigSensitive());

  // The driver constants serve as list positions here, so the list has to keep their order.
  m.Select(kPrefDriver, kDriverAlsa);
  EXPECT_EQ(ItemsOf(m, kPrefInputDevice), (Items{"Default Device", "hw:Interface,0", "hw:Onboard,0"}));
  // The HDMI device has no inputs, so it is offered for output alone.
  EXPECT_EQ(ItemsOf(m, kPrefOutputDevice), (Items{"Default Device", "hw:Interface,0", "hw:Onboard,0", "hw:HDMI,3"}));
  // Position 0 is "Default Device", which moves the real devices up by one: 1 is the interface.
  m.Select(kPrefInputDevice, 1);
  EXPECT_EQ(m.Edited().audioInDev, "hw:Interface,0");
  EXPECT_EQ(ItemsOf(m, kPrefInput1).size(), 8u);
  EXPECT_EQ(ItemsOf(m, kPrefOutput1).size(), 2u); // the default output is the onboard device
  EXPECT_EQ(ItemsOf(m, kPrefSampleRate), (Items{"44100", "48000"}));
  // Positions count from 0 and channels from 1, so this picks channel 8.
  m.Select(kPrefInput1, 7);
  m.Select(kPrefOutputDevice, 3);
  // The rates are those that both devices offer: 44100, 48000 and 96000 on the interface against
  // 48000 on HDMI leaves 48000.
  EXPECT_EQ(ItemsOf(m, kPrefSampleRate), (Items{"48000"}));
  EXPECT_EQ(Selected(m, kPrefSampleRate), "48000");
  // The edited rate was 44100, which is no longer offered; it moves to 48000 without a pick of its
  // own.
  EXPECT_EQ(m.Edited().sampleRate, 48000);
  EXPECT_EQ(ItemsOf(m, kPrefOutput2).size(), 8u);
  EXPECT_EQ(m.Edited().in1, 8u);

  // Back to a two-channel input: channel 8 is no longer offered.
  m.Select(kPrefInputDevice, 2);
  EXPECT_EQ(m.Edited().in1, 1u);
  EXPECT_EQ(Selected(m, kPrefInput1), "1");

  // A new driver goes back to its default devices.
  m.Select(kPrefDriver, kDriverJack);
  EXPECT_EQ(m.Edited().audioInDev, "Default Device");
  EXPECT_EQ(ItemsOf(m, kPrefInputDevice), (Items{"Default Device", "system"}));
}

TEST_F(Preferences, ADriverThatIsNotAvailableStaysListedAndSaysSo)
{
  // Two ways to be unavailable: ALSA is not built in, while JACK is built in but has no devices.
  // Both get the same label.
  rig.audio->compiled[kDriverAlsa] = false;
  rig.audio->devices[kDriverJack].clear();
  Start();
  PreferencesModel m(*rig.host);
  EXPECT_EQ(ItemsOf(m, kPrefDriver), (Items{"PulseAudio", "JACK (not available)", "ALSA (not available)"}));
  m.Select(kPrefDriver, kDriverJack);
  EXPECT_EQ(Selected(m, kPrefDriver), "JACK (not available)");
  EXPECT_EQ(ItemsOf(m, kPrefInputDevice), (Items{"Default Device"}));
  EXPECT_TRUE(ItemsOf(m, kPrefSampleRate).empty());
  EXPECT_FALSE(m.List(kPrefSampleRate).sensitive);
  EXPECT_FALSE(m.List(kPrefInput1).sensitive);
  // With no channels to offer there is no valid position, so the selection is -1 and not 0.
  EXPECT_EQ(m.List(kPrefInput1).selected, -1);
  // Applying it turns audio off and says so; the host keeps the choice.
  EXPECT_FALSE(m.Apply());
  EXPECT_FALSE(rig.host->IsAudioOpen());
  EXPECT_EQ(rig.host->mState.driver, kDriverJack);
}

TEST_F(Preferences, AStoredNameNoDeviceCarriesStaysUntilTheUserPicksAnother)
{
  home.Write("[audio]\nindev=USB Interface\n[midi]\nindev=no input\n");
  Start();
  PreferencesModel m(*rig.host);
  // The list shows the default entry because no device carries the stored name, but the edited
  // settings keep that name.
  EXPECT_EQ(Selected(m, kPrefInputDevice), "Default Device");
  EXPECT_EQ(Selected(m, kPrefMidiInput), "off");
  // A pick in an unrelated field must not write the shown defaults over the stored names; the file
  // is checked for that after Ok.
  m.Select(kPrefBufferSize, 3);
  EXPECT_TRUE(m.Ok());
  EXPECT_NE(home.Read().find("indev=USB Interface\n"), std::string::npos);
  EXPECT_NE(home.Read().find("indev=no input\n"), std::string::npos);
  EXPECT_NE(home.Read().find("buffer=128\n"), std::string::npos);

  PreferencesModel again(*rig.host);
  // Position 0 is what the list already showed. Picking it still counts as the user's choice and
  // replaces the stored name.
  again.Select(kPrefInputDevice, 0);
  again.Select(kPrefMidiInput, 0);
  EXPECT_TRUE(again.Ok());
  // Both sections have an indev key, so the search includes the section line to tell audio from
  // MIDI.
  EXPECT_NE(home.Read().find("[audio]\nindev=Default Device\n"), std::string::npos);
  EXPECT_NE(home.Read().find("[midi]\nindev=off\n"), std::string::npos);
}

TEST_F(Preferences, ApplyReopensOnlyWhatChanged)
{
  Start();
  PreferencesModel m(*rig.host);
  // Init has already asked for a stream, so the later counts are taken relative to this one.
  const size_t requests = rig.audio->requests.size();
  m.Select(kPrefBufferSize, 2);
  EXPECT_TRUE(m.Apply());
  EXPECT_EQ(rig.audio->requests.size(), requests + 1);
  EXPECT_EQ(rig.audio->requests.back().bufferFrames, 96u);
  EXPECT_EQ(Count("midi in Keys:0"), 0u);
  EXPECT_EQ(rig.host->mActiveState.bufferSize, 96);

  m.Select(kPrefMidiInput, 1);
  EXPECT_TRUE(m.Apply());
  // A MIDI change alone must not interrupt the sound, so the number of stream requests stays the
  // same.
  EXPECT_EQ(rig.audio->requests.size(), requests + 1);
  EXPECT_EQ(rig.midi->openInput, "Keys:0");

  // Nothing changed: OK reopens nothing and writes the file.
  std::filesystem::remove(home.SettingsFile());
  EXPECT_TRUE(m.Ok());
  EXPECT_EQ(rig.audio->requests.size(), requests + 1);
  EXPECT_NE(home.Read().find("buffer=96\n"), std::string::npos);
  EXPECT_NE(home.Read().find("indev=Keys:0\n"), std::string::npos);
}

TEST_F(Preferences, OkAppliesWhatChangedAndWritesTheFile)
{
  Start();
  PreferencesModel m(*rig.host);
  m.Select(kPrefSampleRate, 1);
  // Position 5 is stored as channel 5, since position 0 is "all".
  m.Select(kPrefMidiOutChannel, 5);
  EXPECT_TRUE(m.Ok());
  EXPECT_EQ(rig.audio->requests.back().sampleRate, 48000u);
  EXPECT_TRUE(rig.host->IsAudioRunning());
  EXPECT_NE(home.Read().find("sr=48000\n"), std::string::npos);
  EXPECT_NE(home.Read().find("outchan=5\n"), std::string::npos);
}

TEST_F(Preferences, CancelRestoresTheDevicesThatWereOpen)
{
  Start();
  {
    PreferencesModel m(*rig.host);
    m.Select(kPrefDriver, kDriverAlsa);
    m.Select(kPrefBufferSize, 0);
    // Apply really moves the host to ALSA with 32-frame buffers, so that Cancel has something to
    // undo.
    EXPECT_TRUE(m.Apply());
    EXPECT_EQ(rig.audio->requests.back().driver, kDriverAlsa);
    m.Cancel();
  }
  EXPECT_EQ(rig.host->mState, AppDeviceSettings::Defaults());
  // Cancel after an Apply has to open a stream again: the newest request is back on the first
  // driver with 512 frames.
  EXPECT_EQ(rig.audio->requests.back().driver, kDriverPulseAudio);
  EXPECT_EQ(rig.audio->requests.back().bufferFrames, 512u);
  EXPECT_TRUE(rig.host->IsAudioRunning());
  EXPECT_EQ(rig.host->mActiveState, AppDeviceSettings::Defaults());

  // Without an Apply, Cancel leaves the running stream alone.
  const size_t requests = rig.audio->requests.size();
  PreferencesModel m(*rig.host);
  m.Select(kPrefBufferSize, 0);
  m.Cancel();
  // The pick never reached the host, so there is nothing to undo and no reason for a new request.
  EXPECT_EQ(rig.audio->requests.size(), requests);
  EXPECT_EQ(rig.host->mState.bufferSize, 512);
  // The file holds what it held before the dialog.
  EXPECT_NE(home.Read().find("buffer=512\n"), std::string::npos);
}

TEST_F(Preferences, PicksOutsideTheListsAreIgnored)
{
  Start();
  PreferencesModel m(*rig.host);
  const AppDeviceSettings before = m.Edited();
  // One index below the lists and one beyond them; the longest list here has 17 entries.
  for (const int index : {-1, 99}) {
    for (int f = 0; f < kNumPrefFields; ++f)
      m.Select(static_cast<EPrefField>(f), index);
  }
  // The field count is itself one past the last field, so the field needs a range check as well as
  // the index.
  m.Select(kNumPrefFields, 0);
  EXPECT_EQ(m.Edited(), before);
}
