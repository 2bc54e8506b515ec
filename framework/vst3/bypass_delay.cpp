#include "framework/vst3/bypass_delay.h"

#include <algorithm>

namespace vst3 {

void BypassDelay::Resize(int nChannels, int maxDelay)
{
  // One more than the delay, rounded up to a power of two, so a masked index addresses it.
  std::size_t size = 1;
  while (size < static_cast<std::size_t>(std::max(maxDelay, 0)) + 1) {
    size <<= 1;
  }
  mLines.assign(static_cast<std::size_t>(std::max(nChannels, 0)), std::vector<double>(size, 0.0));
  mMask = static_cast<int>(size - 1);
  mWrite = 0;
}

void BypassDelay::Clear() noexcept
{
  for (auto& line : mLines) {
    std::fill(line.begin(), line.end(), 0.0);
  }
  mWrite = 0;
}

void BypassDelay::Process(int c, const double* in, double* out, int nFrames, int delay) noexcept
{
  if (c < 0 || c >= NumChannels()) {
    return;
  }
  double* line = mLines[static_cast<std::size_t>(c)].data();
  const unsigned mask = static_cast<unsigned>(mMask);
  const unsigned d = static_cast<unsigned>(std::clamp(delay, 0, mMask));
  unsigned w = mWrite;
  for (int i = 0; i < nFrames; ++i, ++w) {
    // Write first: with d == 0 the sample just written comes straight back, and in == out is
    // safe because in[i] is consumed before out[i] is written.
    line[w & mask] = in[i];
    if (out != nullptr) {
      out[i] = line[(w - d) & mask];
    }
  }
}

} // namespace vst3
