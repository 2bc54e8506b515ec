/*
 * Routes text through two helpers that return a complete view or string before the member changes.
 * A negative limit means no limit; otherwise it counts bytes, so a cut can split a multi-byte
 * UTF-8 character.
 */
#include "framework/plugin/wdl_string.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace iplug {

namespace {

std::string_view Bounded(const char* text, int maxLength)
{
  if (text == nullptr)
    return {};
  if (maxLength < 0)
    return std::string_view(text);
  // strnlen so a text without a NUL inside maxLength bytes is never read past its end.
  return std::string_view(text, strnlen(text, static_cast<size_t>(maxLength)));
}

std::string Format(int maxLength, const char* format, va_list args)
{
  // The measuring pass consumes its argument list, so it works on a copy and leaves args intact
  // for the writing pass.
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed <= 0)
    return {};
  // The extra byte holds vsnprintf's terminator and is dropped afterwards: "abc" needs 3, gets 4,
  // ends at 3.
  std::string out(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(needed));
  if (maxLength >= 0 && out.size() > static_cast<size_t>(maxLength))
    out.resize(static_cast<size_t>(maxLength));
  return out;
}

} // namespace

void WDL_String::Set(const char* text, int maxLength) { mText.assign(Bounded(text, maxLength)); }

void WDL_String::Append(const char* text, int maxLength) { mText.append(Bounded(text, maxLength)); }

void WDL_String::SetFormatted(int maxLength, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  mText = Format(maxLength, format, args);
  va_end(args);
}

void WDL_String::AppendFormatted(int maxLength, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  // Appending starts after formatting is finished, so an argument may point into this object's own
  // text.
  mText += Format(maxLength, format, args);
  va_end(args);
}

} // namespace iplug
