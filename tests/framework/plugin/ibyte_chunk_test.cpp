/*
 * Pins down the byte layout of IByteChunk and what its readers do with input that does not fit.
 * PutStr appends and returns the new size; Get and GetStr take a start position and return the
 * position after what they read, so one result is the start of the next read. FromBytes builds a
 * chunk from raw bytes, which lets the tests feed in malformed data that the writers would not
 * produce.
 */
#include "framework/plugin/ibyte_chunk.h"

#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

using iplug::IByteChunk;
using iplug::WDL_String;

namespace {

IByteChunk FromBytes(const std::vector<uint8_t>& bytes)
{
  IByteChunk chunk;
  chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  return chunk;
}

} // namespace

TEST(IByteChunk, StringIsLittleEndianLengthThenBytes)
{
  IByteChunk chunk;
  EXPECT_EQ(chunk.PutStr("abc"), 7);
  EXPECT_EQ(chunk.PutStr(""), 11);
  // "abc" takes 4 length bytes plus 3 text bytes, 7 in all, with no terminator; the empty string
  // adds just its 4 length bytes, giving 11.
  const std::vector<uint8_t> expected = {3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size()), expected);

  WDL_String text("stale");
  EXPECT_EQ(chunk.GetStr(text, 0), 7);
  EXPECT_EQ(text.str(), "abc");
  EXPECT_EQ(chunk.GetStr(text, 7), 11);
  EXPECT_EQ(text.str(), "");
}

TEST(IByteChunk, NumbersRoundTripAsNativeBytes)
{
  IByteChunk chunk;
  const double value = -1.25;
  const int32_t count = 0x01020304;
  chunk.Put(&value);
  chunk.Put(&count);
  ASSERT_EQ(chunk.Size(), 12);
  EXPECT_EQ(chunk.GetData()[8], 0x04); // little-endian on x86-64
  double readValue = 0.0;
  int32_t readCount = 0;
  EXPECT_EQ(chunk.Get(&readValue, 0), 8);
  EXPECT_EQ(chunk.Get(&readCount, 8), 12);
  EXPECT_EQ(readValue, value);
  EXPECT_EQ(readCount, count);
}

// Every read that does not fit returns -1, leaves numbers untouched and strings empty, and never
// reads outside the buffer (ASan checks the last part).
TEST(IByteChunk, ShortReadsFailWithoutTouchingTheDestination)
{
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int startPos;
  };
  // The bytes FE FF FF 7F are 0x7FFFFFFE, so adding the 4 bytes of the length field in int would
  // overflow; a bounds check has to avoid that sum.
  const Case cases[] = {
      {"empty chunk", {}, 0},
      {"length field cut", {3, 0, 0}, 0},
      {"text cut", {5, 0, 0, 0, 'a', 'b'}, 0},
      {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 0},
      {"length near INT_MAX", {0xFE, 0xFF, 0xFF, 0x7F, 'a'}, 0},
      {"start beyond end", {0, 0, 0, 0}, 5},
      {"negative start", {0, 0, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IByteChunk chunk = FromBytes(c.bytes);
    WDL_String text("stale");
    EXPECT_EQ(chunk.GetStr(text, c.startPos), -1);
    EXPECT_EQ(text.str(), "");
  }

  const IByteChunk seven = FromBytes({1, 2, 3, 4, 5, 6, 7});
  double value = 42.0;
  EXPECT_EQ(seven.Get(&value, 0), -1);
  EXPECT_EQ(value, 42.0);
  EXPECT_EQ(seven.Get(&value, INT_MAX), -1);
  uint8_t byte = 0;
  // Position 6 holds the last of seven bytes, so the read ends at 7, the size; a read starting
  // there has nothing left.
  EXPECT_EQ(seven.Get(&byte, 6), 7);
  EXPECT_EQ(seven.Get(&byte, 7), -1);
}

TEST(IByteChunk, StringsMayHoldAnyBytes)
{
  IByteChunk chunk = FromBytes({3, 0, 0, 0, 'a', 0, 'b'});
  WDL_String text;
  EXPECT_EQ(chunk.GetStr(text, 0), 7);
  EXPECT_EQ(text.GetLength(), 3);
  IByteChunk written;
  written.PutStr(text);
  EXPECT_EQ(written, chunk);
}
