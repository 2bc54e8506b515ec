// The file browser's texts: names shortened in the middle without splitting a character, and
// names and folders cut at "/" only.
#include <gtest/gtest.h>

#include <string>

#include "ui/file_name_text.h"

namespace {

std::string Repeat(char c, size_t n) { return std::string(n, c); }

} // namespace

// A name of up to 45 bytes is kept whole. A longer one keeps at most 22 bytes from each end, and a
// character that would be split is dropped entirely.
TEST(EllipsizeFileName, KeepsShortNamesAndCutsLongOnesAtCharacterBoundaries)
{
  const std::string e = "\xC3\xA9";              // U+00E9, 2 bytes
  const std::string euro = "\xE2\x82\xAC";       // U+20AC, 3 bytes
  const std::string guitar = "\xF0\x9F\x8E\xB8"; // U+1F3B8, 4 bytes
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  // Worked cases: 21 letters and a two-byte character reach byte 23, so the head stops at 21. With
  // 30 + 2 + 21 = 53 bytes the tail would start at 53 - 22 = 31, inside the character, so it
  // starts at 32 and keeps 21.
  const Case cases[] = {
      {"empty", "", ""},
      {"45 bytes whole", Repeat('a', 45), Repeat('a', 45)},
      {"46 bytes", Repeat('a', 23) + Repeat('b', 23), Repeat('a', 22) + "..." + Repeat('b', 22)},
      {"45 bytes of two-byte characters whole", Repeat('a', 1) + e + e + Repeat('b', 40),
       Repeat('a', 1) + e + e + Repeat('b', 40)},
      {"a two-byte character across byte 22 of the head", Repeat('a', 21) + e + Repeat('b', 30),
       Repeat('a', 21) + "..." + Repeat('b', 22)},
      {"a two-byte character across the tail's start", Repeat('a', 30) + e + Repeat('b', 21),
       Repeat('a', 22) + "..." + Repeat('b', 21)},
      {"a three-byte character ending at byte 22", Repeat('a', 19) + euro + Repeat('b', 30),
       Repeat('a', 19) + euro + "..." + Repeat('b', 22)},
      {"four-byte characters on both sides", Repeat('a', 20) + guitar + Repeat('c', 10) + guitar + Repeat('b', 20),
       Repeat('a', 20) + "..." + Repeat('b', 20)},
      {"a character starting exactly where the tail starts", Repeat('a', 30) + euro + Repeat('b', 19),
       Repeat('a', 22) + "..." + euro + Repeat('b', 19)},
      // Latin-1 bytes are not UTF-8: each counts as a character of its own and is kept as it is.
      {"bytes that are not UTF-8", Repeat('\xE9', 50), Repeat('\xE9', 22) + "..." + Repeat('\xE9', 22)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shown = EllipsizeFileName(c.name);
    EXPECT_EQ(shown, c.shown);
    // 22 + 3 + 22 = 47, so a shortened name can be longer than the 45 bytes allowed whole: the
    // 46-byte case grows by one.
    EXPECT_LE(shown.size(), 47u);
  }
}

TEST(FileNameOfPath, OnlySlashSeparatesComponents)
{
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
  };
  // In every case folder followed by name gives back the path, because the folder keeps its final
  // slash. A backslash is an ordinary character, so a path with no slash is all name and has an
  // empty folder.
  const Case cases[] = {
      {"/home/me/amps/Plexi.qor", "Plexi.qor", "/home/me/amps/"},
      {"/home/me/cabs\\old/4x12 \\ V30.wav", "4x12 \\ V30.wav", "/home/me/cabs\\old/"},
      {"C:\\amps\\Plexi.qor", "C:\\amps\\Plexi.qor", ""},
      {"Plexi.qor", "Plexi.qor", ""},
      {"/Plexi.qor", "Plexi.qor", "/"},
      {"/home/me/", "", "/home/me/"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileNameOfPath(c.path), c.name);
    EXPECT_EQ(FolderOfPath(c.path), c.folder);
  }
}
