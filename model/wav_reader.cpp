/*
 * Reads a mono or stereo WAV impulse response, from a file or from bytes in memory, and turns it
 * into a model record for the Linear architecture. Both sources offer the same bounds-checked
 * Read, so one template parser serves them. The parser walks the RIFF chunks, requires the format
 * before the data, checks the frame count against the memory and length limits, and then converts
 * the samples to floats grouped by channel. Format errors go through throw_wav_error, which puts
 * the input's name in the message.
 */
#include "model/wav_reader.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "model/linear/linear.h"
#include "model/linear/linear_footprint.h"
#include "model/memory_budget.h"

namespace qor {

namespace {

// Layout as read (little-endian):
//
//   0  "RIFF"   4  size S (chunks run from 12 to S + 8)   8  "WAVE"
//   12 chunk: id[4] size n[4] content[n] (pad byte when n is odd) ... up to S + 8
//
//   "fmt " content (first min(n, 40) bytes, missing ones 0):
//     0 tag[2]  2 channels[2]  4 rate[4]  8 byte rate[4]  12 block align[2]  14 bits[2]
//     16 extension size[2]  18 valid bits[2]  20 channel mask[4]  24 sub-format code[4]
//     28 rest of the sub-format GUID[12]
//   "data" content: interleaved frames, channel 0 first.

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr std::array<unsigned char, 12> kBaseGuidRest = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                         0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const unsigned char* p)
{
  // Each byte is widened to unsigned first, because a top byte of 0x80 or more shifted as an int
  // would reach the sign bit. Assembling by shifts gives the same value on any host byte order.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Borrows the caller's bytes without copying them, so they must stay valid while the source is in
// use.
class MemorySource {
public:
  MemorySource(const unsigned char* data, std::size_t size)
      : mData(data)
      , mSize(size)
  {
  }
  std::uint64_t Length() const { return mSize; }
  bool Read(std::uint64_t offset, unsigned char* dst, std::size_t n)
  {
    // Compares with the remaining length, since offset + n could wrap. With 100 bytes, a read of 8
    // at offset 96 fails because 4 remain.
    if (offset > mSize || n > mSize - offset)
      return false;
    // An empty source may have a null pointer, which memcpy must not be given even for zero bytes.
    if (n > 0)
      std::memcpy(dst, mData + offset, n);
    return true;
  }

private:
  const unsigned char* mData;
  std::size_t mSize;
};

// Open must succeed before reading: until then the length is 0 and any non-empty Read is refused.
// mPosition tracks where the stream stands, so consecutive reads need no seek.
class FileSource {
public:
  explicit FileSource(const std::filesystem::path& path) { mStream.open(path, std::ios::binary | std::ios::ate); }
  // False when the file cannot be opened or its length cannot be told.
  bool Open()
  {
    if (!mStream.is_open())
      return false;
    const std::streamoff end = mStream.tellg();
    if (end < 0)
      return false;
    mLength = static_cast<std::uint64_t>(end);
    mPosition = mLength; // opened at the end to take the length
    return true;
  }
  std::uint64_t Length() const { return mLength; }
  bool Read(std::uint64_t offset, unsigned char* dst, std::size_t n)
  {
    if (offset > mLength || n > mLength - offset)
      return false;
    // Drops the error state a short read may have left, which would make the following seek and
    // read fail.
    mStream.clear();
    if (offset != mPosition) {
      mStream.seekg(static_cast<std::streamoff>(offset));
      if (!mStream)
        return false;
    }
    mStream.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(n));
    if (mStream.gcount() != static_cast<std::streamsize>(n)) {
      // The stream position is unknown after a short read. No valid offset equals this value, so
      // the next Read has to seek.
      mPosition = UINT64_MAX;
      return false;
    }
    mPosition = offset + n;
    return true;
  }

private:
  std::ifstream mStream;
  std::uint64_t mLength = 0;
  std::uint64_t mPosition = 0;
};

struct WavFormat {
  std::uint32_t tag = 0; // after the extensible sub-format has replaced it
  int channels = 0;
  std::uint32_t sample_rate = 0;
  int bits = 0;
  int block_align = 0;
};

// The response becomes a Linear model of one input and `channels` outputs, and the record keeps
// the samples for a second instance, which a mono cabinet runs on its second channel. The record
// and the models of one cabinet must fit the memory budget together, and the model's history,
// with the block a load is budgeted for, the model's own limit.
void check_wav_frames(std::int64_t frames, int channels, const std::string& name)
{
  const std::int64_t instances = channels == 1 ? 2 : 1;
  const std::int64_t bytes =
      MemoryTally()
          .Block(frames * channels, sizeof(float)) // the samples, moved into the record
          .Add(instances, linear::linear_memory_bound(1, channels, frames, frames, kBudgetBlockFrames))
          .Add(1024) // the record's configuration
          .Bytes();
  // Memory already reserved counts against the same budget, although the message reports just what
  // this response needs.
  if (bytes + reserved_memory() > memory_budget())
    throw_wav_error(name, "impulse response is too long: " + std::to_string(frames) + " frames of " +
                              std::to_string(channels) + (channels == 1 ? " channel need " : " channels need ") +
                              describe_bytes(bytes) + (instances == 2 ? " as a cabinet's two models" : " as a model") +
                              ", and one cabinet may use at most " + describe_bytes(memory_budget()));
  // This limit is separate from the memory budget. A sum equal to the limit passes, so the
  // message's figure is the largest accepted frame count.
  if (frames + 32LL * kBudgetBlockFrames > Linear::kMaxInputBufferSamples)
    throw_wav_error(name, "impulse response is too long: " + std::to_string(frames) + " frames, at most " +
                              std::to_string(Linear::kMaxInputBufferSamples - 32LL * kBudgetBlockFrames));
}

// Makes one pass over the chunks, then one over the samples. sample_rate and channels are written
// after the last sample is converted, so a failure leaves the caller's values alone.
template <class Source>
std::vector<float> parse_wav(Source& source, const std::string& name, double& sample_rate, int& channels)
{
  // Never returns, because throw_wav_error throws; the code after each check relies on that.
  auto fail = [&](const char* message) { throw_wav_error(name, message); };
  const std::uint64_t length = source.Length();
  if (length < 12)
    fail("missing RIFF/WAVE header");
  unsigned char header[12];
  if (!source.Read(0, header, sizeof header))
    fail("truncated file");
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
    fail("expected RIFF/WAVE");
  const std::uint64_t riff_size = u32(header + 4);
  const std::uint64_t riff_end = riff_size + 8; // 64-bit: S + 8 must not wrap
  // The size counts from byte 8 and so includes the 4 bytes of "WAVE". A size of 36 ends the
  // chunks at byte 44; a file may be longer, and the bytes beyond are not read.
  if (riff_size < 4 || length < riff_end)
    fail("invalid RIFF size");

  bool have_format = false;
  WavFormat format;
  bool have_data = false;
  std::uint64_t data_offset = 0;
  std::uint64_t data_size = 0;
  for (std::uint64_t pos = 12; riff_size > 4 && pos < riff_end;) {
    if (riff_end - pos < 8)
      fail("incomplete chunk header");
    unsigned char chunk[8];
    if (!source.Read(pos, chunk, sizeof chunk))
      fail("truncated file");
    const std::uint64_t n = u32(chunk + 4);
    const std::uint64_t padded = n + (n & 1);
    // At least 8 bytes remain here, so the subtraction cannot wrap. The pad byte must fit as well:
    // with 12 content bytes left, a size of 11 takes 12 and passes, while 13 takes 14 and fails.
    if (padded > riff_end - pos - 8)
      fail("chunk exceeds RIFF bounds");

    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (have_format || n < 16)
        fail("invalid or duplicate format chunk");
      std::array<unsigned char, 40> f{};
      if (!source.Read(pos + 8, f.data(), static_cast<std::size_t>(std::min<std::uint64_t>(n, f.size()))))
        fail("truncated file");
      WavFormat parsed;
      parsed.tag = u16(&f[0]);
      parsed.channels = u16(&f[2]);
      parsed.sample_rate = u32(&f[4]);
      const std::uint64_t byte_rate = u32(&f[8]);
      parsed.block_align = u16(&f[12]);
      parsed.bits = u16(&f[14]);
      if (parsed.channels != 1 && parsed.channels != 2)
        fail("only mono or stereo impulse responses are supported");
      if (parsed.tag == kTagExtensible) {
        if (n < 40)
          fail("invalid extensible format");
        const std::uint64_t extension_size = u16(&f[16]);
        // The extension starts at byte 18, after its own size field, and needs 22 bytes: 2 for
        // valid bits, 4 for the channel mask and 16 for the sub-format. That gives the 40 bytes
        // required above.
        if (extension_size < 22 || n < extension_size + 18)
          fail("invalid extensible format");
        const int valid_bits = u16(&f[18]);
        // PCM may use fewer valid bits than its container, such as 24 in 32. The conversion below
        // still scales by the container's width.
        if (valid_bits == 0 || valid_bits > parsed.bits)
          fail("invalid valid-bits field");
        if (std::memcmp(&f[28], kBaseGuidRest.data(), kBaseGuidRest.size()) != 0)
          fail("unsupported extensible subtype");
        // From here on an extensible file is treated like one that carried the plain tag, so both
        // pass the same checks.
        parsed.tag = u32(&f[24]);
        if (parsed.tag == kTagFloat && valid_bits != parsed.bits)
          fail("invalid floating-point valid-bits field");
      }
      const bool pcm = parsed.tag == kTagPcm && (parsed.bits == 16 || parsed.bits == 24 || parsed.bits == 32);
      const bool ieee = parsed.tag == kTagFloat && parsed.bits == 32;
      if (!pcm && !ieee)
        fail("supported formats are PCM 16/24/32-bit and IEEE float 32-bit");
      // Stereo 24-bit at 48000 needs a block align of 2 * 3 = 6 and a byte rate of 288000. The
      // product is taken in 64 bits so that a large rate cannot wrap. Passing also means
      // block_align is non-zero, which the later divisions need.
      if (parsed.sample_rate == 0 || parsed.block_align != parsed.channels * (parsed.bits / 8) ||
          byte_rate != static_cast<std::uint64_t>(parsed.sample_rate) * static_cast<std::uint64_t>(parsed.block_align))
        fail("invalid sample rate or block alignment");
      format = parsed;
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // The format has to come first. As a result, have_data implies a checked format once the
      // loop is done.
      if (!have_format || have_data)
        fail("missing format or duplicate data chunk");
      data_offset = pos + 8;
      data_size = n;
      have_data = true;
    }
    // Chunks with other ids are skipped here by their size. Each pass advances by at least 8
    // bytes, so the loop ends.
    pos += 8 + padded;
  }

