// The standalone host on the fake device layer: both default sets of the settings file, the
// start-up order, the stream it asks for, the audio through a running fake device, the
// fade-out and the shutdown order, and the MIDI ports.
#include "framework/app/iplug_app_host.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

#include "tests/framework/app/app_fakes.h"

using namespace iplug;
using namespace app_test;

namespace {

// Runs the app host against fake audio and MIDI backends and checks what it asked of them, what it
// wrote to disk and what the fake device played. A test first prepares the settings file and the
// device lists, then Build creates the host with its plug-in, and Init reads the settings and
// opens the ports and the stream. The fakes and the plug-in write to one shared event log, so the
// order of two steps is checked by comparing their positions in it. This text is compared byte for
// byte, so a change in key order or spelling breaks the tests that use it.
constexpr const char* kDefaultsText = "[audio]\ndriver=0\nindev=Default Device\noutdev=Default Device\nin1=1\nin2=2\n"
                                      "out1=1\nout2=2\nbuffer=512\nsr=44100\n[midi]\nindev=off\noutdev=off\n"
                                      "inchan=0\noutchan=0\n";

class AppHost : public testing::Test {
protected:
  // Fills the device lists but leaves Build to the tests, so that they can still write a settings
  // file or change a device before the host looks at them.
  void SetUp() override
  {
    // The two numbers after the name are input and output channels, followed by the rates and the
    // default-device flag.
    rig.audio->devices[kDriverPulseAudio] = {Device(0, "PulseAudio", 2, 2, {44100, 48000}, true)};
    rig.audio->devices[kDriverJack] = {Device(0, "system", 2, 2, {48000}, true), Device(1, "Kestrane", 1, 2, {48000}),
                                       Device(2, "looper", 4, 4, {48000})};
    rig.audio->devices[kDriverAlsa] = {Device(0, "hw:Onboard,0", 2, 4, {44100, 48000, 96000}, true)};
    rig.midi->inputs = {"Keys:0", "Pads:0"};
    rig.midi->outputs = {"Synth:0"};
  }
  // An event that was never logged gives -1, as the check for a missing "start" below relies on.
  int Index(const std::string& event) const { return rig.log->IndexOf(event); }

  // Declared before rig so that it is destroyed after it: the settings folder outlives the host.
  ConfigHome home;
  FakeHost rig;
};

} // namespace

TEST_F(AppHost, FirstRunWritesTheDefaultsIntoAFolderMadeWithItsParents)
{
  const std::filesystem::path deep = home.Path() / "not" / "yet";
  // Must come before Build and Init, which work out the settings path from it. The last argument,
  // 1, replaces a value that is already set.
  setenv("KESTRANE_CONFIG_HOME", deep.c_str(), 1);
  rig.Build();
  EXPECT_TRUE(rig.host->Init());
  EXPECT_EQ(rig.host->GetSettingsPath(), deep / "Kestrane" / "settings.ini");
  std::ifstream file(rig.host->GetSettingsPath());
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), kDefaultsText);
  EXPECT_EQ(rig.host->mState, AppDeviceSettings::Defaults());
  EXPECT_EQ(rig.host->mActiveState, AppDeviceSettings::Defaults());
}

TEST_F(AppHost, AFileWithOnlyABufferTakesTheMissingKeyDefaultsAndIsRewrittenWhole)
{
  home.Write("[audio]\nbuffer=256\n");
  rig.Build();
  EXPECT_TRUE(rig.host->Init());
  // Keys missing from an existing file get other defaults than a first run: "Built-in Input" and
  // "no input" here, against "Default Device" and "off" there.
  AppDeviceSettings expected = AppDeviceSettings::MissingKeyDefaults();
  expected.bufferSize = 256;
  EXPECT_EQ(rig.host->mState, expected);
  // The key that was in the file keeps its place, so buffer stays first in its section and the
  // added keys follow it.
  EXPECT_EQ(home.Read(), "[audio]\nbuffer=256\ndriver=0\nindev=Built-in Input\noutdev=Built-in Output\nin1=1\n"
                         "in2=2\nout1=1\nout2=2\nsr=44100\n[midi]\nindev=no input\noutdev=no output\ninchan=0\n"
                         "outchan=0\n");
  // The unknown names opened the default devices, and stay stored.
  ASSERT_EQ(rig.audio->requests.size(), 1u);
  EXPECT_EQ(rig.audio->requests[0].bufferFrames, 256u);
  EXPECT_TRUE(rig.host->IsAudioRunning());
  EXPECT_TRUE(rig.midi->openInput.empty());
  EXPECT_TRUE(rig.host->SaveStandaloneSettings());
  EXPECT_NE(home.Read().find("indev=Built-in Input\n"), std::string::npos);
}

