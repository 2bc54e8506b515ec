// WDL_String: the framework's owned text, UTF-8, always NUL-terminated [any thread; one
// thread per object]. Setting allocates; it is never used on the audio thread.
#pragma once

#include <string>
#include <string_view>

namespace iplug {

class WDL_String {
public:
  WDL_String() = default;
  WDL_String(const char* text) { Set(text); }
  // At most maxLength bytes of text (all of it when maxLength is negative).
  WDL_String(const char* text, int maxLength) { Set(text, maxLength); }
  explicit WDL_String(std::string_view text)
      : mText(text)
  {
  }

  // Null text sets "".
  void Set(const char* text, int maxLength = -1);
  void Set(std::string_view text) { mText.assign(text); }
  void Append(const char* text, int maxLength = -1);
  void SetFormatted(int maxLength, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void AppendFormatted(int maxLength, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void SetLen(int length) { mText.resize(length < 0 ? 0 : static_cast<size_t>(length)); }

  const char* Get() const { return mText.c_str(); }
  int GetLength() const { return static_cast<int>(mText.size()); }
  bool empty() const { return mText.empty(); }
  const std::string& str() const { return mText; }

  bool operator==(const WDL_String& other) const = default;

private:
  std::string mText;
};

} // namespace iplug
