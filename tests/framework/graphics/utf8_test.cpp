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
  const std::string text = "ab\xC3\xA9\xE2\x82\xAC"; // "abé€"
  EXPECT_EQ(UTF8PrefixLength(text, 2), 2u);
  EXPECT_EQ(UTF8PrefixLength(text, 3), 2u);
  EXPECT_EQ(UTF8PrefixLength(text, 4), 4u);
  EXPECT_EQ(UTF8PrefixLength(text, 6), 4u);
  EXPECT_EQ(UTF8PrefixLength(text, 100), text.size());
}
