// Guarded: runs the body of a toolkit or C callback so that no exception escapes into the
// caller, which cannot unwind it (GTK's main loop, RtAudio's threads) [any thread but audio:
// it writes the message to the standard error stream].
#pragma once

#include <cstdio>
#include <exception>

namespace iplug {

template <class F> void Guarded(const char* where, F&& body) noexcept
{
  try {
    body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unknown exception\n", where);
  }
}

} // namespace iplug