TEST_F(AppHost, StartUpAnnouncesResetsAndStartsInOrder)
{
  // in2 is left out on purpose and takes its missing-key default of 2, which makes both inputs
  // read the same channel.
  home.Write("[audio]\ndriver=1\nin1=2\nout1=2\nout2=1\nbuffer=128\nsr=44100\n[midi]\nindev=Pads:0\noutdev=off\n"
             "[Kestrane]\ndonation_modal_dont_show_again=1\n");
  rig.Build();
  EXPECT_EQ(Index("constructed"), 0);
  ASSERT_TRUE(rig.host->Init());

  ASSERT_EQ(rig.audio->requests.size(), 1u);
  const AudioStreamRequest& r = rig.audio->requests[0];
  EXPECT_EQ(r.name, "Kestrane");
  EXPECT_EQ(r.driver, kDriverJack);
  EXPECT_EQ(r.inDevice, 0u);
  // Stored channels count from 1, stream channels from 0, and the request spans the lowest to the
  // highest one used. in1=2 and in2=2 give first 1, count 1; out1=2 and out2=1 give first 0, count
  // 2.
  EXPECT_EQ(r.inFirst, 1u);
  EXPECT_EQ(r.nInputs, 1u);
  EXPECT_EQ(r.outFirst, 0u);
  EXPECT_EQ(r.nOutputs, 2u);
  EXPECT_EQ(r.sampleRate, 48000u); // the only rate JACK offers
  EXPECT_EQ(r.bufferFrames, 128u);

  const int midi = Index("midi in Pads:0");
  const int announced = Index("param 0");
  const int opened = Index("open");
  // The block is 64 although the stream was asked for 128 frames: the host hands the plug-in at
  // most 64 frames at a time.
  const int reset = Index("reset rate=48000 block=64 in=1 out=2");
  const int started = Index("start");
  // Zero is the place of "constructed", so a missing MIDI event (-1) fails here. Since each later
  // position must be greater still, the chain also proves that the other events were logged.
  EXPECT_LT(0, midi);
  EXPECT_LT(midi, announced);
  EXPECT_LT(announced, opened);
  EXPECT_LT(opened, reset);
  EXPECT_LT(reset, started);

  // The rate that opened replaces the stored one; the engine's line is kept.
  EXPECT_EQ(rig.host->mState.sampleRate, 48000);
  EXPECT_TRUE(rig.host->SaveStandaloneSettings());
  EXPECT_NE(home.Read().find("sr=48000\n"), std::string::npos);
  // A section the host does not use itself has to survive the rewrite.
  EXPECT_NE(home.Read().find("[Kestrane]\ndonation_modal_dont_show_again=1\n"), std::string::npos);
}