  // The order of the tests matters: without a data chunk block_align may still be 0, and the
  // remainder must not be evaluated.
  if (!have_data || data_size == 0 || data_size % static_cast<std::uint64_t>(format.block_align) != 0)
    fail("missing, empty, or incomplete sample data");
  const std::uint64_t frames = data_size / static_cast<std::uint64_t>(format.block_align);
  if (frames > static_cast<std::uint64_t>(INT_MAX))
    fail("impulse response is too long");
  // Runs before the sample vector is allocated, so an oversized response is refused without
  // claiming memory for it.
  check_wav_frames(static_cast<std::int64_t>(frames), format.channels, name);

  const std::size_t chans = static_cast<std::size_t>(format.channels);
  const std::size_t frame_count = static_cast<std::size_t>(frames);
  std::vector<float> samples(chans * frame_count);
  const int bytes = format.bits / 8;
  // Maps full scale to 1: for 16 bits the factor is 1/32768, so -32768 becomes -1.0 and 32767
  // stays just below 1. Float samples do not use it.
  const double scale = 1.0 / static_cast<double>(1ULL << (format.bits - 1));
  // Read through a fixed block of whole frames; the data chunk lies inside the file (checked above).
  std::array<unsigned char, 12 * 1024> block;
  // The accepted frame sizes of 2, 3, 4, 6 and 8 bytes all divide 12288, so a full block leaves no
  // gap; 24-bit stereo fits 2048 frames.
  const std::size_t frames_per_block = block.size() / static_cast<std::size_t>(format.block_align);
  // The inner loop advances frame, so there is no step here.
  for (std::size_t frame = 0; frame < frame_count;) {
    const std::size_t count = std::min(frames_per_block, frame_count - frame);
    const std::size_t byte_count = count * static_cast<std::size_t>(format.block_align);
    if (!source.Read(data_offset + frame * static_cast<std::size_t>(format.block_align), block.data(), byte_count))
      fail("truncated file");
    const unsigned char* p = block.data();
    for (std::size_t i = 0; i < count; ++i, ++frame) {
      for (std::size_t c = 0; c < chans; ++c, p += bytes) {
        float value;
        if (format.tag == kTagFloat) {
          // Copied bytewise because p points into a byte buffer and need not be aligned for a
          // float.
          std::memcpy(&value, p, sizeof value);
          if (!std::isfinite(value))
            fail("non-finite sample");
        } else {
          std::int32_t v;
          if (bytes == 2)
            v = static_cast<std::int16_t>(u16(p));
          else if (bytes == 3) {
            v = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
            // Bytes FF FF FF give 16777215, and subtracting 16777216 yields -1.
            if (v & 0x800000)
              v -= 0x1000000; // sign of the 24-bit value
          } else
            v = static_cast<std::int32_t>(u32(p));
          // Scaling in double holds a 32-bit integer exactly, so rounding happens once, on the
          // conversion to float.
          value = static_cast<float>(static_cast<double>(v) * scale);
        }
        // Interleaved frames become one run per channel: with 1000 stereo frames, frame 5 of
        // channel 1 lands at index 1005.
        samples[c * frame_count + frame] = value;
      }
    }
  }

