// Small helpers at the VST 3 boundary: the checked trampoline of ABI methods, references to host
// objects, fixed-size text fields, UTF-8/UTF-16 conversion and whole reads and writes on a host's
// byte stream. [any thread]; none of them throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/vst3/vst3_base.h"

namespace vst3 {

// Runs the body of an ABI method and turns any exception into kInternalError, so nothing escapes
// into the host. body returns the method's result code.
template <class F> tresult Guarded(F&& body) noexcept
{
  try {
    return body();
  } catch (...) {
    return kInternalError;
  }
}

// Gives back our reference on a host object, if we hold one, and forgets the pointer.
template <class T> void Release(T*& object)
{
  if (object != nullptr) {
    object->release();
    object = nullptr;
  }
}

// Copies text into a fixed char field of `size` bytes and zero-fills the rest. At most size - 1
// bytes are copied, so the field always ends with a NUL a host can rely on.
void CopyText(char8* dest, std::size_t size, std::string_view text);

// Converts UTF-8 text into a UTF-16 field of `size` units, zero-filled and always NUL-terminated.
// Malformed bytes become U+FFFD; truncation never splits a surrogate pair.
void CopyUtf16(char16* dest, std::size_t size, std::string_view utf8);

// Reads UTF-16 text up to its NUL or `max_units`, whichever comes first, as UTF-8. Unpaired
// surrogates become U+FFFD. Allocates.
std::string ToUtf8(const char16* text, std::size_t max_units);

// Reads exactly `size` bytes, looping over short reads. False when the stream fails or ends first.
bool ReadFully(IBStream& stream, void* buffer, std::size_t size);

// Writes exactly `size` bytes, looping over short writes. False when the stream fails or stalls.
bool WriteFully(IBStream& stream, const void* buffer, std::size_t size);

// The 32 upper-case hex digits of an ID's bytes in memory order (the form hosts print).
std::string ToHex(const Uid& id);

} // namespace vst3
