#include "plugin/resampling_stage.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>

namespace resampling_limits {

namespace {

std::string format_rate(double rate)
{
  std::ostringstream text;
  text << rate;
  return text.str();
}

bool rate_in_range(double rate) { return std::isfinite(rate) && rate >= kMinSampleRate && rate <= kMaxSampleRate; }

} // namespace

void check_stage_rates(double hostRate, double modelRate, int blockSize)
{
  if (!rate_in_range(hostRate))
    throw std::invalid_argument("Host sample rate must be between 1000 and 768000 Hz, got " + format_rate(hostRate));
  if (!rate_in_range(modelRate))
    throw std::invalid_argument("Model sample rate must be between 1000 and 768000 Hz, got " + format_rate(modelRate));
  if (blockSize < 0)
    throw std::invalid_argument("Block size must not be negative, got " + std::to_string(blockSize));

  // One block's worth of frames on the faster side, plus the look-ahead and the pre-population,
  // must fit the ring (frames are read up to ~60 frames behind the newest), and the phase
  // counters, which advance by a step per frame between two renormalisations, must stay far from
  // the 32-bit limit. Computed in 64 bits from the truncated rates the resamplers will use.
  const auto host = static_cast<int64_t>(static_cast<float>(hostRate));
  const auto model = static_cast<int64_t>(static_cast<float>(modelRate));
  const int64_t g = std::gcd(host, model);
  const int64_t block = blockSize;
  const int64_t modelFrames = (block * model + host - 1) / host;
  const int64_t framesPerBlock = std::max(block, modelFrames) + 4 * lanczos_kernel::kTaps;
  const int64_t largestStep = std::max(host, model) / g;
  if (framesPerBlock > lanczos_kernel::kRingFrames / 2 || framesPerBlock * largestStep > (int64_t{1} << 30))
    throw std::invalid_argument("Cannot resample blocks of " + std::to_string(blockSize) + " frames between " +
                                format_rate(hostRate) + " Hz and " + format_rate(modelRate) + " Hz");
}

} // namespace resampling_limits

