// The donation keys in the settings file: reader and writer tables in a temporary config folder.
#include "plugin/settings_file.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "tests/plugin/corvalis_test_host.h"

using corvalis_test::TempDir;

namespace {

// Points KESTRANE_CONFIG_HOME at a separate temporary folder for each test, so neither the reader
// nor the writer touches the user's real settings. The environment is shared by the whole process,
// so the earlier value is put back afterwards.
class SettingsFile : public testing::Test {
protected:
  void SetUp() override
  {
    const char* previous = std::getenv("KESTRANE_CONFIG_HOME");
    // Copied into a string because a later setenv may invalidate the pointer from getenv. An empty
    // optional means the variable was unset, which differs from set but empty.
    mPrevious = previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("KESTRANE_CONFIG_HOME", mDir.Path().c_str(), 1);
  }
  void TearDown() override
  {
    if (mPrevious)
      setenv("KESTRANE_CONFIG_HOME", mPrevious->c_str(), 1);
    else
      unsetenv("KESTRANE_CONFIG_HOME");
  }
  std::filesystem::path File() const { return mDir.Path() / "Kestrane" / "settings.ini"; }
  // Replaces the whole file. Binary mode keeps the \r\n cases byte for byte, and the temporary
  // stream closes at the end of its statement, so the text is on disk before the code under test
  // reads it.
  void Write(const std::string& text)
  {
    // An ofstream creates the file but not its folders.
    std::filesystem::create_directories(File().parent_path());
    std::ofstream(File(), std::ios::binary) << text;
  }
  std::string Read() const
  {
    std::ifstream in(File(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempDir mDir;
  std::optional<std::string> mPrevious;
};

} // namespace

// Takes the variables away one at a time, so each lookup falls to the next place. TearDown
// restores only KESTRANE_CONFIG_HOME; XDG_CONFIG_HOME has to be saved and restored here.
TEST_F(SettingsFile, PathFollowsTheOverrideThenXdgThenHome)
{
  EXPECT_EQ(GetSettingsFilePath(), File());
  unsetenv("KESTRANE_CONFIG_HOME");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> savedXdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
  setenv("XDG_CONFIG_HOME", "/tmp/xdg-place", 1);
  EXPECT_EQ(GetSettingsFilePath(), std::filesystem::path("/tmp/xdg-place/Kestrane/settings.ini"));
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(GetSettingsFilePath(), std::filesystem::path(std::getenv("HOME")) / ".config/Kestrane/settings.ini");
  // No else branch is needed: if the variable was unset at the start, the unsetenv above already
  // left it so.
  if (savedXdg)
    setenv("XDG_CONFIG_HOME", savedXdg->c_str(), 1);
}

// The dialog stays hidden only if the last flag line has the value 1 and the version is 1.1.1.
// Section headers play no part. A line splits at its first equals sign, so "1=" is a value other
// than 1 and the dialog shows.
TEST_F(SettingsFile, ReaderTable)
{
  struct Case {
    const char* name;
    const char* text;
    bool show;
  };
  const Case cases[] = {
      {"no keys", "[audio]\nbuffer=512\n", true},
      {"dismissed", "donation_modal_dont_show_again=1\ndonation_modal_version=1.1.1\n", false},
      {"blanks around", "  donation_modal_dont_show_again = 1 \r\n\tdonation_modal_version =  1.1.1  \r\n", false},
      {"inside another section", "[midi]\ndonation_modal_dont_show_again=1\n[x]\ndonation_modal_version=1.1.1", false},
      {"older version", "donation_modal_dont_show_again=1\ndonation_modal_version=1.1.0\n", true},
      {"only 1 counts", "donation_modal_dont_show_again=true\ndonation_modal_version=1.1.1\n", true},
      {"commented out", "#donation_modal_dont_show_again=1\ndonation_modal_version=1.1.1\n", true},
      {"semicolon comment", ";donation_modal_dont_show_again=1\ndonation_modal_version=1.1.1\n", true},
      {"last line wins",
       "donation_modal_dont_show_again=1\ndonation_modal_version=1.1.1\ndonation_modal_dont_show_again=0\n", true},
      {"last line wins back",
       "donation_modal_dont_show_again=0\ndonation_modal_version=1.1.1\ndonation_modal_dont_show_again=1\n", false},
      {"second = belongs to the value", "donation_modal_dont_show_again=1=\ndonation_modal_version=1.1.1\n", true},
      {"version missing", "donation_modal_dont_show_again=1\n", true},
  };
  // Has to come before the loop, whose first Write creates the file.
  EXPECT_TRUE(ShouldShowDonationModal()); // no file
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.text);
    EXPECT_EQ(ShouldShowDonationModal(), c.show);
  }
}

// The first line of a key is rewritten in place and loses its blanks: "  donation_modal_version =
// 0" becomes "donation_modal_version=1.1.1". Missing keys go at the end, flag before version,
// after a line break if the last line lacks one. The [Kestrane] header is added only when the file
// is absent or empty.
TEST_F(SettingsFile, WriterTable)
{
  struct Case {
    const char* name;
    // No value means the file does not exist, while an empty string means it exists with no
    // content.
    std::optional<std::string> before;
    std::string after;
  };
  const Case cases[] = {
      {"no file", std::nullopt, "[Kestrane]\ndonation_modal_dont_show_again=1\ndonation_modal_version=1.1.1\n"},
      {"empty file", "", "[Kestrane]\ndonation_modal_dont_show_again=1\ndonation_modal_version=1.1.1\n"},
      {"standalone sections kept, keys appended after the last line",
       "[audio]\ndriver=0\nindev=Default Device\n[midi]\nindev=off\n",
       "[audio]\ndriver=0\nindev=Default Device\n[midi]\nindev=off\n"
       "donation_modal_dont_show_again=1\ndonation_modal_version=1.1.1\n"},
      {"older version rewritten where it stands",
       "[Kestrane]\ndonation_modal_version=1.1.0\nother=x\ndonation_modal_dont_show_again=0\n",
       "[Kestrane]\ndonation_modal_version=1.1.1\nother=x\ndonation_modal_dont_show_again=1\n"},
      {"commented key is not the key", "#donation_modal_dont_show_again=1\n",
       "#donation_modal_dont_show_again=1\ndonation_modal_dont_show_again=1\ndonation_modal_version=1.1.1\n"},
      {"first of two lines rewritten, blanks before the key",
       "  donation_modal_version = 0\ndonation_modal_version=2\n",
       "donation_modal_version=1.1.1\ndonation_modal_version=2\ndonation_modal_dont_show_again=1\n"},
      {"malformed and carriage-return lines kept", "garbage line\r\n[audio]\r\nsr=44100\r\nno end",
       "garbage line\r\n[audio]\r\nsr=44100\r\nno end\ndonation_modal_dont_show_again=1\n"
       "donation_modal_version=1.1.1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the folder as well as the file, so the "no file" case also covers creating the
    // folder, and nothing left by an earlier case enters the entry count below.
    std::filesystem::remove_all(mDir.Path() / "Kestrane");
    if (c.before)
      Write(*c.before);
    EXPECT_TRUE(SaveDonationModalDismissed());
    EXPECT_EQ(Read(), c.after);
    // The reader takes the last line of a key, so a later stale line still shows the dialog.
    EXPECT_EQ(ShouldShowDonationModal(), c.after.find("donation_modal_version=2") != std::string::npos);
    // Only the file itself is left: the temporary was renamed over it.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(File().parent_path()))
      ++entries;
    EXPECT_EQ(entries, 1);
  }
}

// A failed save returns false instead of throwing, and the reader then falls back to showing the
// dialog.
TEST_F(SettingsFile, AFolderThatCannotBeMadeIsLeftAlone)
{
  // A regular file where the config folder should be: nothing can be created under it.
  const std::filesystem::path blocker = mDir.Path() / "blocker";
  std::ofstream(blocker) << "x";
  setenv("KESTRANE_CONFIG_HOME", blocker.c_str(), 1);
  EXPECT_FALSE(SaveDonationModalDismissed());
  EXPECT_TRUE(ShouldShowDonationModal());
}

// The fixture's folder starts without a settings file, for which the reader answers true. A false
// answer here therefore shows that the plug-in's own method wrote the keys where the reader looks.
TEST_F(SettingsFile, CorvalisRecordsTheDismissal)
{
  corvalis_test::Host host;
  host.Plugin()._SaveDonationModalDismissedForCurrentVersion();
  EXPECT_FALSE(ShouldShowDonationModal());
}

// These helpers work on strings and line vectors alone, so no fixture is needed. The results are
// zero-based positions: in "  ab " the a is at 2, and in "  ab \n" the b is at 3.
TEST(SettingsLines, TrimAndSetHelpers)
{
  EXPECT_EQ(FirstNonBlank(""), std::string::npos);
  EXPECT_EQ(FirstNonBlank(" \t\r\n"), std::string::npos);
  EXPECT_EQ(LastNonBlank(" \t\r\n"), std::string::npos);
  EXPECT_EQ(FirstNonBlank("  ab "), 2u);
  EXPECT_EQ(LastNonBlank("  ab \n"), 3u);
  std::vector<std::string> lines = {"a = 1", "b=2"};
  // Covers the three outcomes: b is replaced where it stands, c is appended, and "a = 1" is found
  // despite the blanks around its equals sign and becomes "a=5".
  SetSettingsLine(lines, "b", "3");
  SetSettingsLine(lines, "c", "4");
  SetSettingsLine(lines, "a", "5");
  EXPECT_EQ(lines, (std::vector<std::string>{"a=5", "b=3", "c=4"}));
}
