// ResamplingQOR: a model wrapper that plays any model at any host sample rate.
//
// The engine wraps every amp and cabinet model in one and from then on talks only to the wrapper.
// The wrapper runs the model at the model's own rate through a ResamplingStage, unless the host
// rate equals the model rate or the model adapts to any rate itself (AdaptsToSampleRate, asked
// once at construction); then it calls the model directly. A model that states no rate (-1 or
// any value <= 0) runs as a 48000 Hz model.
//
// The wrapper's expected_sample_rate is the host rate, not the model's. Its loudness and levels
// are copies of the model's, taken at construction.
//
// Threads: constructed on the GUI or a host thread; Reset on the thread that resets the engine
// while processing is stopped; Process [audio thread]. The caller serialises them; the wrapper has
// no lock. It holds a function object that points back at itself, so it never moves: keep it
// behind a std::unique_ptr.
#pragma once

#include <memory>
#include <variant>

#include "model/dsp.h"
#include "plugin/resampling_stage.h"

class ResamplingQOR : public qor::DSP {
public:
  // The four stage layouts, by (inputs, outputs): 1-1, 1-2, 2-1, 2-2.
  using StageVariant =
      std::variant<ResamplingStage<1, 1>, ResamplingStage<1, 2>, ResamplingStage<2, 1>, ResamplingStage<2, 2>>;

  // The rate a model without a known rate runs at, in Hz.
  static constexpr double kDefaultModelRate = 48000.0;
  // The largest host block after construction, until the first Reset.
  static constexpr int kInitialMaxBlockSize = 2048;

  // Takes ownership of model (not null) and prepares it for 2048-frame host blocks at
  // hostSampleRate, resetting the model and, when resampling is needed, the stage. Throws
  // std::runtime_error "ResamplingQOR supports at most two input and output channels." for a
  // wider model; std::runtime_error for a model rate that is not finite or outside 1000 to
  // 768000 Hz (a rate <= 0 means "unknown" and runs at 48000 Hz); std::invalid_argument for a
  // host rate the stage cannot run. On any throw the model is destroyed. [main thread] Allocates.
  ResamplingQOR(std::unique_ptr<qor::DSP> model, double hostSampleRate);
  ~ResamplingQOR() override;

  using qor::DSP::WarmUp;
  // Warms the model up at its own rate, outside the resampler.
  void WarmUp() override;
  bool HasDirectWarmUp() const override { return false; }
  // input: in_channels arrays, output: out_channels arrays of nFrames host frames. A block longer
  // than the block size of the last Reset (never passed by the engine) is processed in pieces of
  // that size. [audio thread] Allocates nothing, never throws itself.
  QOR_AUDIO_THREAD void Process(double** input, double** output, int nFrames) override;
  bool AdaptsToSampleRate() const override { return false; }
  // The model's warm-up length converted to host frames (rounded up, clamped to int).
  int WarmUpSampleCount() const override;
  // Prepares for blocks of up to maxBufferSize host frames at sampleRate: resets the stage when the
  // rates differ, then the model at its own rate for the longest pass the stage can hand it (the
  // block length scaled to that rate, rounded up, or one frame more where the stage's arithmetic
  // needs it). An unusable host rate throws std::invalid_argument before anything changes.
  // [main thread] May allocate.
  void Reset(double sampleRate, int maxBufferSize) override;

  // Delay added by resampling, in host frames, rounded to the nearest frame; 0 when the model runs
  // directly.
  int GetResamplerLatency() const;
  // The wrapped model, for reading its rate and testing its kind.
  qor::DSP* GetEncapsulated() const { return mEncapsulated.get(); }

  // The stage alternative for the channel counts. Throws std::runtime_error "ResamplingQOR
  // supports at most two input and output channels." when either count exceeds 2.
  static StageVariant MakeStageVariant(int inChannels, int outChannels, double modelRate);

private:
  double _GetModelRate() const
  {
    const double rate = mEncapsulated->ExpectedSampleRate();
    return rate > 0.0 ? rate : kDefaultModelRate;
  }
  bool _NeedsResampling() const { return !mAdaptsToSampleRate && expected_sample_rate != _GetModelRate(); }
  // Reset without storing the two values; used by the constructor and Reset.
  void _ResetStageAndModel(double sampleRate, int maxBufferSize);

  std::unique_ptr<qor::DSP> mEncapsulated;
  bool mAdaptsToSampleRate = false;
  StageVariant mStage;
  EncapsulatedProcess mEncapsulatedProcess;
  int mMaxBlockSize = kInitialMaxBlockSize;
};
