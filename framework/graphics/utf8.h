// UTF-8 checks for text that reaches the drawing context [any thread; allocates].
//
// Cairo refuses a string that is not valid UTF-8 by putting its context into a sticky error
// state, after which every drawing call of the frame is silently dropped. File names on Linux
// need not be UTF-8 and a byte-counting cut can split a character, so every text is passed
// through SanitizeUTF8 before it reaches Cairo.
#pragma once

#include <string>
#include <string_view>

namespace iplug {
namespace igraphics {

// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUTF8(std::string_view text);

// text with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed subpart),
// so a cut character at the end becomes one replacement character.
std::string SanitizeUTF8(std::string_view text);

// The length of the longest prefix of text, at most maxBytes, that ends on a character boundary.
size_t UTF8PrefixLength(std::string_view text, size_t maxBytes);

// The character boundary after / before byte offset i, for a caret stepping over whole
// characters: a byte and the continuation bytes (10xxxxxx) that follow it are one step, so a
// stray continuation byte goes with the byte before it. Limited to 0 .. text.size().
size_t UTF8NextBoundary(std::string_view text, size_t i);
size_t UTF8PreviousBoundary(std::string_view text, size_t i);

// Writes cp (a code point up to U+10FFFF that is no surrogate) as UTF-8 into out, which has room
// for four bytes and the NUL written after them; returns the bytes before the NUL. Allocates
// nothing.
size_t EncodeUTF8(char32_t cp, char* out);

} // namespace igraphics
} // namespace iplug