namespace resampling_diagnostics {

namespace {
// Process-wide: every stage records into the same place, and any reader reports them.
std::atomic<std::uint64_t> g_shortfalls{0};
std::atomic<int> g_lastGot{0};
std::atomic<int> g_lastExpected{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

QOR_AUDIO_THREAD void record_shortfall(int got, int expected) noexcept
{
  g_lastGot.store(got, std::memory_order_relaxed);
  g_lastExpected.store(expected, std::memory_order_relaxed);
  g_shortfalls.fetch_add(1, std::memory_order_release);
}
} // namespace

bool take_shortfall(Shortfall& report)
{
  const std::uint64_t count = g_shortfalls.exchange(0, std::memory_order_acquire);
  if (count == 0)
    return false;
  report.count = count;
  report.got = g_lastGot.load(std::memory_order_relaxed);
  report.expected = g_lastExpected.load(std::memory_order_relaxed);
  return true;
}

std::string shortfall_message(const Shortfall& report)
{
  return "Did not yield enough samples (" + std::to_string(report.got) +
         ") to provide the required output buffer (expected" + std::to_string(report.expected) +
         ")! Filling with last sample...";
}

} // namespace resampling_diagnostics

template <int I, int O>
ResamplingStage<I, O>::ResamplingStage(double modelRate)
    : mModelRate(modelRate)
{
}

template <int I, int O>
void ResamplingStage<I, O>::_Resize(std::vector<double>& buffer, std::vector<double*>& pointers, int channels,
                                    int frames)
{
  buffer.assign(static_cast<size_t>(channels) * static_cast<size_t>(frames), 0.0);
  pointers.resize(channels);
  for (int c = 0; c < channels; ++c)
    pointers[c] = buffer.data() + static_cast<size_t>(c) * static_cast<size_t>(frames);
}

template <int I, int O> void ResamplingStage<I, O>::Reset(double hostRate, int blockSize)
{
  if (mInResampler && hostRate == mHostRate && blockSize == mBlockSize) {
    Clear();
    return;
  }
  resampling_limits::check_stage_rates(hostRate, mModelRate, blockSize);

  mHostRate = hostRate;
  mRatio = hostRate / mModelRate;
  mBlockSize = blockSize;
  mInResampler.reset();
  mInResampler = std::make_unique<KernelResampler<I>>(static_cast<float>(mHostRate), static_cast<float>(mModelRate));
  mOutResampler.reset();
  mOutResampler = std::make_unique<KernelResampler<O>>(static_cast<float>(mModelRate), static_cast<float>(mHostRate));

  // The output side must hold `need` model frames before it can give its first host frame; the
  // input side needs mPrePopulation host frames before it can give those.
  const auto need = static_cast<int>(mOutResampler->InputsRequired(1));
  mPrePopulation = static_cast<int>(mInResampler->InputsRequired(static_cast<size_t>(need)));
  // Host rate / model rate, from the truncated integer rates the phase counters run on.
  const double hostPerModelFrame = static_cast<double>(mInResampler->StepOut()) / mInResampler->StepIn();
  mDelay = mPrePopulation + 1.0 + hostPerModelFrame;
  mLatency = static_cast<int>(std::lround(mDelay));
  // The same expression as Process's pass limit for its largest block, so the two always agree.
  mMaxPass = static_cast<int>(std::ceil(blockSize / mRatio));
  mCapacity = std::max(mMaxPass, need);

  _Resize(mPrePopBuffer, mPrePopPointers, I, mPrePopulation);
  _Resize(mModelInBuffer, mModelInPointers, I, mCapacity);
  _Resize(mModelOutBuffer, mModelOutPointers, O, mCapacity);
  Clear();

  // Pre-populate with silence; the model itself does not run here.
  mInResampler->Push(mPrePopPointers.data(), static_cast<size_t>(mPrePopulation));
  const size_t pulled = mInResampler->Pull(mModelInPointers.data(), static_cast<size_t>(need));
  if (pulled < static_cast<size_t>(need))
    throw std::runtime_error("Didn't get enough samples required for pre-population!");
  mOutResampler->Push(mModelOutPointers.data(), pulled);
}

template <int I, int O> void ResamplingStage<I, O>::Clear()
{
  std::fill(mPrePopBuffer.begin(), mPrePopBuffer.end(), 0.0);
  std::fill(mModelInBuffer.begin(), mModelInBuffer.end(), 0.0);
  std::fill(mModelOutBuffer.begin(), mModelOutBuffer.end(), 0.0);
  if (mInResampler)
    mInResampler->ClearRing();
  if (mOutResampler)
    mOutResampler->ClearRing();
}

template <int I, int O>
void ResamplingStage<I, O>::Process(double** input, double** output, int nFrames, const EncapsulatedProcess& function)
{
  // With no frames the input side may already need none, and the pass loop below would spin
  // forever pulling zero frames; there is nothing to do.
  if (nFrames <= 0)
    return;
  assert(mInResampler && mOutResampler && nFrames <= mBlockSize);

  mInResampler->Push(input, static_cast<size_t>(nFrames));
  // At most mMaxPass for nFrames <= mBlockSize, so every pass fits the buffers and the model.
  const int m = static_cast<int>(std::ceil(nFrames / mRatio));
  while (mInResampler->InputsRequired(1) == 0) {
    // Pull stops at m, so a pass never exceeds what the model was prepared for.
    const size_t got = mInResampler->Pull(mModelInPointers.data(), static_cast<size_t>(m));
    function(mModelInPointers.data(), mModelOutPointers.data(), static_cast<int>(got));
    mOutResampler->Push(mModelOutPointers.data(), got);
  }

  const size_t got = mOutResampler->Pull(output, static_cast<size_t>(nFrames));
  if (got < static_cast<size_t>(nFrames)) {
    resampling_diagnostics::record_shortfall(static_cast<int>(got), nFrames);
    for (int c = 0; c < O; ++c) {
      const double hold = got > 0 ? output[c][got - 1] : 0.0;
      std::fill(output[c] + got, output[c] + nFrames, hold);
    }
  }
  mInResampler->Renormalize();
  mOutResampler->Renormalize();
}

template class ResamplingStage<1, 1>;
template class ResamplingStage<1, 2>;
template class ResamplingStage<2, 1>;
template class ResamplingStage<2, 2>;
