/*
 * Checks the UTF-8 helpers on literal byte strings: repairing and validating text, cutting it at a
 * byte limit, and encoding single code points. Validation is also checked against repair, since
 * text is valid exactly when repairing leaves it unchanged.
 */
#include "framework/graphics/utf8.h"

#include <gtest/gtest.h>

using namespace iplug::igraphics;

TEST(UTF8, IllFormedSequencesBecomeOneReplacementCharacterEach)
{
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  // E2 82 could begin a real character, so the pair becomes one replacement. ED cannot be followed
  // by A0, so there each byte is replaced separately.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xC3", "caf" + fffd},                       // cut inside a character
      {"\xE2\x82", fffd},                              // a cut three-byte character is one subpart
      {"\xFF\xFE", fffd + fffd},                       // bytes that never start a character
      {"\xC0\xAF", fffd + fffd},                       // overlong "/"
      {"\xED\xA0\x80", fffd + fffd + fffd},            // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // past U+10FFFF
      {"\xF0\x9F\x8E\xB8 ok", "\xF0\x9F\x8E\xB8 ok"},  // four bytes, valid
      {"a\x80z", "a" + fffd + "z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SanitizeUTF8(c.in), c.out);
    EXPECT_EQ(IsValidUTF8(c.in), c.in == c.out);
    EXPECT_TRUE(IsValidUTF8(SanitizeUTF8(c.in)));
  }
}

TEST(UTF8, APrefixEndsOnACharacterBoundary)
{
  // Characters start at bytes 0, 1, 2 and 4 of 7. A limit of 3 would split the third character and
  // falls back to 2; a limit of 6 falls back to 4.
  const std::string text = "ab\xC3\xA9\xE2\x82\xAC"; // "abé€"
  EXPECT_EQ(UTF8PrefixLength(text, 2), 2u);
  EXPECT_EQ(UTF8PrefixLength(text, 3), 2u);
  EXPECT_EQ(UTF8PrefixLength(text, 4), 4u);
  EXPECT_EQ(UTF8PrefixLength(text, 6), 4u);
  EXPECT_EQ(UTF8PrefixLength(text, 100), text.size());
}

TEST(UTF8, CodePointsAreEncodedInTheFewestBytes)
{
  struct Case {
    char32_t cp;
    std::string bytes;
  };
  // Mostly the values on either side of a change in length, such as 7F and 80.
  const Case cases[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F3B8, "\xF0\x9F\x8E\xB8"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.cp));
    // Filled with x so that a missing terminator would show up in the comparison.
    char out[5] = {'x', 'x', 'x', 'x', 'x'};
    ASSERT_EQ(EncodeUTF8(c.cp, out), c.bytes.size());
    EXPECT_EQ(std::string(out), c.bytes) << "NUL-terminated";
    EXPECT_TRUE(IsValidUTF8(out));
  }
}
