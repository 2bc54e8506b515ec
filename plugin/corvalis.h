// Corvalis: the plug-in class. One object per plug-in instance owns the whole audio engine:
// the 13 parameters, the processing chain (gate, amp model, tone stack, cabinet, DC blocker,
// levels, meters), the live and pending models and cabinets, and the saved state.
//
// Threads:
//   [audio thread]  ProcessBlock (and OnParamChange for host automation in the plug-in build).
//   [GUI thread]    OnIdle, the editor hooks, the loads picked in the file browsers, OnMessage.
//   [host thread]   OnReset (GUI thread in the standalone program), SerializeState,
//                   UnserializeState (which loads the saved files on that thread).
//
// Model and cabinet hand-over (corvalis_handover.cpp):
//  1. A load (_LoadPendingModel / _LoadPendingIR) reads and builds the new processor outside any
//     lock, wrapped in a ResamplingQOR at mRateForLoading.
//  2. Under mSwapMutex it re-checks the rate (Reset when OnReset ran meanwhile), stores the path,
//     parks the processor in the pending slot and reports the latency the host will hear once it
//     plays. The processor it displaces was never live and is freed on the loading thread, after
//     unlocking.
//  3. At the start of every block the audio thread try-locks mSwapMutex (_TakePendingDSP). With
//     the lock it moves pending to live (or empties live on a removal request); with the lock
//     busy nothing moves in this block, but tone and gain changes are still applied.
//  4. The replaced live processor goes to a retired slot under the same lock; the engine's worker
//     (or the next OnReset) frees it there, never the audio thread. While a retired slot is still
//     occupied the audio thread leaves the pending processor for a later block.
//  5. The audio thread raises mModelArrived / mModelRemoved; OnIdle consumes them (exchange
//     first, then refresh) for the editor.
// Lock order: mSwapMutex before any lock inside a model.
//
// "Slim" (corvalis_handover.cpp):
//  1. OnParamChange only raises mSlimChanged: it may run on the audio thread (host automation).
//  2. The engine's worker (EngineWorker, every 10 ms) and OnIdle call _ApplySlimValue, which
//     try-locks mSwapMutex and has the live and the pending model build their new size there.
//  3. A slimmable model hands the new size to the audio thread lock-free; Process adopts it at a
//     block boundary (model/wavenet/slimmable_wavenet.h, model/container/container.h).
//
// Latency: whoever changes what will play (a load, an unload request, OnReset, the audio thread's
// hand-over, the cabinet switch) recomputes it under mSwapMutex from the processors that play
// once every pending hand-over is done. A host that reads it after a state restore or a reset,
// before the first block, therefore reads the latency of what it is about to hear.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dsp/noise_gate.h"
#include "dsp/recursive_linear_filter.h"
#include "dsp/tone_stack.h"
#include "framework/plugin/iplug.h"
#include "framework/plugin/plugin_base.h"
#include "model/loader.h"
#include "plugin/engine_worker.h"
#include "plugin/resampling_qor.h"
#include "realtime/realtime.h"
#include "ui/editor_layout.h"
#include "ui/editor_protocol.h"

namespace iplug::igraphics {
class IControl;
} // namespace iplug::igraphics

// The largest number of frames processed at once, the length of every internal buffer, and the
// largest block every model and cabinet is reset for.
inline constexpr int kMaxChunkFrames = 2048;

extern const std::string kStateHeader;         // "###Corvalis###"
extern const std::string kPluginVersionString; // "1.1.1"
extern const std::string kCalibrateInputParamName;
extern const std::string kInputCalibrationLevelParamName;

// The parameter names in ParamId order.
const std::vector<std::string>& ParamNames();

// One loaded cabinet. secondary exists only when primary has one output: an independent second
// instance of the same cabinet for signal channel 1. Destruction releases secondary first.
struct IRSlot {
  std::unique_ptr<ResamplingQOR> primary;
  std::unique_ptr<ResamplingQOR> secondary;
  bool fromWav = false;

  IRSlot() = default;
  IRSlot(IRSlot&& other) noexcept { *this = std::move(other); }
  IRSlot& operator=(IRSlot&& other) noexcept;
  ~IRSlot() { Clear(); }
  void Clear();
  bool HasPrimary() const { return primary != nullptr; }
};

// Live processors the audio thread replaced, on their way to being freed on another thread.
// Destruction frees the cabinet (secondary, then primary) before the model.
struct RetiredProcessors {
  std::unique_ptr<ResamplingQOR> model;
  IRSlot ir;
  bool Empty() const { return !model && !ir.HasPrimary(); }
};

// A saved-state version; compared lexicographically.
struct StateVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  auto operator<=>(const StateVersion&) const = default;
};

