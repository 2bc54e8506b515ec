// IPlugVST3: the plug-in base of the VST 3 deliverable. One object is the VST 3 component, its
// audio processor and its edit controller at once (a single-component effect); the host gets it
// as IAudioProcessor from the factory and finds the other interfaces with queryInterface.
//
// The VST 3 lifecycle, as a host drives one instance:
//   1. createInstance constructs the plug-in under the creation lock (reference count 1).
//   2. initialize(context), once as component and possibly again as controller (counted): the
//      first call keeps the context, announces every parameter, and registers the 20 ms idle
//      timer with the host's run loop (IRunLoop from the context, else from the factory's host
//      context). Where the host offers neither (Ardour 7), OnIdle and the latency report run only
//      while an editor view lends the run loop of its frame (UseRunLoop at setFrame, DropRunLoop
//      when the view is removed); between views queued GUI work waits and a latency change
//      reaches the host only when it reads the latency itself.
//   3. setBusArrangements picks one of the channel configurations ("1-1 1-2 2-2" gives mono or
//      stereo in and out); anything else is refused and the buses stay as they were.
//   4. setupProcessing (inactive only) stores rate, block size and sample size, sizes the
//      conversion buffers and the bypass delay, and calls OnReset.
//   5. setActive(true), setProcessing(true), then process() for every block on the audio thread:
//      parameter changes are applied in sample order at their offsets, splitting the block;
//      32-bit samples are converted to 64 bits around ProcessBlock; while the bypass parameter
//      is on, ProcessBlock is not called and the input comes out delayed by the latency.
//   6. setProcessing(false) (possibly on the audio thread) only clears the bypass line; then
//      setActive(false). The next setActive(true) runs OnReset when blocks were processed since
//      the last one, so the engine restarts without the old tails, on the host's thread.
//   7. getState/setState on a host thread: the plug-in's own state, then the bypass flag as a
//      32-bit integer. The controller's own state is empty (the component's state holds all).
//      A setState that changes the latency tells the host at once (step 8).
//   8. Latency: the engine's SetLatency (any thread, the audio thread included) only stores it;
//      the idle timer and setState, on the host's UI thread, compare it with what the host last
//      read and call restartComponent(kLatencyChanged).
//   9. createView("editor"), when the plug-in has an editor (mMakeGraphicsFunc set): an
//      IPlugVST3View (iplug_vst3_view.h, which lists its attach and remove) holding a reference on
//      this object.
//  10. terminate (counted like initialize) unregisters the timer and drops the host objects;
//      the last release deletes the object.
//
// Every ABI method catches everything and returns a result code: nothing escapes to the host.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "framework/plugin/iplug_api_base.h"
#include "framework/plugin/iplug_config.h"
#include "framework/plugin/iplug_processor.h"
#include "framework/vst3/bypass_delay.h"
#include "framework/vst3/param_change_cursor.h"
#include "framework/vst3/vst3_audio.h"
#include "framework/vst3/vst3_gui.h"
#include "realtime/realtime.h"

