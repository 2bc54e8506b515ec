// ResamplingStage: runs a model-rate process function inside a host-rate stream.
//
// Host-rate input goes through one KernelResampler (host rate to model rate), the encapsulated
// function turns model-rate input into model-rate output, and a second KernelResampler (model
// rate to host rate) gives back exactly the frames asked for. Reset pre-populates the two
// resamplers with zeros so that the output side is never short.
//
//   host in (I ch) -> mInResampler -> mModelInBuffer -> function -> mModelOutBuffer
//                  -> mOutResampler -> host out (O ch)
//
// Delay: each resampler places output frame j at input position j x (in rate / out rate) - 1, one
// of its own input frames behind the newest one it reads (the kernel's centre, see Pull). With P
// zero host frames pre-populated, a host frame therefore comes out
//   D = P + 1 + host rate / model rate
// host frames later (1 host frame from the input side, 1 model frame from the output side). The
// stage reports D rounded to the nearest frame as its latency, for the host's compensation.
//
// Phases: Reset [main thread] allocates (two resamplers of 2 or 4 MiB each and the buffers).
// Process [audio thread] allocates nothing, never throws and writes nothing to a stream. Reset
// and Process never overlap; the owner (ResamplingQOR) guarantees a full Reset before the first
// Process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin/kernel_resampler.h"
#include "realtime/realtime.h"

// The model's process function: (model-rate input channels, output channels, frame count).
using EncapsulatedProcess = std::function<void(double**, double**, int)>;

namespace resampling_limits {
// The sample rates, in Hz, that the stage accepts on either side. Outside this range the integer
// phase arithmetic and the ring would not hold a block, and the rate is no real audio rate.
constexpr double kMinSampleRate = 1000.0;
constexpr double kMaxSampleRate = 768000.0;

// Throws std::invalid_argument unless hostRate and modelRate are finite, within the range above
// and blockSize host frames (>= 0) fit the resamplers' ring and phase counters at their ratio.
void check_stage_rates(double hostRate, double modelRate, int blockSize);
} // namespace resampling_limits

namespace resampling_diagnostics {
// A block whose output side came out short (never expected): the frames it gave and the frames
// asked for, and how many such blocks there were since the last report.
struct Shortfall {
  int got = 0;
  int expected = 0;
  std::uint64_t count = 0;
};
// Takes the shortfalls of every stage of the process since the last call; false when there were
// none. The audio thread only records them, so the line on standard error is written by whoever
// calls this ([any thread but audio]; the engine's worker does).
bool take_shortfall(Shortfall& report);
// The line for a report: "Did not yield enough samples (<got>) to provide the required output
// buffer (expected<n>)! Filling with last sample...".
std::string shortfall_message(const Shortfall& report);
} // namespace resampling_diagnostics

template <int I, int O> class ResamplingStage {
  static_assert((I == 1 || I == 2) && (O == 1 || O == 2), "stages take one or two channels");

public:
  // Stores the model rate; no buffers, no resamplers until the first Reset.
  explicit ResamplingStage(double modelRate);

  // Prepares for host blocks of up to blockSize frames at hostRate. With the same two values as
  // the last full reset it only clears the audio history (phases and latency carry over);
  // otherwise it builds new resamplers and pre-populates them. Throws std::invalid_argument for a
  // rate or block the stage cannot run (see check_stage_rates), before changing anything, and
  // std::runtime_error "Didn't get enough samples required for pre-population!". [main thread]
  void Reset(double hostRate, int blockSize);

  // input: I host-rate channels, output: O channels, nFrames <= the block size of the last Reset.
  // Calls function on model-rate passes of at most GetMaxPassFrames() frames as the input
  // resampler fills. Writes exactly nFrames frames; a shortfall (never expected) holds the last
  // sample and is recorded for resampling_diagnostics. nFrames 0 returns at once. [audio thread]
  // Allocates nothing.
  QOR_AUDIO_THREAD void Process(double** input, double** output, int nFrames, const EncapsulatedProcess& function);

  // Zeroes the buffers and both rings; phases, steps and write positions stay. [main thread]
  void Clear();

  // The delay of the stage in host frames, rounded to the nearest frame. 0 before the first Reset.
  int GetLatency() const { return mLatency; }
  // The exact delay in host frames (see the top of this file). 0 before the first Reset.
  double GetDelay() const { return mDelay; }
  // Zero host frames pushed by the last full Reset.
  int GetPrePopulation() const { return mPrePopulation; }
  // The most model-rate frames one call of the function receives: the block size to prepare the
  // encapsulated model for. 0 before the first Reset.
  int GetMaxPassFrames() const { return mMaxPass; }
  // Model-rate frames of each model buffer (at least GetMaxPassFrames()).
  int GetModelCapacity() const { return mCapacity; }
  double GetModelRate() const { return mModelRate; }

private:
  static void _Resize(std::vector<double>& buffer, std::vector<double*>& pointers, int channels, int frames);

  double mModelRate;
  double mHostRate = 0.0;
  double mRatio = 0.0;
  int mBlockSize = 0;
  int mPrePopulation = 0;
  double mDelay = 0.0;
  int mLatency = 0;
  int mMaxPass = 0;
  int mCapacity = 0;
  std::vector<double> mPrePopBuffer;
  std::vector<double*> mPrePopPointers;
  std::vector<double> mModelInBuffer;
  std::vector<double*> mModelInPointers;
  std::vector<double> mModelOutBuffer;
  std::vector<double*> mModelOutPointers;
  std::unique_ptr<KernelResampler<I>> mInResampler;
  std::unique_ptr<KernelResampler<O>> mOutResampler;
};

extern template class ResamplingStage<1, 1>;
extern template class ResamplingStage<1, 2>;
extern template class ResamplingStage<2, 1>;
extern template class ResamplingStage<2, 2>;
