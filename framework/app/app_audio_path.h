// AppAudioPath: the standalone program's audio callback between the device stream and the
// plug-in [audio thread: Render; GUI thread: everything else, with the stream stopped unless
// stated].
//
// Each device buffer is handed to ProcessBlock in blocks of at most kBlockFrames frames, in
// place: the plug-in reads the device's input channel and writes straight into the device's
// output channels, so a shorter last block is all a buffer size that is no multiple of 64 costs,
// never extra latency.
//
//   device input  (1 channel: in1)            --> plug-in input 1
//   plug-in output 1 --> stream channel out1Index
//   plug-in output 2 --> stream channel out2Index (a scratch block when it equals out1Index)
//   every other stream channel                 --> silence
//
// Shutdown: BeginFadeOut (GUI thread, stream running) makes the next callbacks ramp the output
// linearly to silence over kFadeSeconds and keep it silent after; FadeOutDone turns true once
// the ramp has been written, and the stream can then stop without a click.
#pragma once

#include <atomic>

#include "framework/plugin/iplug_processor.h"

namespace iplug {

class AppAudioPath {
public:
  static constexpr int kBlockFrames = 64;
  static constexpr double kFadeSeconds = 0.005;

  // [GUI thread, stream stopped] plug may be nullptr (silence). out1Index and out2Index must be
  // below nOutputs. Clears a previous fade-out.
  void Prepare(IPlugProcessor* plug, unsigned nOutputs, unsigned out1Index, unsigned out2Index, double sampleRate);

  // [audio thread] input: one channel of nFrames samples, or nullptr for silence; output:
  // nOutputs channels of nFrames samples back to back. No allocation, lock or exception.
  void Render(const double* input, double* output, unsigned nFrames) noexcept;
  // The AudioRenderFn that forwards to Render; user is the AppAudioPath.
  static void RenderCallback(void* user, const double* input, double* output, unsigned nFrames);

  // [GUI thread]
  void BeginFadeOut() { mFade.store(kFading, std::memory_order_release); }
  bool FadeOutDone() const { return mFade.load(std::memory_order_acquire) == kSilent; }
  // The ramp length in frames at the prepared rate.
  int FadeFrames() const { return mFadeFrames; }

private:
  enum { kPlaying, kFading, kSilent };
  void _ApplyFade(double* channel1, double* channel2, int nFrames);

  IPlugProcessor* mPlug = nullptr;
  unsigned mNOutputs = 0;
  unsigned mOut1 = 0;
  unsigned mOut2 = 1;
  int mFadeFrames = 1;
  int mFadePosition = 0; // audio thread only while the stream runs
  std::atomic<int> mFade{kPlaying};
  double mSilentInput[kBlockFrames] = {};
  double mScratch[kBlockFrames] = {};
};

} // namespace iplug
