// IPeakAvgSender<MAXNC>: measures peak and average levels of up to MAXNC channels on the audio
// thread and queues one record per window for the editor's meters.
//
// ProcessBlock [audio thread] never locks or allocates: the queue is a single-producer,
// single-consumer queue preallocated at construction, fed only with try_enqueue (a full queue
// drops the record). TryPop [GUI thread] is the one consumer, called from OnIdle. Reset runs
// while audio is stopped.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <readerwriterqueue/readerwriterqueue.h>

#include "framework/plugin/iplug_constants.h"
#include "realtime/realtime.h"

namespace iplug {

// One meter record. The layout is what the meter controls read: the tag, the channel count,
// the first channel, then a (peak, average) float pair per channel.
template <int MAXNC> struct ISenderData {
  int ctrlTag = kNoTag;
  int nChans = MAXNC;
  int chanOffset = 0;
  std::array<std::array<float, 2>, MAXNC> vals{};
};
static_assert(sizeof(ISenderData<1>) == 20 && sizeof(ISenderData<2>) == 28);

template <int MAXNC = 1> class IPeakAvgSender {
public:
  using Data = ISenderData<MAXNC>;
  static constexpr size_t kQueueSize = 256;

  // minThresholdDb: levels below it read as 0. rms: the average is RMS over the window (else the
  // mean absolute value). Times in milliseconds.
  explicit IPeakAvgSender(double minThresholdDb = -90.0, bool rms = true, float windowSizeMs = 5.0f,
                          float attackTimeMs = 1.0f, float decayTimeMs = 100.0f, float peakHoldTimeMs = 500.0f);

  // [main thread, audio stopped] Recomputes the window and envelope coefficients for
  // sampleRate and clears the running measurement and the queue.
  void Reset(double sampleRate);

  // [audio thread] Measures nFrames of channels chanOffset..chanOffset+nChans-1 of inputs and
  // queues a record for ctrlTag each time a window completes.
  QOR_AUDIO_THREAD void ProcessBlock(sample** inputs, int nFrames, int ctrlTag = kNoTag, int nChans = MAXNC,
                                     int chanOffset = 0) noexcept;

  // [GUI thread] Takes the oldest record; false when the queue is empty.
  bool TryPop(Data& data) { return mQueue.try_dequeue(data); }
  size_t QueueSize() const { return mQueue.size_approx(); }

  double GetSampleRate() const { return mSampleRate; }
  int GetWindowSize() const { return mWindowSize; }

private:
  double mMinThreshold;
  bool mRMS;
  float mWindowSizeMs;
  float mAttackTimeMs;
  float mDecayTimeMs;
  float mPeakHoldTimeMs;

  double mSampleRate = 0.0;
  int mWindowSize = 1;
  int mCount = 0;
  double mAttackCoeff = 1.0;
  double mDecayCoeff = 1.0;
  int mPeakHoldWindows = 0;
  std::array<double, MAXNC> mWindowPeak{};
  std::array<double, MAXNC> mWindowSum{};
  std::array<double, MAXNC> mHeldPeak{};
  std::array<int, MAXNC> mHoldCount{};
  std::array<double, MAXNC> mAverage{};
  moodycamel::ReaderWriterQueue<Data> mQueue;
};

// ---- implementation -------------------------------------------------------------------------

template <int MAXNC>
IPeakAvgSender<MAXNC>::IPeakAvgSender(double minThresholdDb, bool rms, float windowSizeMs, float attackTimeMs,
                                      float decayTimeMs, float peakHoldTimeMs)
    : mMinThreshold(std::pow(10.0, minThresholdDb / 20.0))
    , mRMS(rms)
    , mWindowSizeMs(windowSizeMs)
    , mAttackTimeMs(attackTimeMs)
    , mDecayTimeMs(decayTimeMs)
    , mPeakHoldTimeMs(peakHoldTimeMs)
    , mQueue(kQueueSize)
{
  Reset(48000.0);
}

template <int MAXNC> void IPeakAvgSender<MAXNC>::Reset(double sampleRate)
{
  mSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
  mWindowSize = std::max(1, static_cast<int>(std::lround(mWindowSizeMs * 0.001 * mSampleRate)));
  const double windowMs = 1000.0 * mWindowSize / mSampleRate;
  // Coefficients per window: the envelope moves 1 - exp(-T/tau) of the way each window.
  mAttackCoeff = mAttackTimeMs > 0.0f ? 1.0 - std::exp(-windowMs / mAttackTimeMs) : 1.0;
  mDecayCoeff = mDecayTimeMs > 0.0f ? 1.0 - std::exp(-windowMs / mDecayTimeMs) : 1.0;
  mPeakHoldWindows = static_cast<int>(std::ceil(mPeakHoldTimeMs / windowMs));
  mCount = 0;
  mWindowPeak.fill(0.0);
  mWindowSum.fill(0.0);
  mHeldPeak.fill(0.0);
  mHoldCount.fill(0);
  mAverage.fill(0.0);
  Data discard;
  while (mQueue.try_dequeue(discard)) {
  }
}

template <int MAXNC>
void IPeakAvgSender<MAXNC>::ProcessBlock(sample** inputs, int nFrames, int ctrlTag, int nChans, int chanOffset) noexcept
{
  nChans = std::clamp(nChans, 0, MAXNC);
  for (int i = 0; i < nFrames; ++i) {
    for (int c = 0; c < nChans; ++c) {
      const double x = std::fabs(inputs[chanOffset + c][i]);
      // A NaN sample must not poison the envelopes; it counts as silence.
      if (!(x == x))
        continue;
      mWindowPeak[c] = std::max(mWindowPeak[c], x);
      mWindowSum[c] += mRMS ? x * x : x;
    }
    if (++mCount < mWindowSize)
      continue;
    Data data;
    data.ctrlTag = ctrlTag;
    data.nChans = nChans;
    data.chanOffset = chanOffset;
    for (int c = 0; c < nChans; ++c) {
      const double mean = mWindowSum[c] / mWindowSize;
      const double avg = mRMS ? std::sqrt(mean) : mean;
      mAverage[c] += (avg > mAverage[c] ? mAttackCoeff : mDecayCoeff) * (avg - mAverage[c]);
      if (mWindowPeak[c] >= mHeldPeak[c]) {
        mHeldPeak[c] = mWindowPeak[c];
        mHoldCount[c] = mPeakHoldWindows;
      } else if (mHoldCount[c] > 0) {
        --mHoldCount[c];
      } else {
        mHeldPeak[c] += mDecayCoeff * (mWindowPeak[c] - mHeldPeak[c]);
      }
      data.vals[c][0] = mHeldPeak[c] < mMinThreshold ? 0.0f : static_cast<float>(mHeldPeak[c]);
      data.vals[c][1] = mAverage[c] < mMinThreshold ? 0.0f : static_cast<float>(mAverage[c]);
      mWindowPeak[c] = 0.0;
      mWindowSum[c] = 0.0;
    }
    mQueue.try_enqueue(data);
    mCount = 0;
  }
}

} // namespace iplug
