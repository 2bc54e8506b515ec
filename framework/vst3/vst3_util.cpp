/*
 * Moves text and bytes across the plug-in boundary, where strings sit in fixed arrays and a stream
 * may handle fewer bytes than asked. CopyUtf16 decodes its input one code point at a time through
 * DecodeUtf8, and ToUtf8 goes the other way. The read and write loops advance until everything is
 * moved or the stream gives up. No state is kept between calls.
 */
#include "framework/vst3/vst3_util.h"

#include <algorithm>
#include <climits>

#include "framework/graphics/utf8.h"

namespace vst3 {

void CopyText(char8* dest, std::size_t size, std::string_view text)
{
  if (size == 0) {
    return;
  }
  const std::size_t n = std::min(text.size(), size - 1);
  // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
  if (n > 0) {
    std::memcpy(dest, text.data(), n);
  }
  std::memset(dest + n, 0, size - n);
}

namespace {

// Decodes one code point at text[i], advancing i; malformed or overlong sequences give U+FFFD.
char32_t DecodeUtf8(std::string_view text, std::size_t& i)
{
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  ++i;
  for (int k = 0; k < extra; ++k) {
    // The byte that breaks a sequence is not consumed, so the next call decodes it afresh: C3 41
    // gives U+FFFD and then 'A'.
    if (i >= text.size() || (byte(i) & 0xC0) != 0x80) {
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (byte(i) & 0x3F);
    ++i;
  }
  // min catches overlong forms: C0 80 decodes to 0, which is below the 0x80 a two-byte form must
  // reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0xFFFD;
  }
  return cp;
}

} // namespace

void CopyUtf16(char16* dest, std::size_t size, std::string_view utf8)
{
  if (size == 0) {
    return;
  }
  std::size_t out = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = DecodeUtf8(utf8, i);
    const std::size_t units = cp >= 0x10000 ? 2 : 1;
    if (out + units > size - 1) {
      break;
    }
    if (units == 2) {
      // U+1F600 leaves 0xF600 after the subtraction, which splits into D83D and DE00.
      dest[out++] = static_cast<char16>(0xD800 + ((cp - 0x10000) >> 10));
      dest[out++] = static_cast<char16>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      dest[out++] = static_cast<char16>(cp);
    }
  }
  std::fill(dest + out, dest + size, char16{0});
}

std::string ToUtf8(const char16* text, std::size_t max_units)
{
  std::string out;
  if (text == nullptr) {
    return out;
  }
  for (std::size_t i = 0; i < max_units && text[i] != 0; ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < max_units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    char bytes[5];
    out.append(bytes, iplug::igraphics::EncodeUTF8(cp, bytes));
  }
  return out;
}

bool ReadFully(IBStream& stream, void* buffer, std::size_t size)
{
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    const int32 ask = static_cast<int32>(std::min<std::size_t>(size, INT32_MAX));
    int32 got = 0;
    // Success with 0 bytes would loop forever, and a count above ask would wrap size around. On
    // failure the buffer may be partly filled.
    if (stream.read(p, ask, &got) != kResultOk || got <= 0 || got > ask) {
      return false;
    }
    p += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteFully(IBStream& stream, const void* buffer, std::size_t size)
{
  // The interface takes a non-const pointer but a stream never writes into the source.
  auto* p = static_cast<char*>(const_cast<void*>(buffer));
  while (size > 0) {
    const int32 ask = static_cast<int32>(std::min<std::size_t>(size, INT32_MAX));
    int32 put = 0;
    // Bytes the stream accepted before a failure stay written.
    if (stream.write(p, ask, &put) != kResultOk || put <= 0 || put > ask) {
      return false;
    }
    p += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

std::string ToHex(const Uid& id)
{
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : id.bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

} // namespace vst3
