// BypassDelay: one delay line per input channel that the VST 3 wrapper feeds with every block's
// input, processed or not, and reads from while bypassed. The bypassed output is then the input
// delayed by the reported latency, so switching bypass keeps the host's delay compensation
// right and the signal continuous.
//
// Phases: Resize [host thread, processing stopped] allocates; Process and Advance [audio thread]
// only read and write the existing lines.
#pragma once

#include <vector>

#include "realtime/realtime.h"

namespace vst3 {

class BypassDelay {
public:
  // Lines for nChannels channels that can delay by up to maxDelay samples; clears them.
  void Resize(int nChannels, int maxDelay);
  // Silences every line (the next reads give zeros for the delayed part). Allocates nothing.
  QOR_AUDIO_THREAD void Clear() noexcept;
  int NumChannels() const { return static_cast<int>(mLines.size()); }
  // Largest delay Process honours; larger requests are clamped to it.
  int MaxDelay() const { return mMask; }

  // Writes nFrames of input into the line of channel c and, when out is not null, writes the
  // line delayed by `delay` samples (clamped to [0, MaxDelay()]) into out. in and out may be the
  // same array. Every channel of a block starts at the same position; Advance moves on.
  QOR_AUDIO_THREAD void Process(int c, const double* in, double* out, int nFrames, int delay) noexcept;
  QOR_AUDIO_THREAD void Advance(int nFrames) noexcept
  {
    mWrite = (mWrite + static_cast<unsigned>(nFrames)) & static_cast<unsigned>(mMask);
  }

private:
  std::vector<std::vector<double>> mLines; // each a power of two long
  int mMask = 0;
  unsigned mWrite = 0;
};

} // namespace vst3