// Splits at ".", converts each piece like std::stoi. Throws std::invalid_argument for a piece
// without leading digits or when there are not exactly 3 pieces, std::out_of_range for a number
// outside int.
StateVersion ParseVersionString(const std::string& text);

// Reads the two paths and one 64-bit value per name at pos into config ("QORPath", "IRPath",
// then the names). Returns the position after the last value, or -1 when the chunk ends early;
// on -1 config is left as it was.
int ReadStateConfigWithNames(const iplug::IByteChunk& chunk, int pos, nlohmann::json& config,
                             const std::vector<std::string>& names);
int ReadStateConfig(const iplug::IByteChunk& chunk, int pos, nlohmann::json& config);

// The plug-in class. Only test hosts derive from it (to keep file reads away from the disk).
class Corvalis : public iplug::Plugin {
public:
  // [constructing thread, under the creation lock] Builds the engine with no model and no cabinet.
  explicit Corvalis(const iplug::InstanceInfo& info);
  ~Corvalis() override;

  // --- Processor side -----------------------------------------------------------------------
  // [audio thread] Hands over pending models, then processes the block in chunks of at most
  // kMaxChunkFrames. Never allocates, frees, blocks, throws or writes to a stream, from the first
  // block after a reset on.
  QOR_AUDIO_THREAD void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;
  // [host or GUI thread, audio stopped] Resets meters, models, cabinets and tone stack to the
  // framework's sample rate (the constructor prepared the gate and the DC blocker for the largest
  // chunk once); re-reads the cabinet switch; recomputes latency and tail; frees retired
  // processors. A model or cabinet that cannot be reset at the new rate (too large for the memory
  // budget there, an unusable rate) is released here and reported as a failed load is; the rest
  // of the chain plays on. Throws nothing from the models.
  void OnReset() override;

  // --- Plug-in side -------------------------------------------------------------------------
  // [thread of the change, the audio thread included] Raises flags only: never blocks, allocates
  // or builds anything.
  QOR_AUDIO_THREAD void OnParamChange(int paramIdx) noexcept override;
  // [GUI thread] Editor follow-up of a parameter change (the editor layer fills it in).
  void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override;
  // [GUI thread] PluginRequest tags; false for any other tag.
  bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* pData) override;
  // [GUI thread] Drains the meter queues, applies a changed slim value, and refreshes the editor
  // after a hand-over.
  void OnIdle() override;
  // [GUI thread] After the editor opened and was laid out.
  void OnUIOpen() override;
  // [host thread] Header, version, both paths, 13 values.
  bool SerializeState(iplug::IByteChunk& chunk) const override;
  // [host thread] Returns the position after the state (where a wrapper's suffix begins),
  // startPos when the header does not match or the version is unusable, -1 when the chunk ends
  // early (nothing is applied then).
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
  bool OnHostRequestingSupportedViewConfiguration(int width, int height) override;

  // --- Loads (GUI thread from the browsers, host thread from a state restore) ----------------
  // "" on success, else the error text. UTF-8 path.
  std::string _LoadPendingModel(const iplug::WDL_String& path);
  std::string _LoadPendingIR(const iplug::WDL_String& path);

  // --- Settings file ------------------------------------------------------------------------
  // [GUI thread] Records "don't show the donation dialog again" for this version.
  void _SaveDonationModalDismissedForCurrentVersion();

  // --- Read-only views for the editor and for tests ------------------------------------------
  // [any thread] Copies of the stored paths (takes mSwapMutex).
  std::string GetModelFilePath() const;
  std::string GetIRFilePath() const;
  // [GUI thread] The accent colour received with kRequestAccentColor.
  const std::string& GetAccentColor() const { return mAccentColor; }
  // [audio thread or while audio is stopped] The gains and switch the chain uses.
  double GetInputGainLinear() const { return mInputGainLinear; }
  double GetOutputGainLinear() const { return mOutputGainLinear; }
  bool IsIREnabled() const { return mIREnabled; }
  // The swap mutex, for the editor's handlers and for tests that prove the audio thread never
  // waits for it.
  std::mutex& GetSwapMutex() const { return mSwapMutex; }

protected:
  // Reads a model or cabinet file (load_model). Test hosts that must not touch the disk (the
  // state fuzzer) replace it; nothing else does.
  virtual std::unique_ptr<qor::DSP> _ReadModelFile(const std::string& path, qor::ModelRecord& record);