TEST_F(AppHost, PlaysThroughTheRunningDeviceAndFadesOutBeforeItStopsAtShutdown)
{
  // out1 = 3 and out2 = 1 on a four-channel output: stream channels 0..2, channel 1 silent.
  home.Write("[audio]\ndriver=2\nindev=hw:Onboard,0\noutdev=hw:Onboard,0\nout1=3\nout2=1\nbuffer=96\nsr=48000\n");
  rig.Build();
  ASSERT_TRUE(rig.host->Init());
  // 4800 frames are 100 ms at 48000 Hz, or 50 device buffers of 96, which leaves plenty of unfaded
  // sound ahead of the ramp.
  ASSERT_TRUE(rig.audio->WaitForFrames(48000 / 10));
  const auto blocks = rig.plug->BlockSizes();
  ASSERT_GE(blocks.size(), 4u);
  for (size_t b = 0; b < 4; ++b)
    EXPECT_EQ(blocks[b], b % 2 == 0 ? 64 : 32) << b; // 96 = 64 + 32, with no frame held back

  FakeAudioBackend* audio = rig.audio;
  std::vector<std::vector<double>> recorded;
  // The shutdown's own first step; the fake then holds everything the device played.
  rig.host->CloseAudio();
  for (unsigned c = 0; c < 3; ++c)
    recorded.push_back(audio->Recorded(c));
  const size_t n = recorded[0].size();
  ASSERT_GT(n, 1000u);
  // Channel 1 lies between the two chosen outputs, so it is part of the stream but must be written
  // as exact zeros.
  EXPECT_EQ(recorded[1], std::vector<double>(n, 0.0));

  // Unfaded up to some frame k, then 240 frames (5 ms) of linear ramp, then silence.
  size_t k = 0;
  // out1=3 puts the first output, expected as twice the input, on channel 2. The frame where the
  // fade begins depends on thread timing, so it is searched for as the first sample that differs.
  while (k < n && recorded[2][k] == 2.0 * FakeAudioBackend::Input(k))
    ++k;
  ASSERT_LT(k, n);
  // The whole ramp must be in the recording, which shows that the stream was not stopped halfway
  // through the fade.
  ASSERT_LE(k + 240, n);
  for (size_t j = 0; j < n - k; ++j) {
    // The ramp starts one step below full: j=0 gives 239/240, j=119 gives 0.5 and j=239 gives 0.
    const double gain = j < 240 ? 1.0 - static_cast<double>(j + 1) / 240.0 : 0.0;
    ASSERT_NEAR(recorded[2][k + j], 2.0 * FakeAudioBackend::Input(k + j) * gain, 1e-12) << j;
    ASSERT_NEAR(recorded[0][k + j], -FakeAudioBackend::Input(k + j) * gain, 1e-12) << j;
  }
  // k was found on channel 2; channel 0 has to be untouched over the same frames, so both fade
  // from the same one.
  for (size_t i = 0; i < k; ++i)
    ASSERT_EQ(recorded[0][i], -FakeAudioBackend::Input(i)) << i;
  EXPECT_FALSE(rig.host->IsAudioOpen());
}

TEST_F(AppHost, ShutdownStopsAndClosesTheStreamAndThePortsBeforeThePlugInGoes)
{
  home.Write("[midi]\nindev=Keys:0\noutdev=Synth:0\n");
  rig.Build();
  ASSERT_TRUE(rig.host->Init());
  ASSERT_TRUE(rig.audio->WaitForFrames(1024));
  // Destroying the host is the shutdown under test. The log belongs to the rig as well, so it can
  // still be read afterwards.
  rig.host.reset();
  const int stop = Index("stop");
  const int close = Index("close");
  const int midiIn = Index("midi in closed");
  const int midiOut = Index("midi out closed");
  const int destroyed = Index("destroyed");
  EXPECT_LT(Index("start"), stop);
  EXPECT_LT(stop, close);
  EXPECT_LT(close, midiIn);
  EXPECT_LT(midiIn, destroyed);
  EXPECT_LT(midiOut, destroyed);
  // The plug-in's destruction must be the last event: no stream or port may be left to close after
  // it.
  EXPECT_EQ(destroyed, static_cast<int>(rig.log->Events().size()) - 1);
}

