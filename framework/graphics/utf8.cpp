/*
 * Checks, repairs, cuts and writes UTF-8. Validation, repair and prefix cutting share one strict
 * decoder that reports either a character's length or how many bad bytes to step over. The caret
 * functions look only at the continuation bit pattern, so they also work on malformed text, but
 * their steps can differ from the decoder's there.
 */
#include "framework/graphics/utf8.h"

#include <algorithm>

namespace iplug {
namespace igraphics {

namespace {

// The length of the well-formed character at text[i], or 0 when the bytes from i on are not
// one. Also the length of the maximal ill-formed subpart through *bad when they are not.
size_t CharacterLength(std::string_view text, size_t i, size_t* bad)
{
  // Plain char may be signed, so without the cast bytes from 0x80 up would compare as negative.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
  if (c < 0x80) {
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    // C0 and C1 are left out of this range because they could only start overlong forms of ASCII.
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0)
      lo = 0xA0; // overlong
    if (c == 0xED)
      hi = 0x9F; // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0)
      lo = 0x90; // overlong
    if (c == 0xF4)
      hi = 0x8F; // past U+10FFFF
  } else {
    *bad = 1;
    return 0;
  }
  for (size_t k = 1; k < n; ++k) {
    // For text ending in E2 82, n is 3 and k reaches 2, so both bytes count as one bad run.
    if (i + k >= text.size()) {
      *bad = k;
      return 0;
    }
    const unsigned char b = byte(i + k);
    // Only the second byte has a narrowed range. ED A0 80 fails at k = 1 with one bad byte, and A0
    // and 80 then fail singly, giving three replacements.
    const bool ok = (k == 1) ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) {
      *bad = k;
      return 0;
    }
  }
  return n;
}

} // namespace

bool IsValidUTF8(std::string_view text)
{
  size_t i = 0;
  while (i < text.size()) {
    size_t bad = 0;
    const size_t n = CharacterLength(text, i, &bad);
    if (n == 0)
      return false;
    i += n;
  }
  return true;
}

std::string SanitizeUTF8(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t bad = 0;
    const size_t n = CharacterLength(text, i, &bad);
    if (n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      // bad is at least 1 on failure, so the loop always advances.
      i += bad;
    }
  }
  return out;
}

size_t UTF8PrefixLength(std::string_view text, size_t maxBytes)
{
  size_t i = 0;
  while (i < text.size()) {
    size_t bad = 0;
    size_t n = CharacterLength(text, i, &bad);
    // A bad run is kept whole and counted by its raw bytes; sanitizing the prefix afterwards can
    // make it longer than maxBytes.
    if (n == 0)
      n = bad;
    // A two-byte character after "a" does not fit in maxBytes 2 (1 + 2 > 2), so the result is 1.
    if (i + n > maxBytes)
      break;
    i += n;
  }
  return i;
}

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

size_t UTF8NextBoundary(std::string_view text, size_t i)
{
  if (i >= text.size())
    return text.size();
  ++i;
  while (i < text.size() && IsContinuation(text[i]))
    ++i;
  return i;
}

size_t UTF8PreviousBoundary(std::string_view text, size_t i)
{
  i = std::min(i, text.size());
  if (i == 0)
    return 0;
  --i;
  // Stops at 0 even if the first byte is a continuation byte.
  while (i > 0 && IsContinuation(text[i]))
    --i;
  return i;
}

size_t EncodeUTF8(char32_t cp, char* out)
{
  auto* o = reinterpret_cast<unsigned char*>(out);
  size_t n = 0;
  if (cp < 0x80) {
    o[n++] = static_cast<unsigned char>(cp);
  } else if (cp < 0x800) {
    o[n++] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    o[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC splits into 2, 02 and 2C (hex), written as E2 82 AC.
    o[n++] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    o[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    o[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  } else {
    o[n++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    o[n++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    o[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    o[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  }
  o[n] = 0;
  return n;
}

} // namespace igraphics
} // namespace iplug
