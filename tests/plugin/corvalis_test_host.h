// Test host for Corvalis: constructs the plug-in with no window and no device and drives it as
// a wrapper does (rate and connections, OnReset, ProcessBlock, host parameter changes, editor
// messages, state), plus a fake model family and file writers for fixtures.
//
// The fake architecture "TestFake" (registered by corvalis_test_host.cpp) builds FakeModel from
// its config object:
//   {"in": 1, "out": 2, "gains": [g0, g1], "adapts": true, "warm_up": 0, "slimmable": false,
//    "throw_on_slim_above": 2.0, "divide_by_zero": false, "tag": 7, "loudness_override": null}
// Output channel c = gains[c] x the sum of the input channels. "adapts" true (the default)
// keeps the resampler out of the way.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/plugin/iplug.h"
#include "plugin/corvalis.h"

namespace corvalis_test {

// What the fakes saw, across all instances. Reset by every Host.
struct FakeProbe {
  std::atomic<int> constructed{0};
  std::atomic<int> destroyed{0};
  std::atomic<unsigned> lastMxcsr{0};
  std::atomic<double> lastSlim{-1.0};
  std::atomic<int> blockCount{0};
  // The first 16 block sizes Process saw (no allocation on the audio thread).
  std::atomic<int> blockSizes[16] = {};
  std::mutex mutex;
  std::map<int, std::thread::id> destroyedOn; // tag -> thread (guarded by mutex)
  std::map<int, double> resetRates;           // tag -> last Reset rate
  std::thread::id slimThread;                 // where the last SetSlimmableSize ran (guarded by mutex)
  // Called from CreateModel, on the loading thread, before the model exists.
  std::function<void()> onCreate;
  void Clear();
};
FakeProbe& Probe();

// Reaches the private state of Corvalis.
} // namespace corvalis_test

class CorvalisTestAccess {
public:
  static ResamplingQOR* LiveModel(Corvalis& p) { return p.mLiveModel.get(); }
  static ResamplingQOR* PendingModel(Corvalis& p) { return p.mPendingModel.get(); }
  static IRSlot& LiveIR(Corvalis& p) { return p.mLiveIR; }
  static IRSlot& PendingIR(Corvalis& p) { return p.mPendingIR; }
  static bool RemoveModelRequest(Corvalis& p) { return p.mRemoveModelRequest; }
  static bool ModelArrived(Corvalis& p) { return p.mModelArrived.load(); }
  static bool ModelRemoved(Corvalis& p) { return p.mModelRemoved.load(); }
  static bool SlimChanged(Corvalis& p) { return p.mSlimChanged.load(); }
  static bool DonationChecked(Corvalis& p) { return p.mDonationModalChecked; }
  static double RateForLoading(Corvalis& p) { return p.mRateForLoading.load(); }
  static void ApplySlimValue(Corvalis& p) { p._ApplySlimValue(); }
};

namespace corvalis_test {

// A temporary folder removed with the object.
class TempDir {
public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& Path() const { return mPath; }
  std::string File(const std::string& name) const { return (mPath / name).string(); }

private:
  std::filesystem::path mPath;
};

// Writes a "TestFake" model file; returns its path.
std::string WriteFakeModel(const std::filesystem::path& path, const nlohmann::json& config,
                           std::optional<double> sampleRate = std::nullopt,
                           const nlohmann::json& metadata = nlohmann::json());
// Writes any model file with the given architecture and config.
std::string WriteModelFile(const std::filesystem::path& path, const std::string& architecture,
                           const nlohmann::json& config, const std::vector<float>& weights,
                           std::optional<double> sampleRate = std::nullopt,
                           const nlohmann::json& metadata = nlohmann::json());
// Writes a 32-bit float WAV; channels[c] are the samples of channel c.
std::string WriteWav(const std::filesystem::path& path, const std::vector<std::vector<float>>& channels, int rate);

// An editor that records the messages the plug-in sends, with their thread.
class RecordingEditor : public iplug::IEditorConnection {
public:
  struct Message {
    int ctrlTag;
    int msgTag;
    std::string data;
    std::thread::id thread;
  };
  iplug::igraphics::IGraphics* GetGraphics() override { return nullptr; }
  void SendControlMsg(int ctrlTag, int msgTag, int dataSize, const void* pData) override;
  void SendParameterValue(int, double) override {}
  // Messages other than meter records (message tag 0).
  std::vector<Message> Notices() const;
  std::vector<Message> messages;
  int meterRecords = 0;
};

// One plug-in instance driven like a host drives it.
class Host {
public:
  Host();
  ~Host();

  Corvalis& Plugin() { return *mPlugin; }
  // Rate and connected channels (inputs 0 or 1, outputs 0 to 2), then OnReset.
  void Reset(double sampleRate, int nInputs = 1, int nOutputs = 2);
  // One host block: the input channel is in (nFrames = in.size()); returns the connected outputs.
  std::vector<std::vector<double>> Process(const std::vector<double>& in);
  // Same, into preallocated buffers (for the allocation and stress tests).
  void ProcessInto(double** inputs, double** outputs, int nFrames) { mPlugin->ProcessBlock(inputs, outputs, nFrames); }
  // A host parameter change (the value in the parameter's units).
  void SetParam(int paramIdx, double value) { mPlugin->SendParameterValueFromAPI(paramIdx, value, false); }
  // Gate and tone stack off, so the chain is linear and easy to predict.
  void PlainChain();
  std::string LoadModel(const std::string& path) { return mPlugin->_LoadPendingModel(iplug::WDL_String(path)); }
  std::string LoadIR(const std::string& path) { return mPlugin->_LoadPendingIR(iplug::WDL_String(path)); }
  void Idle() { mPlugin->OnIdleTick(); }
  int NOutputs() const { return mNOutputs; }

private:
  std::unique_ptr<Corvalis> mPlugin;
  int mNInputs = 1;
  int mNOutputs = 2;
};

// Polls pred every millisecond until it holds; false after ten seconds. For work the engine's
// worker does within milliseconds: a wait, never a timing test.
bool WaitFor(const std::function<bool()>& pred);

// The DC blocker of the chain, as a reference: y[n] = a x[n] - a x[n-1] + a y[n-1].
std::vector<double> DCBlocked(const std::vector<double>& x, double sampleRate);

// A seeded noise signal of n samples at amplitude.
std::vector<double> Noise(size_t n, double amplitude, unsigned seed);

} // namespace corvalis_test
