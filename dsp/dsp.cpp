#include "dsp/dsp.h"

namespace dsp {

void DSP::SetBufferShape(size_t numChannels, size_t numFrames)
{
  if (numChannels != mOutputs.size()) {
    mOutputs.resize(numChannels);
    if (mOutputPointers.size() != numChannels)
      mOutputPointers.resize(numChannels);
  } else if (numFrames == NumFrames()) {
    return;
  }
  for (auto& buffer : mOutputs)
    buffer.resize(numFrames, 0.0);
}

double** DSP::GetOutputPointers()
{
  for (size_t c = 0; c < mOutputs.size(); ++c)
    mOutputPointers[c] = mOutputs[c].data();
  return mOutputPointers.data();
}

} // namespace dsp
