// The shared INI editor: reading and writing tables on documents made in code, and the file
// round trip through a temporary file and a rename.
#include "framework/plugin/ini_file.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/framework/plugin/ini_document.h"
#include "tests/support/temp_folder.h"

using iplug::IniFile;
using kestrane::testing::IniDocument;
using kestrane::testing::IniText;
using kestrane::testing::ReadFile;
using kestrane::testing::TempFolder;

TEST(IniFile, GetTable)
{
  const IniFile file = IniDocument("top=level\n"
                                   "[Audio]\n"
                                   "  Buffer = 256 \r\n"
                                   "; driver=9\n"
                                   "#sr=1\n"
                                   "indev=hw:CARD=a,DEV=0 = long\n"
                                   "buffer=1024\n"
                                   "garbage line\n"
                                   "empty=\n"
                                   "[ midi ]\n"
                                   "indev=port\n"
                                   "[audio]\n"
                                   "sr=96000\n");
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"audio", "buffer", "256"},                   // case-insensitive, trimmed, CR dropped, first entry wins
      {"AUDIO", "BUFFER", "256"},                   //
      {"audio", "driver", std::nullopt},            // behind ";" is a comment
      {"audio", "sr", std::nullopt},                // "#" too, and only the first [audio] counts
      {"audio", "indev", "hw:CARD=a,DEV=0 = long"}, // the value runs from the first "=" to the end
      {"audio", "empty", ""},                       //
      {"midi", "indev", "port"},                    // blanks inside the brackets do not matter
      {"midi", "buffer", std::nullopt},             //
      {"", "top", "level"},                         // lines before the first header
      {"nosuch", "top", std::nullopt},              //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(file.Get(c.section, c.key), c.value);
  }
}

TEST(IniFile, SetTable)
{
  struct Case {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  };
  const Case cases[] = {
      {"replaced where it stands, other lines kept", "# mine\n[audio]\n Buffer = 1\nsr=2\n[midi]\nx=1\n", "audio",
       "buffer", "512", "# mine\n[audio]\nbuffer=512\nsr=2\n[midi]\nx=1\n"},
      {"added after the section's last non-blank line", "[audio]\nsr=2\n; note\n\n[midi]\nx=1\n", "audio", "buffer",
       "512", "[audio]\nsr=2\n; note\nbuffer=512\n\n[midi]\nx=1\n"},
      {"a commented key is not the key", "[audio]\n;buffer=1\n", "audio", "buffer", "64",
       "[audio]\n;buffer=1\nbuffer=64\n"},
      {"a missing section is appended", "[Kestrane]\ndonation_modal_dont_show_again=1\n", "midi", "indev", "off",
       "[Kestrane]\ndonation_modal_dont_show_again=1\n[midi]\nindev=off\n"},
      {"an empty document", "", "audio", "driver", "1", "[audio]\ndriver=1\n"},
      {"a line break in the value cannot split the entry", "[a]\n", "a", "k", "x\ny\rz", "[a]\nk=x y z\n"},
      {"the same key in another section is another entry", "[midi]\nindev=off\n[audio]\n", "audio", "indev", "A",
       "[midi]\nindev=off\n[audio]\nindev=A\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IniFile file = IniDocument(c.before);
    file.Set(c.section, c.key, c.value);
    EXPECT_EQ(IniText(file), c.after);
  }
}

TEST(IniFile, SaveCreatesTheFoldersAndReplacesTheFileWhole)
{
  TempFolder folder("ini-test");
  const std::filesystem::path path = folder.Path() / "a" / "b" / "settings.ini";
  IniFile file = IniDocument("[audio]\r\nsr=1\r\n");
  file.Set("audio", "buffer", "64");
  ASSERT_TRUE(file.Save(path));
  EXPECT_EQ(ReadFile(path), "[audio]\r\nsr=1\r\nbuffer=64\n");

  IniFile again;
  ASSERT_TRUE(again.Load(path));
  EXPECT_EQ(again.Get("audio", "sr"), "1");
  again.Lines().pop_back();
  ASSERT_TRUE(again.Save(path));
  EXPECT_EQ(ReadFile(path), "[audio]\r\nsr=1\r\n");
  // Only the file itself is left: the temporary one was renamed over it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST(IniFile, AFileThatCannotBeWrittenLeavesTheOldOne)
{
  TempFolder folder("ini-test");
  const std::filesystem::path path = folder.Path() / "settings.ini";
  std::ofstream(path) << "old=1\n";
  // A folder where the temporary file would go blocks the write (for root too).
  std::filesystem::create_directory(path.string() + "." + std::to_string(getpid()) + ".tmp");
  IniFile file = IniDocument("new=1\n");
  EXPECT_FALSE(file.Save(path));
  EXPECT_EQ(ReadFile(path), "old=1\n");
  // A parent that is a file cannot become a folder.
  EXPECT_FALSE(file.Save(path / "settings.ini"));
}

TEST(IniFile, LoadOfAMissingFileIsAnEmptyDocument)
{
  TempFolder folder("ini-test");
  IniFile file = IniDocument("x=1\n");
  EXPECT_FALSE(file.Load(folder.Path() / "none.ini"));
  EXPECT_TRUE(file.Lines().empty());
  // A folder opens but does not read.
  file.Lines().push_back("x=1");
  EXPECT_FALSE(file.Load(folder.Path()));
  EXPECT_TRUE(file.Lines().empty());
  EXPECT_EQ(IniFile::Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(IniFile::Trim(" \r\n"), "");
}
