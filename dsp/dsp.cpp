/*
 * Manages the output storage and call shape shared by the DSP tools. Capacity only grows, while
 * the current shape moves freely within it; derived tools follow both through the _Reserve and
 * _OnShapeChange hooks.
 */
#include "dsp/dsp.h"

#include <algorithm>

namespace dsp {

void DSP::SetMaximumShape(size_t maxChannels, size_t maxFrames)
{
  // Each dimension grows separately: 1 x 128 requested on a 2 x 64 tool gives 2 x 128.
  maxChannels = std::max(maxChannels, MaxChannels());
  maxFrames = std::max(maxFrames, mMaxFrames);
  if (maxChannels == MaxChannels() && maxFrames == mMaxFrames)
    return;
  mOutputs.resize(maxChannels);
  for (auto& buffer : mOutputs)
    buffer.resize(maxFrames, 0.0);
  mOutputPointers.resize(maxChannels);
  mMaxFrames = maxFrames;
  _Reserve(maxChannels, maxFrames);
}

void DSP::SetBufferShape(size_t numChannels, size_t numFrames)
{
  // The fallback of a tool used without SetMaximumShape: it grows here, once per larger shape.
  if (numChannels > MaxChannels() || numFrames > mMaxFrames)
    SetMaximumShape(numChannels, numFrames);
  if (numChannels == mNumChannels && numFrames == mNumFrames)
    return;
  const size_t oldChannels = mNumChannels;
  const size_t oldFrames = mNumFrames;
  mNumChannels = numChannels;
  mNumFrames = numFrames;
  // Runs after the members are updated, so the hook reads the new shape from NumChannels() and
  // NumFrames().
  _OnShapeChange(oldChannels, oldFrames);
}

double** DSP::GetOutputPointers() noexcept
{
  // Growing a buffer can move its samples, so stored pointers are renewed on each call.
  for (size_t c = 0; c < mOutputs.size(); ++c)
    mOutputPointers[c] = mOutputs[c].data();
  return mOutputPointers.data();
}

} // namespace dsp
