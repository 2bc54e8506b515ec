/*
 * Splits each device buffer into short blocks for the plug-in, silences the channels it does not
 * feed, and fades the result on request. An atomic state carries the fade between threads: one
 * side asks for it, and the audio side reports when the ramp is finished.
 */
#include "framework/app/app_audio_path.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace iplug {

void AppAudioPath::Prepare(IPlugProcessor* plug, unsigned nOutputs, unsigned out1Index, unsigned out2Index,
                           double sampleRate)
{
  assert(out1Index < nOutputs && out2Index < nOutputs);
  mPlug = plug;
  mNOutputs = nOutputs;
  mOut1 = out1Index;
  mOut2 = out2Index;
  // 48000 Hz gives 240 frames. At least 1 is kept because _ApplyFade divides by this.
  mFadeFrames = std::max(1, static_cast<int>(std::lround(sampleRate * kFadeSeconds)));
  mFadePosition = 0;
  mFade.store(kPlaying, std::memory_order_release);
}

void AppAudioPath::RenderCallback(void* user, const double* input, double* output, unsigned nFrames)
{
  static_cast<AppAudioPath*>(user)->Render(input, output, nFrames);
}

void AppAudioPath::Render(const double* input, double* output, unsigned nFrames) noexcept
{
  const size_t frames = nFrames;
  for (unsigned c = 0; c < mNOutputs; ++c) {
    if (c != mOut1 && c != mOut2)
      std::memset(output + c * frames, 0, sizeof(double) * frames);
  }
  double* channel1 = output + mOut1 * frames;
  double* channel2 = output + mOut2 * frames;
  // With both outputs on one stream channel, output 2 goes to scratch so that it cannot overwrite
  // output 1.
  const bool shared = mOut1 == mOut2;

  for (size_t start = 0; start < frames; start += kBlockFrames) {
    // A buffer of 150 frames becomes blocks of 64, 64 and 22.
    const int n = static_cast<int>(std::min<size_t>(kBlockFrames, frames - start));
    // ProcessBlock only reads its inputs; the pointer array is the framework's non-const type.
    double* inputs[1] = {input ? const_cast<double*>(input) + start : mSilentInput};
    double* outputs[2] = {channel1 + start, shared ? mScratch : channel2 + start};
    if (mPlug) {
      mPlug->ProcessBlock(inputs, outputs, n);
    } else {
      std::memset(outputs[0], 0, sizeof(double) * static_cast<size_t>(n));
      std::memset(outputs[1], 0, sizeof(double) * static_cast<size_t>(n));
    }
    // The scratch block is never heard, so it needs no fade.
    _ApplyFade(outputs[0], shared ? nullptr : outputs[1], n);
  }
}

void AppAudioPath::_ApplyFade(double* channel1, double* channel2, int nFrames)
{
  const int state = mFade.load(std::memory_order_acquire);
  if (state == kPlaying)
    return;
  int i = 0;
  if (state == kFading) {
    for (; i < nFrames && mFadePosition < mFadeFrames; ++i, ++mFadePosition) {
      // The + 1 makes the ramp end at exactly 0: over 240 frames the gain runs from 239/240 down
      // to 0.
      const double gain = 1.0 - static_cast<double>(mFadePosition + 1) / mFadeFrames;
      channel1[i] *= gain;
      if (channel2)
        channel2[i] *= gain;
    }
  }
  // Silences what follows the ramp within this block, or the whole block once the state is
  // kSilent, where i is still 0.
  for (int j = i; j < nFrames; ++j) {
    channel1[j] = 0.0;
    if (channel2)
      channel2[j] = 0.0;
  }
  // Set only after the last ramp sample is written. The position returns to 0 only in Prepare, so
  // another fade request stays silent.
  if (state == kFading && mFadePosition >= mFadeFrames)
    mFade.store(kSilent, std::memory_order_release);
}

} // namespace iplug
