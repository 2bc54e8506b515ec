/*
 * Builds WAV files byte by byte and checks how they are read as impulse responses. A Format
 * describes the format chunk, chunk() and riff() wrap contents with their sizes, and single fields
 * can be overridden to break one rule at a time. The fixture passes the same bytes through the
 * file reader and the in-memory parser and requires equal results, or equal messages with the
 * outputs untouched. The tests cover sample scaling, stereo layout and the resulting Linear model,
 * skipped chunks, the error texts, truncation at each length, and paths that cannot be opened.
 */
#include "model/wav_reader.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

#include "model/loader.h"

namespace {

using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Bytes = std::vector<unsigned char>;

// Writes the low 16 bits, low byte first, and drops the rest: 0x8000 becomes 00 80. The "valid
// bits 0" case depends on the dropped upper half.
void put16(Bytes& b, std::uint32_t v)
{
  b.push_back(static_cast<unsigned char>(v & 0xFF));
  b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
// The low half goes first, so 0x12345678 is written as 78 56 34 12.
void put32(Bytes& b, std::uint32_t v)
{
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// Copies exactly four characters without a terminator, so shorter names need their padding spelled
// out, as in "fmt ".
void put_id(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// A chunk with its pad byte when the size is odd (unless pad is false).
Bytes chunk(const char* id, const Bytes& content, bool pad = true)
{
  Bytes b;
  put_id(b, id);
  // The size field counts the content alone, without the eight header bytes or the pad. Three
  // content bytes give a size of 3 but a chunk of 8 + 3 + 1 = 12 bytes.
  put32(b, static_cast<std::uint32_t>(content.size()));
  b.insert(b.end(), content.begin(), content.end());
  if (pad && content.size() % 2 == 1)
    b.push_back(0);
  return b;
}

// The defaults describe plain 16-bit mono PCM at 48000 Hz. Each test changes only the fields it is
// about, and fmt_content keeps the dependent ones consistent.
struct Format {
  std::uint32_t tag = 1;
  std::uint32_t channels = 1;
  std::uint32_t rate = 48000;
  std::uint32_t bits = 16;
  // Derived unless overridden (for the broken fields).
  std::int64_t block_align = -1;
  // Wider than the 32-bit field it fills, so that -1 can mean "derive it" while every 32-bit
  // value, such as 0xFFFFFFFC, remains usable as an override.
  std::int64_t byte_rate = -1;
  // Extensible only:
  std::uint32_t sub_format = 1;
  std::uint32_t valid_bits = 0; // 0: = bits
  // Counts the bytes after this field: valid bits 2, channel mask 4 and identifier 16. With the 18
  // bytes before them the format chunk is 40 bytes long.
  std::uint32_t extension_size = 22;
  bool base_guid = true;
};

// Follows the four bytes of sub_format, and together they fill the 16-byte subtype identifier.
const unsigned char kGuidRest[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

Bytes fmt_content(const Format& f)
{
  Bytes b;
  // Stereo 16-bit gives 2 * 16 / 8 = 4 bytes per frame, and at 48000 Hz a byte rate of 192000. An
  // overridden alignment also flows into the derived byte rate, so the two still agree with each
  // other.
  const std::uint32_t align = f.block_align >= 0 ? static_cast<std::uint32_t>(f.block_align) : f.channels * f.bits / 8;
  put16(b, f.tag);
  put16(b, f.channels);
  put32(b, f.rate);
  put32(b, f.byte_rate >= 0 ? static_cast<std::uint32_t>(f.byte_rate) : f.rate * align);
  put16(b, align);
  put16(b, f.bits);
  // Other tags end after 16 bytes, without an extension size field.
  if (f.tag == 0xFFFE) {
    put16(b, f.extension_size);
    // Since 0 stands for "same as bits", a literal zero in the file has to be requested through a
    // value whose low 16 bits are zero.
    put16(b, f.valid_bits != 0 ? f.valid_bits : f.bits);
    put32(b, f.channels == 2 ? 3 : 4); // channel mask, ignored
    put32(b, f.sub_format);
    b.insert(b.end(), kGuidRest, kGuidRest + 12);
    // Flips a single bit in the last byte of the identifier, so that a reader comparing only part
    // of it would be caught.
    if (!f.base_guid)
      b.back() ^= 1;
  }
  return b;
}

// "RIFF" S "WAVE" followed by the chunks; S is their length + 4 unless given.
Bytes riff(const std::vector<Bytes>& chunks, std::int64_t riff_size = -1)
{
  Bytes body;
  for (const auto& c : chunks)
    body.insert(body.end(), c.begin(), c.end());
  Bytes b;
  put_id(b, "RIFF");
  // The size leaves out the eight bytes of "RIFF" and the size itself but includes "WAVE". A
  // 24-byte format chunk and a 10-byte data chunk give 34 + 4 = 38 in a file of 46 bytes.
  put32(b, riff_size >= 0 ? static_cast<std::uint32_t>(riff_size) : static_cast<std::uint32_t>(body.size() + 4));
  put_id(b, "WAVE");
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes samples16(std::initializer_list<std::uint32_t> values)
{
  Bytes b;
  for (auto v : values)
    put16(b, v);
  return b;
}

Bytes wav16(std::initializer_list<std::uint32_t> values, std::uint32_t channels = 1)
{
  Format f;
  f.channels = channels;
  return riff({chunk("fmt ", fmt_content(f)), chunk("data", samples16(values))});
}

class WavReaderTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // mkdtemp overwrites the X characters in place, so the pattern must be a writable array. A
    // fresh directory for each test keeps parallel runs apart.
    char pattern[] = "/tmp/wav_reader_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mDir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(mDir); }

  std::filesystem::path Write(const Bytes& bytes, const std::string& name = "ir.wav")
  {
    const auto path = mDir / name;
    // The stream is a temporary that is destroyed at the end of the statement, which flushes and
    // closes the file before its path is returned. Writing under the same name again replaces the
    // earlier file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Reads through the file reader and the in-memory parser; both must agree.
  std::vector<float> Read(const Bytes& bytes, double& rate, int& channels)
  {
    const auto path = Write(bytes);
    // The readers return the rate and channel count through references, so each needs its own pair
    // of variables, or the second call would hide what the first one wrote.
    double memory_rate = rate;
    int memory_channels = channels;
    const auto from_memory =
        qor::parse_impulse_response_wav(bytes.data(), bytes.size(), path.string(), memory_rate, memory_channels);
    auto from_file = qor::load_impulse_response_wav(path, rate, channels);
    EXPECT_EQ(from_memory, from_file);
    EXPECT_EQ(memory_rate, rate);
    EXPECT_EQ(memory_channels, channels);
    return from_file;
  }

  // The failure message tail of both readers (identical), with the outputs checked unchanged.
  std::string Error(const Bytes& bytes)
  {
    const auto path = Write(bytes);
    const std::string prefix = "Could not load WAV impulse response [" + path.string() + "]: ";
    std::string tails[2];
    for (int reader = 0; reader < 2; ++reader) {
      // No reader would produce these values, so finding them afterwards proves that a failed read
      // wrote nothing to its outputs.
      double rate = -7.0;
      int channels = -7;
      try {
        if (reader == 0)
          qor::load_impulse_response_wav(path, rate, channels);
        else
          qor::parse_impulse_response_wav(bytes.data(), bytes.size(), path.string(), rate, channels);
        // Cannot equal an expected message, so a file that is wrongly accepted fails the caller's
        // comparison with a readable text.
        tails[reader] = "(accepted)";
      } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_THAT(what, StartsWith(prefix));
        // substr throws when its start lies past the end, so the start is capped for a message
        // shorter than the prefix.
        tails[reader] = what.substr(std::min(what.size(), prefix.size()));
      }
      EXPECT_EQ(rate, -7.0);
      EXPECT_EQ(channels, -7);
    }
    EXPECT_EQ(tails[0], tails[1]);
    return tails[0];
  }

  std::filesystem::path mDir;
};

TEST_F(WavReaderTest, ScalesEveryFormat)
{
  // Each integer width is divided by its own full scale, so the lowest value gives exactly -1 and
  // the highest just under 1. In 24 bits, 00 00 40 is 4194304, and 4194304 / 8388608 = 0.5. Float
  // samples must come through unchanged, even beyond 1 in magnitude.
  struct Case {
    const char* name;
    Format format;
    Bytes data;
    std::vector<float> expected;
  };
  Format pcm24;
  pcm24.bits = 24;
  Format pcm32;
  pcm32.bits = 32;
  Format ieee;
  ieee.tag = 3;
  ieee.bits = 32;
  Format ext24;
  ext24.tag = 0xFFFE;
  ext24.bits = 24;
  ext24.valid_bits = 20; // only tested, never used for scaling
  Format ext_float;
  ext_float.tag = 0xFFFE;
  ext_float.bits = 32;
  ext_float.sub_format = 3;
  Bytes floats;
  for (float v : {0.25f, -3.5f, 1e-30f}) {
    std::uint32_t u;
    // Copies the bit pattern, since a conversion would turn 0.25 into the integer 0.
    std::memcpy(&u, &v, 4);
    put32(floats, u);
  }
  const Case cases[] = {
      {"pcm16", Format{}, samples16({0x8000, 0x0000, 0x7FFF}), {-1.0f, 0.0f, 32767.0f / 32768.0f}},
      {"pcm24",
       pcm24,
       {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F},
       {-1.0f / 8388608, -1.0f, 8388607.0f / 8388608}},
      {"pcm32", pcm32, {0, 0, 0, 0x80, 1, 0, 0, 0}, {-1.0f, static_cast<float>(1.0 / 2147483648.0)}},
      {"float", ieee, floats, {0.25f, -3.5f, 1e-30f}},
      {"extensible pcm24", ext24, {0x00, 0x00, 0x40}, {0.5f}},
      {"extensible float", ext_float, floats, {0.25f, -3.5f, 1e-30f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double rate = 0;
    int channels = 0;
    EXPECT_EQ(Read(riff({chunk("fmt ", fmt_content(c.format)), chunk("data", c.data)}), rate, channels), c.expected);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(channels, 1);
  }
}

TEST_F(WavReaderTest, StereoBecomesChannelMajorAndALinearModel)
{
  // 0x1000 is 4096, and 4096 / 32768 = 0.125; the others are 0.25, 0.375 and 0.5. The file
  // interleaves the channels, but the result holds all of the left one first, then the right:
  // 0.125, 0.375, 0.25, 0.5.
  const Bytes bytes = wav16({0x1000, 0x2000, 0x3000, 0x4000}, 2); // (L0, R0), (L1, R1)
  double rate = 0;
  int channels = 0;
  EXPECT_EQ(Read(bytes, rate, channels), (std::vector<float>{0.125f, 0.375f, 0.25f, 0.5f}));
  EXPECT_EQ(channels, 2);

  // Any letter case of the extension goes to the WAV reader.
  for (const char* name : {"Cab.WAV", "cab.Wav"}) {
    SCOPED_TRACE(name);
    qor::ModelRecord record;
    auto model = qor::load_model(Write(bytes, name), record);
    EXPECT_EQ(record.version, qor::latest_supported_version);
    EXPECT_EQ(record.architecture, "Linear");
    // The receptive field counts frames per channel, so four samples in stereo give 2, and the
    // single input feeds both outputs.
    EXPECT_EQ(record.config,
              (nlohmann::json{{"receptive_field", 2u}, {"bias", false}, {"in_channels", 1}, {"out_channels", 2}}));
    EXPECT_TRUE(record.metadata.is_null());
    EXPECT_EQ(record.weights, (std::vector<float>{0.125f, 0.375f, 0.25f, 0.5f}));
    EXPECT_EQ(record.expected_sample_rate, 48000.0);
    ASSERT_EQ(model->InChannels(), 1);
    ASSERT_EQ(model->OutChannels(), 2);
    EXPECT_TRUE(model->AdaptsToSampleRate());
    model->Reset(48000, 8);
    // A single 1.0 followed by zeros makes each output repeat its channel's response, then fall to
    // zero once the two taps are over. The model runs at the file's own rate, so the values can be
    // compared exactly.
    std::vector<double> in = {1.0, 0.0, 0.0}, left(3), right(3);
    double* ip[] = {in.data()};
    double* op[] = {left.data(), right.data()};
    model->Process(ip, op, 3);
    EXPECT_EQ(left, (std::vector<double>{0.125, 0.375, 0.0}));
    EXPECT_EQ(right, (std::vector<double>{0.25, 0.5, 0.0}));
  }
}

TEST_F(WavReaderTest, SkipsOtherChunksAndTrailingBytes)
{
  const Bytes fmt = chunk("fmt ", fmt_content(Format{}));
  const Bytes data = chunk("data", samples16({0x4000}));
  const Bytes list = chunk("LIST", {'I', 'N', 'F'}); // odd size, with its pad byte
  Bytes large_fmt_content = fmt_content(Format{});
  // The content grows from 16 to 50 bytes, and the chunk size grows with it. The reader has to
  // move on by that size to find the data chunk.
  large_fmt_content.resize(50, 0xEE); // bytes beyond 40 are never read
  const std::vector<Bytes> layouts[] = {
      {list, fmt, data},
      {fmt, chunk("junk", Bytes(7, 1)), data, chunk("smpl", Bytes(4, 2))},
      {chunk("fmt ", large_fmt_content), data},
  };
  for (const auto& layout : layouts) {
    double rate = 0;
    int channels = 0;
    EXPECT_EQ(Read(riff(layout), rate, channels), std::vector<float>{0.5f});
  }
  // Bytes after the RIFF size are ignored.
  Bytes trailing = riff({fmt, data});
  // Added after riff() has written its size, so these bytes lie outside it; garbage_inside in the
  // next test raises the size to cover its extra bytes.
  trailing.insert(trailing.end(), {'x', 'y', 'z'});
  double rate = 0;
  int channels = 0;
  EXPECT_EQ(Read(trailing, rate, channels), std::vector<float>{0.5f});
}

TEST_F(WavReaderTest, EachErrorMessage)
{
  const Bytes fmt = chunk("fmt ", fmt_content(Format{}));
  const Bytes data = chunk("data", samples16({1, 2}));
  // The change is applied before the derived fields are worked out, so a case breaks only what it
  // names: with 8 bits, for example, the alignment and byte rate still fit.
  auto with_format = [&](auto change) {
    Format f;
    change(f);
    return riff({chunk("fmt ", fmt_content(f)), data});
  };
  auto extensible = [&](auto change) {
    return with_format([&](Format& f) {
      f.tag = 0xFFFE;
      change(f);
    });
  };
  Bytes short_extensible = fmt_content(Format{});
  // Brings the chunk to 18 bytes with an extension size that promises 22 more, none of which are
  // present.
  put16(short_extensible, 22); // an extensible tag with an 18-byte format chunk
  // Overwrites the tag with 0xFFFE, low byte first.
  short_extensible[0] = 0xFE;
  short_extensible[1] = 0xFF;
  Bytes ext_size_beyond_chunk = fmt_content([] {
    Format f;
    f.tag = 0xFFFE;
    // The chunk holds only 40 bytes, while 18 + 30 = 48 are announced.
    f.extension_size = 30; // needs 48 bytes
    return f;
  }());
  Bytes garbage_inside = riff({fmt, data});
  garbage_inside.insert(garbage_inside.end(), {1, 2, 3, 4, 5});
  // Raises the low byte of the RIFF size from 40 to 45, without a carry. The five extra bytes then
  // count as a chunk but are too few for its eight-byte header.
  garbage_inside[4] += 5;
  // The reader skips a pad byte after the three content bytes and so swallows the "f" of "fmt ".
  // The next size is then read one byte late as 00 00 00 01, which is 16777216 and far past the
  // end.
  const Bytes list_without_pad = riff({chunk("LIST", {'I', 'N', 'F'}, false), fmt, data});

  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  // In "chunk past the RIFF end" the size is 4 + 24 + 9 = 37, while the data chunk takes 10 bytes.
  // Its last byte is in the file but outside the RIFF, so the check has to use the RIFF end, not
  // the file's.
  const Case cases[] = {
      {"11 bytes", Bytes(11, 'R'), "missing RIFF/WAVE header"},
      {"RIFX",
       [&] {
         auto b = riff({fmt, data});
         b[3] = 'X';
         return b;
       }(),
       "expected RIFF/WAVE"},
      {"WAVX",
       [&] {
         auto b = riff({fmt, data});
         b[11] = 'X';
         return b;
       }(),
       "expected RIFF/WAVE"},
      {"RIFF size 3", riff({}, 3), "invalid RIFF size"},
      {"RIFF size past the end", riff({fmt, data}, 100), "invalid RIFF size"},
      // S + 8 wraps to 7 in 32 bits.
      {"RIFF size 0xFFFFFFFF", riff({fmt, data}, 0xFFFFFFFF), "invalid RIFF size"},
      {"no chunks", riff({}), "missing, empty, or incomplete sample data"},
      {"garbage inside the RIFF size", garbage_inside, "incomplete chunk header"},
      {"chunk past the RIFF end", riff({fmt, chunk("data", samples16({1}))}, 4 + 24 + 9), "chunk exceeds RIFF bounds"},
      // n + pad wraps to 0 in 32 bits.
      {"chunk size 0xFFFFFFFF",
       [&] {
         auto b = riff({fmt, data});
         // The data chunk starts at 12 + 24 = 36, so its size field occupies bytes 40 to 43.
         b[40] = b[41] = b[42] = b[43] = 0xFF;
         return b;
       }(),
       "chunk exceeds RIFF bounds"},
      {"LIST without its pad byte", list_without_pad, "chunk exceeds RIFF bounds"},
      {"short format", riff({chunk("fmt ", Bytes(14, 0)), data}), "invalid or duplicate format chunk"},
      {"two formats", riff({fmt, fmt, data}), "invalid or duplicate format chunk"},
      {"3 channels", with_format([](Format& f) { f.channels = 3; }),
       "only mono or stereo impulse responses are supported"},
      {"0 channels", with_format([](Format& f) { f.channels = 0; }),
       "only mono or stereo impulse responses are supported"},
      {"extensible in 18 bytes", riff({chunk("fmt ", short_extensible), data}), "invalid extensible format"},
      {"extension size 20", extensible([](Format& f) { f.extension_size = 20; }), "invalid extensible format"},
      {"extension beyond the chunk", riff({chunk("fmt ", ext_size_beyond_chunk), data}), "invalid extensible format"},
      {"valid bits 0", extensible([](Format& f) {
         f.valid_bits = 0xFFFF0000; /* written as 16 bits: 0 */
       }),
       "invalid valid-bits field"},
      {"valid bits 17", extensible([](Format& f) { f.valid_bits = 17; }), "invalid valid-bits field"},
      {"other GUID", extensible([](Format& f) { f.base_guid = false; }), "unsupported extensible subtype"},
      {"float valid bits 24", extensible([](Format& f) {
         f.sub_format = 3;
         f.bits = 32;
         f.valid_bits = 24;
       }),
       "invalid floating-point valid-bits field"},
      {"8-bit PCM", with_format([](Format& f) { f.bits = 8; }),
       "supported formats are PCM 16/24/32-bit and IEEE float 32-bit"},
      {"20-bit PCM", with_format([](Format& f) { f.bits = 20; }),
       "supported formats are PCM 16/24/32-bit and IEEE float 32-bit"},
      {"A-law", with_format([](Format& f) {
         f.tag = 6;
         f.bits = 8;
       }),
       "supported formats are PCM 16/24/32-bit and IEEE float 32-bit"},
      {"64-bit float", with_format([](Format& f) {
         f.tag = 3;
         f.bits = 64;
       }),
       "supported formats are PCM 16/24/32-bit and IEEE float 32-bit"},
      {"16-bit float", with_format([](Format& f) { f.tag = 3; }),
       "supported formats are PCM 16/24/32-bit and IEEE float 32-bit"},
      {"extensible A-law", extensible([](Format& f) { f.sub_format = 6; }),
       "supported formats are PCM 16/24/32-bit and IEEE float 32-bit"},
      {"rate 0", with_format([](Format& f) { f.rate = 0; }), "invalid sample rate or block alignment"},
      {"block align 3", with_format([](Format& f) { f.block_align = 3; }), "invalid sample rate or block alignment"},
      {"byte rate off by one", with_format([](Format& f) { f.byte_rate = 96001; }),
       "invalid sample rate or block alignment"},
      // rate x block align = 0x3FFFFFFFC wraps to 0xFFFFFFFC in 32 bits.
      {"byte rate wraps", with_format([](Format& f) {
         f.rate = 0xFFFFFFFF;
         f.channels = 2;
         // This matches the product after wrapping, so a check in 32 bits would accept the file;
         // only wider arithmetic sees the difference.
         f.byte_rate = 0xFFFFFFFC;
       }),
       "invalid sample rate or block alignment"},
      {"data before format", riff({data, fmt}), "missing format or duplicate data chunk"},
      {"two data chunks", riff({fmt, data, data}), "missing format or duplicate data chunk"},
      {"no data", riff({fmt}), "missing, empty, or incomplete sample data"},
      {"empty data", riff({fmt, chunk("data", {})}), "missing, empty, or incomplete sample data"},
      {"half a frame",
       riff({chunk("fmt ", fmt_content([] {
                     Format f;
                     // A stereo 16-bit frame takes 4 bytes, and the single sample below supplies
                     // 2.
                     f.channels = 2;
                     return f;
                   }())),
             chunk("data", samples16({1}))}),
       "missing, empty, or incomplete sample data"},
      {"NaN",
       [] {
         Format f;
         f.tag = 3;
         f.bits = 32;
         // The first sample is a valid 0.0 and only the second is not a number, so looking at the
         // first sample alone would not be enough.
         return riff({chunk("fmt ", fmt_content(f)), chunk("data", {0, 0, 0, 0, 0, 0, 0xC0, 0x7F})});
       }(),
       "non-finite sample"},
      {"infinity",
       [] {
         Format f;
         f.tag = 3;
         f.bits = 32;
         return riff({chunk("fmt ", fmt_content(f)), chunk("data", {0, 0, 0x80, 0xFF})});
       }(),
       "non-finite sample"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Error(c.bytes), c.message);
  }
}

TEST_F(WavReaderTest, TruncationAtEveryPoint)
{
  // The chunks take 12, 24 and 16 bytes, which with the 12-byte header makes 64. The odd-sized
  // LIST also puts a cut right before its pad byte.
  const Bytes whole = riff(
      {chunk("LIST", {'a', 'b', 'c'}), chunk("fmt ", fmt_content(Format{})), chunk("data", samples16({1, 2, 3, 4}))});
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(testing::Message() << "cut at " << length);
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    // The header sizes still describe the whole file.
    EXPECT_EQ(Error(cut), length < 12 ? "missing RIFF/WAVE header" : "invalid RIFF size");
    // The RIFF size made to fit the cut: whatever is missing is named, nothing is read past the end.
    if (length >= 12) {
      // Cut at 30, the size becomes 22 and six bytes remain after LIST, too few for a chunk
      // header. Cut at 40, the format chunk is only partly there, and cut at 48 it is complete but
      // no data follows.
      const std::uint32_t size = static_cast<std::uint32_t>(length - 8);
      // Bytes 4 to 7 hold the RIFF size, low byte first.
      for (int i = 0; i < 4; ++i)
        cut[4 + static_cast<size_t>(i)] = static_cast<unsigned char>(size >> (8 * i));
      const std::string tail = Error(cut);
      EXPECT_THAT(tail, testing::AnyOf(StrEq("incomplete chunk header"), StrEq("chunk exceeds RIFF bounds"),
                                       StrEq("missing, empty, or incomplete sample data")));
    }
  }
}

TEST_F(WavReaderTest, UnopenablePaths)
{
  // An empty file exists and opens, so it fails on its missing header and not as a path that
  // cannot be opened.
  EXPECT_EQ(Error(Bytes{}), "missing RIFF/WAVE header");
  // The second path is the test's own directory, which exists but is no regular file; it must give
  // the same message as the missing one.
  for (const auto& path : {mDir / "missing.wav", mDir}) {
    SCOPED_TRACE(path.string());
    double rate = 1;
    int channels = 1;
    EXPECT_THAT([&] { qor::load_impulse_response_wav(path, rate, channels); },
                ThrowsMessage<std::runtime_error>(
                    StrEq("Could not load WAV impulse response [" + path.string() + "]: cannot open file")));
  }
}

} // namespace
