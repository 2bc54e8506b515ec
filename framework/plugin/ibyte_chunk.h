// IByteChunk: the growable byte buffer that saved states are written into and read from
// [host thread; one thread per object].
//
// Layout of the values it holds: a string is a 32-bit little-endian signed length followed by
// that many bytes, no terminating NUL; a number is its native bytes (little-endian on x86-64).
// Every Get checks the whole read against the chunk's size in 64-bit arithmetic first: a read
// that does not fit returns -1 and leaves the destination unchanged (GetStr sets "").
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "framework/plugin/wdl_string.h"

namespace iplug {

class IByteChunk {
public:
  IByteChunk() = default;

  // Appends size bytes from data; returns the new size. Allocates.
  int PutBytes(const void* data, int size);
  // Copies size bytes at startPos into buffer; returns the position after them, or -1.
  int GetBytes(void* buffer, int size, int startPos) const;

  template <class T> int Put(const T* value)
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return PutBytes(value, static_cast<int>(sizeof(T)));
  }
  template <class T> int Get(T* value, int startPos) const
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return GetBytes(value, static_cast<int>(sizeof(T)), startPos);
  }

  // Appends the length-prefixed text (a null text writes ""); returns the new size.
  int PutStr(const char* text);
  // All of the text's bytes, NULs included, so what GetStr read is written back unchanged.
  int PutStr(const WDL_String& text) { return PutStr(text.str().data(), text.GetLength()); }
  int PutStr(const char* text, int length);
  // Reads a length-prefixed text at startPos; returns the position after it, or -1 with str ""
  // when the length is negative or the text runs past the end.
  int GetStr(WDL_String& str, int startPos) const;

  // Appends every byte of other.
  int PutChunk(const IByteChunk& other) { return PutBytes(other.GetData(), other.Size()); }

  void Clear() { mBytes.clear(); }
  int Size() const { return static_cast<int>(mBytes.size()); }
  // Grows (zero-filled) or shrinks to newSize bytes; returns the new size.
  int Resize(int newSize);
  const uint8_t* GetData() const { return mBytes.data(); }
  uint8_t* GetData() { return mBytes.data(); }

  bool operator==(const IByteChunk& other) const = default;

private:
  std::vector<uint8_t> mBytes;
};

} // namespace iplug