namespace iplug {

namespace vst3_detail {

// IComponent and IEditController both declare setState and getState with one signature, so a
// single override would serve both. These shims give each its own name.
class ComponentStateShim : public vst3::IComponent {
public:
  vst3::tresult setState(vst3::IBStream* state) final { return ComponentSetState(state); }
  vst3::tresult getState(vst3::IBStream* state) final { return ComponentGetState(state); }

protected:
  ~ComponentStateShim() = default;
  virtual vst3::tresult ComponentSetState(vst3::IBStream* state) = 0;
  virtual vst3::tresult ComponentGetState(vst3::IBStream* state) = 0;
};

class ControllerStateShim : public vst3::IEditController {
public:
  vst3::tresult setState(vst3::IBStream* state) final { return ControllerSetState(state); }
  vst3::tresult getState(vst3::IBStream* state) final { return ControllerGetState(state); }

protected:
  ~ControllerStateShim() = default;
  virtual vst3::tresult ControllerSetState(vst3::IBStream* state) = 0;
  virtual vst3::tresult ControllerGetState(vst3::IBStream* state) = 0;
};

} // namespace vst3_detail

class IPlugVST3 : public IPlugAPIBase,
                  public IPlugProcessor,
                  public vst3_detail::ComponentStateShim,
                  public vst3::IAudioProcessor,
                  public vst3_detail::ControllerStateShim,
                  public vst3::IProcessContextRequirements,
                  public vst3::linux_ui::ITimerHandler {
public:
  // ID of the framework's bypass parameter ('bpas'); the plug-in's own parameters use their
  // indices as IDs.
  static constexpr vst3::ParamID kBypassParamId = 0x62706173;
  // Largest state a host stream may hand setState; a longer one is refused unread.
  static constexpr int kMaxStateBytes = 64 << 20;

  IPlugVST3(const InstanceInfo& info, const Config& config);
  ~IPlugVST3() override;

  // [any thread, audio included] Stores the latency; the idle timer tells the host.
  void SetLatency(int latency) override;

  // The object as the FUnknown that the factory hands out (its IAudioProcessor). [any thread]
  vst3::FUnknown* AsUnknown() { return static_cast<vst3::IAudioProcessor*>(this); }

  // True once a run loop took the idle timer. [any thread]
  bool HasIdleTimer() const { return mTimerRunLoop.load() != nullptr; }
  // [UI thread] A run loop lent later, by an editor view's IPlugFrame: takes the idle timer when
  // no run loop has it yet. True when the loan counts: the timer now runs on runLoop as lent (by
  // this or another view); each such call is paired with one DropRunLoop, and the timer leaves
  // with the last one. A timer on the host context's own run loop stays where it is.
  bool UseRunLoop(vst3::linux_ui::IRunLoop* runLoop);
  void DropRunLoop(vst3::linux_ui::IRunLoop* runLoop);
  // [UI thread] The run loop of the host context (initialize's, else the factory's), with a
  // reference for the caller, or null.
  vst3::linux_ui::IRunLoop* AcquireContextRunLoop();

  // --- FUnknown ---------------------------------------------------------------------------
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  vst3::uint32 addRef() override;
  vst3::uint32 release() override;

  // --- IPluginBase (shared by the component and the controller) --------------------------
  vst3::tresult initialize(vst3::FUnknown* context) override;
  vst3::tresult terminate() override;

  // --- IComponent ---------------------------------------------------------------------------
  vst3::tresult getControllerClassId(vst3::TUID classId) override;
  vst3::tresult setIoMode(vst3::IoMode mode) override;
  vst3::int32 getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
  vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                           vst3::BusInfo& bus) override;
  vst3::tresult getRoutingInfo(vst3::RoutingInfo& inInfo, vst3::RoutingInfo& outInfo) override;
  vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                            vst3::TBool state) override;
  vst3::tresult setActive(vst3::TBool state) override;

  // --- IAudioProcessor ------------------------------------------------------------------
  vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                   vst3::SpeakerArrangement* outputs, vst3::int32 numOuts) override;
  vst3::tresult getBusArrangement(vst3::BusDirection dir, vst3::int32 index, vst3::SpeakerArrangement& arr) override;
  vst3::tresult canProcessSampleSize(vst3::int32 symbolicSampleSize) override;
  vst3::uint32 getLatencySamples() override;
  vst3::tresult setupProcessing(vst3::ProcessSetup& setup) override;
  // [any thread, the audio thread included] Allocates nothing, takes no lock, never throws.
  QOR_AUDIO_THREAD vst3::tresult setProcessing(vst3::TBool state) noexcept override;
  // [audio thread] Allocates nothing and takes no lock.
  QOR_AUDIO_THREAD vst3::tresult process(vst3::ProcessData& data) override;
  vst3::uint32 getTailSamples() override;

  // --- IEditController ------------------------------------------------------------------
  vst3::tresult setComponentState(vst3::IBStream* state) override;
  vst3::int32 getParameterCount() override;
  vst3::tresult getParameterInfo(vst3::int32 paramIndex, vst3::ParameterInfo& info) override;
  vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                      vst3::String128 string) override;
  vst3::tresult getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                      vst3::ParamValue& valueNormalized) override;
  vst3::ParamValue normalizedParamToPlain(vst3::ParamID id, vst3::ParamValue valueNormalized) override;
  vst3::ParamValue plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plainValue) override;
  vst3::ParamValue getParamNormalized(vst3::ParamID id) override;
  vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
  vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) override;
  // The editor view for "editor" when the plug-in has an editor; null otherwise (hosts then
  // show their own controls).
  vst3::IPlugView* createView(vst3::FIDString name) override;

  // --- IProcessContextRequirements ------------------------------------------------------
  vst3::uint32 getProcessContextRequirements() override { return 0; }

  // --- ITimerHandler: the 20 ms idle tick on the host's UI thread ------------------------
  void onTimer() override;

  // --- Host notification from the editor (GUI thread) -----------------------------------
  void BeginInformHostOfParamChange(int paramIdx) override;
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
  void EndInformHostOfParamChange(int paramIdx) override;