TEST_F(AppHost, NoDevicePairLeavesAudioOffButKeepsTheSettings)
{
  struct Case {
    const char* name;
    std::function<void(FakeAudioBackend&)> setUp;
    // 0 means the host gave up before asking for a stream; 1 means it asked and was refused.
    size_t requests;
  };
  const Case cases[] = {
      {"no devices", [](FakeAudioBackend& a) { a.devices[0].clear(); }, 0},
      {"driver not built in", [](FakeAudioBackend& a) { a.compiled[0] = false; }, 0},
      {"outputs only", [](FakeAudioBackend& a) { a.devices[0] = {Device(0, "out", 0, 2, {44100}, true)}; }, 0},
      {"the device refuses", [](FakeAudioBackend& a) { a.refuseOpen = true; }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home and rig for each row make it a first run, so the defaults file has to be written
    // even though Init reports failure.
    ConfigHome caseHome;
    FakeHost fresh;
    fresh.audio->devices[0] = {Device(0, "PulseAudio", 2, 2, {44100}, true)};
    c.setUp(*fresh.audio);
    fresh.Build();
    EXPECT_FALSE(fresh.host->Init());
    EXPECT_FALSE(fresh.host->IsAudioOpen());
    EXPECT_EQ(fresh.audio->requests.size(), c.requests);
    EXPECT_EQ(caseHome.Read(), kDefaultsText);
    EXPECT_EQ(fresh.log->IndexOf("start"), -1);
  }
}

TEST_F(AppHost, TheJackListLeavesOutTheProgramsOwnClient)
{
  rig.Build();
  std::vector<std::string> names;
  for (const AudioDeviceInfo& device : rig.host->ListAudioDevices(kDriverJack))
    names.push_back(device.name);
  // "Kestrane" is also the name the host gives its own stream, so that entry is dropped while the
  // others keep their order.
  EXPECT_EQ(names, (std::vector<std::string>{"system", "looper"}));
  EXPECT_EQ(rig.host->ListAudioDevices(kDriverAlsa).size(), 1u);
}

TEST_F(AppHost, AFileThatCannotBeReadIsNeverReplaced)
{
  // A folder where the file should be: it exists, and it cannot be read as a file.
  std::filesystem::create_directories(home.SettingsFile());
  // The inner folder keeps the outer one from being empty, so a plain remove would fail, and its
  // survival shows that nothing was replaced.
  std::filesystem::create_directories(home.SettingsFile() / "inside");
  rig.Build();
  // Start-up still succeeds on the defaults in memory; it is the save that has to refuse.
  EXPECT_TRUE(rig.host->Init());
  EXPECT_FALSE(rig.host->SaveStandaloneSettings());
  EXPECT_TRUE(std::filesystem::is_directory(home.SettingsFile() / "inside"));
  EXPECT_EQ(rig.host->mState, AppDeviceSettings::Defaults());
}

TEST_F(AppHost, MidiPortsOpenByName)
{
  struct Case {
    const char* in;
    const char* out;
    const char* openIn;
    const char* openOut;
  };
  const Case cases[] = {
      {"Keys:0", "Synth:0", "Keys:0", "Synth:0"},
      {"off", "off", "", ""},
      {"no input", "gone:0", "", ""},
  };
  // One host serves all the rows in turn, so the second row starts with the ports of the first
  // still open.
  rig.Build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    rig.host->mState.midiInDev = c.in;
    rig.host->mState.midiOutDev = c.out;
    rig.host->TryToChangeMidi();
    EXPECT_EQ(rig.midi->openInput, c.openIn);
    EXPECT_EQ(rig.midi->openOutput, c.openOut);
    // The active state takes the name that was asked for, even when no port carries it, as with
    // "no input".
    EXPECT_EQ(rig.host->mActiveState.midiInDev, c.in);
  }
}

TEST(AppHostCreation, ThePlugInKnowsItsHost)
{
  ConfigHome home;
  FakeHost rig;
  rig.Build();
  EXPECT_EQ(rig.plug->GetAppHost(), rig.host.get());
  EXPECT_EQ(rig.host->GetPlug(), rig.plug);
  EXPECT_TRUE(rig.plug->OnGUIThread());
  // A factory that returns no plug-in has to make Create throw instead of returning a host without
  // one.
  EXPECT_THROW(IPlugAPPHost::Create([](const InstanceInfo&) { return std::unique_ptr<IPlugAPP>(); },
                                    std::make_unique<FakeAudioBackend>(rig.log),
                                    std::make_unique<FakeMidiBackend>(rig.log)),
               std::runtime_error);
}

TEST(AppHostConcurrency, ReopeningWhileTheDeviceRunsKeepsEveryBlockWhole)
{
  ConfigHome home;
  FakeHost rig;
  rig.audio->devices[0] = {Device(0, "PulseAudio", 2, 2, {44100, 48000}, true)};
  rig.Build();
  ASSERT_TRUE(rig.host->Init());
  const int buffers[] = {32, 96, 256, 64, 192};
  // Five buffer sizes against two rates make ten pairs, so 20 rounds run each pair twice.
  for (int round = 0; round < 20; ++round) {
    rig.host->mState.bufferSize = buffers[round % 5];
    rig.host->mState.sampleRate = round % 2 ? 48000 : 44100;
    ASSERT_TRUE(rig.host->TryToChangeAudio());
    // Three buffers, such as 768 frames for 256, make sure that the device is really pulling audio
    // before the next reopening.
    ASSERT_TRUE(rig.audio->WaitForFrames(static_cast<size_t>(buffers[round % 5]) * 3));
    rig.plug->OnIdleTick(); // the GUI thread's tick while the device plays
  }
  rig.host->CloseAudio();
  const std::vector<int> blocks = rig.plug->BlockSizes();
  ASSERT_FALSE(blocks.empty());
  for (const int size : blocks)
    ASSERT_TRUE(size > 0 && size <= 64) << size;
  const auto events = rig.log->Events();
  // Init starts one stream and the 20 rounds one each, which makes 21. The rounds close the 20
  // earlier streams, and CloseAudio closes the last.
  EXPECT_EQ(std::count(events.begin(), events.end(), "start"), 21);
  EXPECT_EQ(std::count(events.begin(), events.end(), "close"), 21);
}
