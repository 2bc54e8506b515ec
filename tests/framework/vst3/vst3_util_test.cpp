// Text fields and stream helpers at the VST 3 boundary.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/vst3/vst3_util.h"

namespace {

using namespace vst3;

// Checks the text-field and stream helpers against exact bytes and units. The text tests fill
// fixed arrays, then compare contents, terminator and padding, or convert back with ToUtf8. The
// stream test runs WriteFully and then ReadFully on one TrickleStream, whose byte vector and read
// position carry the state between them, so the write must come first.
TEST(Vst3Util, CopyTextTruncatesAndZeroFills)
{
  char field[8];
  // The nonzero filler lets the loop below prove that CopyText itself cleared bytes 2 to 7; an
  // uninitialized array could hold zeros by chance.
  std::memset(field, 'x', sizeof field);
  CopyText(field, sizeof field, "Fx");
  EXPECT_STREQ(field, "Fx");
  for (std::size_t i = 2; i < sizeof field; ++i) {
    EXPECT_EQ(field[i], 0) << i;
  }
  CopyText(field, sizeof field, "much too long");
  EXPECT_EQ(std::string(field), "much to"); // 7 bytes and the NUL the host relies on
}

TEST(Vst3Util, Utf16RoundTripKeepsEveryPlane)
{
  struct Case {
    const char* name;
    std::string utf8;
  };
  const Case cases[] = {
      {"ascii", "Output"},
      {"two bytes", "\xC3\xA9t\xC3\xA9"},
      {"three bytes", "\xE2\x82\xAC 5"},
      {"four bytes", "a\xF0\x9F\x8E\xB8z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char16 field[128];
    CopyUtf16(field, 128, c.utf8);
    EXPECT_EQ(ToUtf8(field, 128), c.utf8);
  }
}

TEST(Vst3Util, Utf16TruncationNeverSplitsAPairAndMalformedInputIsReplaced)
{
  char16 field[3];
  CopyUtf16(field, 3, "a\xF0\x9F\x8E\xB8"); // 'a' + a pair needs 3 units plus the NUL
  EXPECT_EQ(field[0], u'a');
  EXPECT_EQ(field[1], 0);

  char16 bad[8];
  // 0xFF can never start a UTF-8 sequence and 0xC3 lacks its continuation byte, so each becomes
  // its own U+FFFD.
  CopyUtf16(bad, 8, "\xFF\xC3");
  EXPECT_EQ(bad[0], 0xFFFD);
  EXPECT_EQ(bad[1], 0xFFFD);
  EXPECT_EQ(bad[2], 0);

  const char16 lone[] = {0xD800, u'b', 0};
  // The literal is split because \xBD followed directly by b would be read as one longer hex
  // escape.
  EXPECT_EQ(ToUtf8(lone, 3), "\xEF\xBF\xBD"
                             "b");
}

// A stream that moves at most `chunk` bytes per call, as hosts may.
class TrickleStream : public IBStream {
public:
  explicit TrickleStream(int32 chunk)
      : mChunk(chunk)
  {
  }
  tresult queryInterface(const TUID, void**) override { return kNoInterface; }
  uint32 addRef() override { return 1; }
  uint32 release() override { return 1; }
  tresult read(void* buffer, int32 n, int32* got) override
  {
    const int32 k = std::min<int32>({n, mChunk, static_cast<int32>(mBytes.size() - mPos)});
    if (k > 0) {
      std::memcpy(buffer, mBytes.data() + mPos, static_cast<std::size_t>(k));
    }
    mPos += static_cast<std::size_t>(k);
    if (got) {
      *got = k;
    }
    // Exhaustion also returns success, with a count of 0: ten bytes in chunks of 3 come as 3, 3,
    // 3, 1, then 0. ReadFully must therefore notice the end from the count.
    return kResultOk;
  }
  tresult write(void* buffer, int32 n, int32* put) override
  {
    const int32 k = std::min(n, mChunk);
    mBytes.insert(mBytes.end(), static_cast<char*>(buffer), static_cast<char*>(buffer) + k);
    if (put) {
      *put = k;
    }
    return kResultOk;
  }
  tresult seek(int64, int32, int64*) override { return kNotImplemented; }
  tresult tell(int64*) override { return kNotImplemented; }

  std::vector<char> mBytes;
  std::size_t mPos = 0;

private:
  int32 mChunk;
};

TEST(Vst3Util, FullReadsAndWritesLoopOverShortTransfersAndReportAnEarlyEnd)
{
  TrickleStream s(3);
  const char text[] = "0123456789";
  ASSERT_TRUE(WriteFully(s, text, 10));
  EXPECT_EQ(std::string(s.mBytes.begin(), s.mBytes.end()), "0123456789");
  char back[10];
  ASSERT_TRUE(ReadFully(s, back, 10));
  EXPECT_EQ(std::string(back, 10), "0123456789");
  EXPECT_FALSE(ReadFully(s, back, 1)); // the stream is exhausted
}

} // namespace
