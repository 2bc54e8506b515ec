// The [audio] and [midi] keys: every value read from the file is checked, and writing keeps
// every line it does not own.
#include "framework/app/app_device_settings.h"

#include <gtest/gtest.h>

#include "framework/plugin/ini_file.h"
#include "tests/framework/plugin/ini_document.h"

using namespace iplug;
using kestrane::testing::IniDocument;
using kestrane::testing::IniText;

TEST(AppDeviceSettings, ValuesOutsideTheirKindFallBackToTheMissingKeyDefaults)
{
  struct Case {
    const char* lines;
    AppDeviceSettings expected;
  };
  const AppDeviceSettings base = AppDeviceSettings::MissingKeyDefaults();
  // Copies the defaults and applies one change, so each row names just the fields its text may
  // alter; the comparison of the whole struct catches a side effect on any other.
  auto with = [&](auto change) {
    AppDeviceSettings s = base;
    change(s);
    return s;
  };
  // A bad value costs its own key alone: with in1=0, in2=-1 and out2=99999 rejected, out1=4 still
  // counts. 4294967297 would wrap to the valid driver 1 in 32 bits, so the range has to be checked
  // before narrowing. In the last row section and key names match in any case, and the first of
  // two duplicates wins.
  const Case cases[] = {
      {"[audio]\ndriver=2", with([](auto& s) { s.driver = 2; })},
      {"[audio]\ndriver=3", base},
      {"[audio]\ndriver=-1", base}, // never 4294967295
      {"[audio]\ndriver=4294967297", base},
      {"[audio]\ndriver= 1 ", with([](auto& s) { s.driver = 1; })},
      {"[audio]\ndriver=1x", base},
      {"[audio]\ndriver=+1", base},
      {"[audio]\nin1=0\nin2=-1\nout1=4\nout2=99999", with([](auto& s) { s.out1 = 4; })},
      {"[audio]\nbuffer=256", with([](auto& s) { s.bufferSize = 256; })},
      {"[audio]\nbuffer=300", base},
      {"[audio]\nbuffer=-512", base},
      {"[audio]\nsr=48000", with([](auto& s) { s.sampleRate = 48000; })},
      {"[audio]\nsr=0", base}, // a rate of 0 never reaches the engine
      {"[audio]\nsr=-44100", base},
      {"[audio]\nsr=44100.0", base},
      {"[midi]\ninchan=16\noutchan=17", with([](auto& s) { s.midiInChan = 16; })},
      {"[audio]\nindev=\noutdev=  spaced name  ", with([](auto& s) {
         // A key that is present but empty gives an empty name, not the default for a missing key.
         // Blanks around a name are dropped, those inside it stay.
         s.audioInDev = "";
         s.audioOutDev = "spaced name";
       })},
      {"[midi]\nindev=Port A\noutdev=off", with([](auto& s) {
         s.midiInDev = "Port A";
         s.midiOutDev = "off";
       })},
      {"[AUDIO]\nSR=96000\n[audio]\nsr=48000", with([](auto& s) { s.sampleRate = 96000; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(ReadDeviceSettings(IniDocument(c.lines)), c.expected);
  }
}

TEST(AppDeviceSettings, LongDeviceNamesRoundTripWhole)
{
  // ALSA names run well past 99 characters; a cut name would never match again.
  const std::string name = "hw:CARD=USB,DEV=0 " + std::string(180, 'x') + " = Front speakers, [Analog] #1";
  // The name contains '=', ',', '[', ']' and '#', characters an INI reader could take for syntax;
  // all must come back as part of the value.
  AppDeviceSettings s;
  s.audioInDev = name;
  // Differs from the input name only in its last four characters, so a cut anywhere before them
  // would make the two equal.
  s.audioOutDev = name + " out";
  s.midiInDev = std::string(150, 'm');
  IniFile file;
  WriteDeviceSettings(file, s);
  EXPECT_EQ(ReadDeviceSettings(file), s);
}

TEST(AppDeviceSettings, WritesItsThirteenKeysInOrderAndKeepsEveryOtherLine)
{
  AppDeviceSettings s;
  s.driver = 1;
  s.audioInDev = "system";
  s.sampleRate = 48000;
  s.midiOutChan = 3;
  IniFile empty;
  WriteDeviceSettings(empty, s);
  // Nine keys belong to [audio] and four to [midi]. Both sections have an indev and an outdev, so
  // only the section tells an audio device from a MIDI port.
  EXPECT_EQ(IniText(empty), "[audio]\ndriver=1\nindev=system\noutdev=Default Device\nin1=1\nin2=2\nout1=1\nout2=2\n"
                            "buffer=512\nsr=48000\n[midi]\nindev=off\noutdev=off\ninchan=0\noutchan=3\n");

  // Mixes foreign sections, a comment, unknown keys and an owned key in another case. "Driver=0"
  // must be replaced where it stands and take the writer's spelling, while owned keys not yet
  // present go to the end of their section, after custom=kept.
  IniFile shared = IniDocument("[Kestrane]\n"
                               "donation_modal_dont_show_again=1\n"
                               "; a note of the user\n"
                               "[audio]\n"
                               "Driver=0\n"
                               "custom=kept\n"
                               "[midi]\n"
                               "donation_modal_version=1.1.1\n");
  WriteDeviceSettings(shared, s);
  EXPECT_EQ(IniText(shared), "[Kestrane]\n"
                             "donation_modal_dont_show_again=1\n"
                             "; a note of the user\n"
                             "[audio]\n"
                             "driver=1\n"
                             "custom=kept\n"
                             "indev=system\noutdev=Default Device\nin1=1\nin2=2\nout1=1\nout2=2\nbuffer=512\nsr=48000\n"
                             "[midi]\n"
                             "donation_modal_version=1.1.1\n"
                             "indev=off\noutdev=off\ninchan=0\noutchan=3\n");
  // Reading back shows that the foreign lines between the owned keys do not disturb the values.
  EXPECT_EQ(ReadDeviceSettings(shared), s);
}

TEST(AppDeviceSettings, DriverNamesInTheirFixedOrder)
{
  EXPECT_STREQ(AudioDriverName(kDriverPulseAudio), "PulseAudio");
  EXPECT_STREQ(AudioDriverName(kDriverJack), "JACK");
  EXPECT_STREQ(AudioDriverName(kDriverAlsa), "ALSA");
  // The settings file stores the driver as this number, so reordering the constants would make a
  // saved driver=1 select something other than JACK.
  EXPECT_EQ(kDriverPulseAudio, 0u);
  EXPECT_EQ(kDriverJack, 1u);
  EXPECT_EQ(kDriverAlsa, 2u);
}
