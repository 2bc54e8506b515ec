// IPlugProcessor: the audio side of a plug-in object: the processing entry, the sample rate and
// block size, the channel configurations and connected-channel lists, latency, tail and bypass.
//
// The wrapper sets the rate, block size and connections while processing is stopped (or, for
// the connections, before each ProcessBlock on the audio thread), then calls OnReset, then
// ProcessBlock for every host block. Latency and tail are atomics: the engine updates them on
// the audio thread and wrappers read them from any thread.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "framework/plugin/iplug_config.h"
#include "framework/plugin/iplug_constants.h"
#include "realtime/realtime.h"

namespace iplug {

// One entry of the channel configuration text: "2-2" is {2, 2}.
struct IOConfig {
  int nIn = 0;
  int nOut = 0;
};

class IPlugProcessor {
public:
  explicit IPlugProcessor(const Config& config);
  virtual ~IPlugProcessor() = default;
  IPlugProcessor(const IPlugProcessor&) = delete;
  IPlugProcessor& operator=(const IPlugProcessor&) = delete;

  // [audio thread] inputs: MaxNChannels(kInput) arrays, outputs: MaxNChannels(kOutput) arrays,
  // each of nFrames samples (nFrames may exceed GetBlockSize()). Only the connected channels
  // (IsChannelConnected) carry signal; the plug-in writes every connected output. The default
  // copies inputs to outputs and zeroes the rest.
  QOR_AUDIO_THREAD virtual void ProcessBlock(sample** inputs, sample** outputs, int nFrames);
  // [host or GUI thread, processing stopped] After a rate, block-size or connection change.
  virtual void OnReset() {}
  // [host thread] Wrappers that also bypass call this when the bypass state changes.
  virtual void OnActivate(bool active) { (void)active; }

  double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
  int GetBlockSize() const { return mBlockSize.load(std::memory_order_relaxed); }
  // [any thread, the audio thread included] Stores the latency in samples. Wrappers that must
  // tell their host override it; an override runs on the caller's thread, so it must not block
  // or allocate (flag the change and report it from the GUI thread).
  virtual void SetLatency(int latency);
  int GetLatency() const { return mLatency.load(std::memory_order_relaxed); }
  // [any thread] The tail in samples; 0 means none.
  void SetTailSize(int tailSize) { mTailSize.store(tailSize, std::memory_order_relaxed); }
  int GetTailSize() const { return mTailSize.load(std::memory_order_relaxed); }
  bool GetBypassed() const { return mBypassed.load(std::memory_order_relaxed); }
  bool IsRenderingOffline() const { return mRenderingOffline.load(std::memory_order_relaxed); }

  // The configurations of the configuration text, in order.
  int NIOConfigs() const { return static_cast<int>(mIOConfigs.size()); }
  const IOConfig& GetIOConfig(int idx) const { return mIOConfigs.at(static_cast<size_t>(idx)); }
  // True when {nIn, nOut} is one of the configurations.
  bool LegalIO(int nIn, int nOut) const;
  // The largest channel count of any configuration in that direction: the length of the channel
  // arrays a wrapper hands ProcessBlock.
  int MaxNChannels(ERoute direction) const { return direction == kInput ? mMaxIn : mMaxOut; }
  bool IsChannelConnected(ERoute direction, int chIdx) const;
  // Number of connected channels in that direction (connections are contiguous from 0 in every
  // wrapper of ours, so this is also the count of leading connected arrays).
  int NChannelsConnected(ERoute direction) const;
  int NInChansConnected() const { return NChannelsConnected(kInput); }
  int NOutChansConnected() const { return NChannelsConnected(kOutput); }

  // --- Wrapper side -------------------------------------------------------------------------
  void SetSampleRate(double sampleRate) { mSampleRate.store(sampleRate, std::memory_order_relaxed); }
  void SetBlockSize(int blockSize) { mBlockSize.store(blockSize, std::memory_order_relaxed); }
  // Marks nChans channels starting at chIdx as connected or not (indices outside the arrays are
  // ignored).
  void SetChannelConnections(ERoute direction, int chIdx, int nChans, bool connected);
  void SetBypassed(bool bypassed) { mBypassed.store(bypassed, std::memory_order_relaxed); }
  void SetRenderingOffline(bool offline) { mRenderingOffline.store(offline, std::memory_order_relaxed); }

  // Parses a configuration text ("1-1 1-2 2-2"); malformed entries are skipped.
  static std::vector<IOConfig> ParseChannelIOStr(const std::string& text);

private:
  std::vector<IOConfig> mIOConfigs;
  int mMaxIn = 0;
  int mMaxOut = 0;
  std::atomic<double> mSampleRate{44100.0};
  std::atomic<int> mBlockSize{512};
  std::atomic<int> mLatency{0};
  std::atomic<int> mTailSize{0};
  std::atomic<bool> mBypassed{false};
  std::atomic<bool> mRenderingOffline{false};
  static_assert(std::atomic<double>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                std::atomic<bool>::is_always_lock_free);
  // One flag per channel array; sized at construction, written by the wrapper.
  std::vector<std::atomic<bool>> mInConnected;
  std::vector<std::atomic<bool>> mOutConnected;
};

} // namespace iplug