protected:
  vst3::tresult ComponentSetState(vst3::IBStream* state) override;
  vst3::tresult ComponentGetState(vst3::IBStream* state) override;
  vst3::tresult ControllerSetState(vst3::IBStream* state) override;
  vst3::tresult ControllerGetState(vst3::IBStream* state) override;

private:
  // Frames converted per ProcessBlock call at most; longer host blocks are processed in pieces.
  static constexpr int kDefaultScratchFrames = 1024;
  static constexpr int kMaxScratchFrames = 8192;
  // The bypass delay holds at least this much, more when the latency needs it.
  static constexpr int kMinBypassDelay = 4096;

  // Index of the parameter with this ID, or kNoParameter (the bypass has none).
  int _ParamIndex(vst3::ParamID id) const;
  // [audio thread] One host parameter point.
  QOR_AUDIO_THREAD void _ApplyHostValue(vst3::ParamID id, vst3::ParamValue value);
  // [audio thread] Frames [start, end) of the block: convert in, process or bypass, convert out.
  QOR_AUDIO_THREAD void _ProcessSegment(vst3::ProcessData& data, int start, int end, int nIn, int nOut);
  // [host thread, inactive] Sizes the conversion buffers and the bypass delay.
  void _AllocateBuffers(int maxFrames);
  // Connections from the arrangement and the host's bus activation.
  void _UpdateConnections(int nIn, int nOut);
  // [UI thread] Finds the host's run loop and registers the idle timer there.
  void _RegisterIdleTimer();
  // [UI thread] Registers the idle timer on runLoop unless one has it; lent = from a view.
  bool _TakeIdleTimer(vst3::linux_ui::IRunLoop* runLoop, bool lent);
  void _UnregisterIdleTimer();
  // The component handler with a reference for the caller, or null.
  vst3::IComponentHandler* _AcquireHandler();
  // [UI thread] Reports a changed latency to the host.
  void _ReportLatencyIfChanged();

  std::atomic<vst3::uint32> mRefCount{1};
  int mInitCount = 0;    // initialize minus terminate calls
  std::mutex mHostMutex; // guards the host objects below against UI- and host-thread use
  vst3::FUnknown* mHostContext = nullptr;
  vst3::IComponentHandler* mComponentHandler = nullptr;
  std::atomic<vst3::linux_ui::IRunLoop*> mTimerRunLoop{nullptr};
  int mTimerRunLoopLoans = 0; // views lending mTimerRunLoop; 0 = the context's own
  bool mGUIThreadTaken = false;

  // Buses: one main audio bus each way. Arrangements change only while inactive.
  std::atomic<vst3::SpeakerArrangement> mInputArrangement;
  std::atomic<vst3::SpeakerArrangement> mOutputArrangement;
  std::atomic<bool> mInputBusActive{true};
  std::atomic<bool> mOutputBusActive{true};
  std::atomic<bool> mActive{false};
  std::atomic<bool> mProcessing{false};
  // A block went through process() since the last OnReset.
  std::atomic<bool> mProcessedSinceReset{false};
  std::atomic<vst3::int32> mSymbolicSampleSize{vst3::kSample32};
  // The latency the host last read or was told about; -1 before it asked.
  std::atomic<int> mLatencyKnownToHost{-1};
  static_assert(std::atomic<vst3::SpeakerArrangement>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                std::atomic<vst3::int32>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

  // Audio-thread storage, sized by _AllocateBuffers.
  int mScratchFrames = 0;
  std::vector<std::vector<sample>> mInScratch;  // MaxNChannels(kInput) arrays (at least 1)
  std::vector<std::vector<sample>> mOutScratch; // MaxNChannels(kOutput) arrays (at least 1)
  std::vector<sample*> mInPtrs;
  std::vector<sample*> mOutPtrs;
  vst3::BypassDelay mBypassDelay;
  vst3::ParameterChangeCursor mParamCursor;
};

} // namespace iplug
