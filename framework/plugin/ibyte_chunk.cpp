/*
 * Appends values to a byte vector and reads them back by position. Reads keep no cursor: each
 * returns the position after what it read, which the caller passes to the next read, or -1 on
 * failure. Strings are built from the raw byte calls plus a length prefix.
 */
#include "framework/plugin/ibyte_chunk.h"

#include <cassert>
#include <limits>

namespace iplug {

namespace {

// True when [startPos, startPos + size) lies inside a buffer of total bytes. 64-bit so that a
// large size near INT_MAX cannot wrap.
bool Fits(int startPos, int size, int total)
{
  if (startPos < 0 || size < 0)
    return false;
  // Ending exactly at the end fits: start 8, size 4, total 12.
  return static_cast<int64_t>(startPos) + static_cast<int64_t>(size) <= static_cast<int64_t>(total);
}

} // namespace

int IByteChunk::PutBytes(const void* data, int size)
{
  assert(size >= 0);
  // Repeats the check for builds where assert is compiled out.
  if (size <= 0)
    return Size();
  const auto* bytes = static_cast<const uint8_t*>(data);
  mBytes.insert(mBytes.end(), bytes, bytes + size);
  return Size();
}

int IByteChunk::GetBytes(void* buffer, int size, int startPos) const
{
  if (!Fits(startPos, size, Size()))
    return -1;
  // memcpy must not be given null pointers even for zero bytes, and an empty chunk's data() may be
  // null.
  if (size > 0)
    std::memcpy(buffer, mBytes.data() + startPos, static_cast<size_t>(size));
  return startPos + size;
}

int IByteChunk::PutStr(const char* text)
{
  const size_t length = text ? std::strlen(text) : 0;
  assert(length <= static_cast<size_t>(std::numeric_limits<int32_t>::max()));
  return PutStr(text, static_cast<int>(length));
}

int IByteChunk::PutStr(const char* text, int length)
{
  assert(length >= 0);
  const int32_t prefix = static_cast<int32_t>(length);
  // Lowest byte first, whatever the machine's order: 300 is stored as 2C 01 00 00.
  uint8_t lengthBytes[4] = {static_cast<uint8_t>(prefix & 0xFF), static_cast<uint8_t>((prefix >> 8) & 0xFF),
                            static_cast<uint8_t>((prefix >> 16) & 0xFF), static_cast<uint8_t>((prefix >> 24) & 0xFF)};
  PutBytes(lengthBytes, 4);
  return PutBytes(text, length);
}

int IByteChunk::GetStr(WDL_String& str, int startPos) const
{
  uint8_t lengthBytes[4];
  const int afterLength = GetBytes(lengthBytes, 4, startPos);
  if (afterLength < 0) {
    str.Set("");
    return -1;
  }
  // Assembled unsigned, so the top byte can fill the sign bit; FF FF FF FF becomes -1, which Fits
  // then rejects.
  const int32_t length = static_cast<int32_t>(
      static_cast<uint32_t>(lengthBytes[0]) | (static_cast<uint32_t>(lengthBytes[1]) << 8) |
      (static_cast<uint32_t>(lengthBytes[2]) << 16) | (static_cast<uint32_t>(lengthBytes[3]) << 24));
  if (!Fits(afterLength, length, Size())) {
    str.Set("");
    return -1;
  }
  // The explicit length carries NULs inside the text along.
  str.Set(std::string_view(reinterpret_cast<const char*>(mBytes.data()) + afterLength, static_cast<size_t>(length)));
  return afterLength + length;
}

int IByteChunk::Resize(int newSize)
{
  // A negative size cast directly to size_t would become a huge request, so it is treated as 0.
  mBytes.resize(newSize < 0 ? 0 : static_cast<size_t>(newSize), 0);
  return Size();
}

} // namespace iplug