  sample_rate = static_cast<double>(format.sample_rate);
  channels = format.channels;
  return samples;
}

void fill_record(std::vector<float> samples, double rate, int channels, ModelRecord& record)
{
  // Recovers the frame count from the total, so receptive_field times out_channels always equals
  // the number of weights. channels must not be 0; parse_wav lets through 1 or 2.
  const auto frames = static_cast<unsigned long long>(samples.size() / static_cast<std::size_t>(channels));
  nlohmann::json config = {
      {"receptive_field", frames}, {"bias", false}, {"in_channels", 1}, {"out_channels", channels}};
  record.version = latest_supported_version;
  record.architecture = "Linear";
  record.config = std::move(config);
  record.metadata = nullptr;
  record.weights = std::move(samples);
  record.expected_sample_rate = rate;
}

} // namespace

void throw_wav_error(const std::filesystem::path& path, const std::string& message)
{
  throw std::runtime_error("Could not load WAV impulse response [" + path.string() + "]: " + message);
}

std::vector<float> load_impulse_response_wav(const std::filesystem::path& path, double& sample_rate, int& channels)
{
  // A directory or a device opens as a stream on Linux but is no file of samples.
  std::error_code ec;
  // The error_code overload returns false instead of throwing, so a missing or unreachable path
  // gets the same message as a failed open.
  if (!std::filesystem::is_regular_file(path, ec))
    throw_wav_error(path, "cannot open file");
  FileSource source(path);
  if (!source.Open())
    throw_wav_error(path, "cannot open file");
  return parse_wav(source, path.string(), sample_rate, channels);
}

std::vector<float> parse_impulse_response_wav(const unsigned char* data, std::size_t size, const std::string& name,
                                              double& sample_rate, int& channels)
{
  // The source lives for this call, so the caller's bytes need not outlast it.
  MemorySource source(data, size);
  return parse_wav(source, name, sample_rate, channels);
}

void read_wav_model_record(const std::filesystem::path& path, ModelRecord& record)
{
  double rate = 0.0;
  int channels = 0;
  std::vector<float> samples = load_impulse_response_wav(path, rate, channels);
  // Reached after the whole file has parsed, so a failed load leaves the caller's record
  // unchanged.
  fill_record(std::move(samples), rate, channels, record);
}

void parse_wav_model_record(const unsigned char* data, std::size_t size, const std::string& name, ModelRecord& record)
{
  double rate = 0.0;
  int channels = 0;
  std::vector<float> samples = parse_impulse_response_wav(data, size, name, rate, channels);
  // Shares fill_record with the file path, so the same bytes give the same record either way.
  fill_record(std::move(samples), rate, channels, record);
}

} // namespace qor