private:
  friend class CorvalisTestAccess;

  // Processing chain (corvalis_process.cpp).
  QOR_AUDIO_THREAD void ProcessChunk(iplug::sample** inputs, iplug::sample** outputs, int nFrames, size_t nInputs,
                                     size_t nOutputs);
  QOR_AUDIO_THREAD void _GatherInput(iplug::sample** inputs, size_t nFrames, size_t nInputs) noexcept;
  QOR_AUDIO_THREAD void _DistributeOutput(double** signal, iplug::sample** outputs, size_t nFrames,
                                          size_t nSignalChannels, size_t nOutputs) noexcept;
  QOR_AUDIO_THREAD void _RecomputeInputGain() noexcept;
  QOR_AUDIO_THREAD void _RecomputeOutputGain() noexcept;
  // Latency and tail of the processors that play once every pending hand-over is done.
  // [mSwapMutex held, any thread]
  QOR_AUDIO_THREAD void _RecomputeLatencyAndTail() noexcept;
  // Prepares the gate and the DC blocker for the largest chunk (the tone stack's Reset does its
  // own). [constructor]
  void _PrepareDSPTools();

  // Hand-over (corvalis_handover.cpp).
  QOR_AUDIO_THREAD void _TakePendingDSP();
  // [any thread but audio] Only try-locks mSwapMutex; the flag stays raised when it is busy.
  void _ApplySlimValue();
  void _UnloadModel();
  void _UnloadIR();
  // [mSwapMutex held, any thread but audio] Takes the processors the audio thread retired, to be
  // freed by the caller after unlocking.
  RetiredProcessors _TakeRetired();
  // [any thread but audio] Frees the processors the audio thread retired. Takes mSwapMutex.
  void _ReleaseRetired();
  // [worker thread] The engine worker's periodic task.
  void _WorkerTick();
  // Sends a notice to a file browser on the GUI thread (now when already there).
  void _NotifyBrowser(int ctrlTag, int msgTag, const std::string& path);

  // Saved state (corvalis_state.cpp).
  int _UnserializeStateWithKnownVersion(const iplug::IByteChunk& chunk, int pos);
  void _UnserializeApplyConfig(const nlohmann::json& config);

  // Editor (corvalis_editor.cpp) [GUI thread]. The refresh shows what the live model offers
  // (model information, calibration, output modes, the slim button); the clear undoes it after
  // a removal; the accent colour recolours every vector control of the open editor.
  void _RefreshModelDependentControls();
  void _ClearModelDependentControls();
  void ApplyAccentColor(iplug::igraphics::IControl* control);
  void _ApplyAccentColorToEditor();
  // What the layout needs of the engine: the two loads and the donation dialog's dismissal.
  EditorCallbacks _MakeEditorCallbacks();

  double mInputBuffer[kMaxChunkFrames] = {};
  double mModelOutput[2][kMaxChunkFrames] = {};
  double mCabOutput[2][kMaxChunkFrames] = {};
  double mCabInputMix[kMaxChunkFrames] = {};
  double mInputGainLinear = 1.0;
  double mOutputGainLinear = 1.0;
  bool mIREnabled = true;
  dsp::noise_gate::Trigger mGateTrigger;
  dsp::noise_gate::Gain mGateGains[2];
  std::unique_ptr<ResamplingQOR> mLiveModel;
  IRSlot mLiveIR;
  mutable std::mutex mSwapMutex;
  std::atomic<double> mRateForLoading{48000.0};
  static_assert(std::atomic<double>::is_always_lock_free);
  std::unique_ptr<ResamplingQOR> mPendingModel;
  IRSlot mPendingIR;
  bool mRemoveModelRequest = false;
  bool mRemoveIRRequest = false;
  // Replaced live processors, guarded by mSwapMutex, waiting to be freed off the audio thread.
  RetiredProcessors mRetired;
  std::atomic<bool> mRetiredWaiting{false};
  std::atomic<bool> mGainsChanged{true};
  std::atomic<bool> mToneChanged{true};
  std::atomic<bool> mSlimChanged{false};
  std::atomic<bool> mModelArrived{false};
  std::atomic<bool> mModelRemoved{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
  // [audio thread] A latency change seen while mSwapMutex was busy, reported at a later block.
  bool mLatencyStale = false;
  std::unique_ptr<dsp::tone_stack::AbstractToneStack> mToneStack;
  recursive_linear_filter::HighPass mDCBlocker;
  iplug::WDL_String mModelFilePath;
  iplug::WDL_String mIRFilePath;
  std::string mAccentColor;
  bool mDonationModalChecked = false;
  iplug::IPeakAvgSender<1> mInputMeter;
  iplug::IPeakAvgSender<2> mOutputMeter;
  // Started last in the constructor, stopped first in the destructor.
  std::unique_ptr<EngineWorker> mWorker;
};
