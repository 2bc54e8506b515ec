/*
 * Presents the plug-in to a VST 3 host as one object that is component, audio processor and edit
 * controller at once. Host calls are checked here and passed on to the base classes: OnReset for
 * setup, ProcessBlock for audio, SerializeState and UnserializeState for state. Arrangements and
 * setupProcessing are accepted only while inactive; setActive then readies the engine and the
 * bypass lines, and process cuts each block into segments that pass through preallocated scratch
 * buffers. Values shared across threads, such as the arrangements and the latency the host knows,
 * are atomics, while the host's context and handler pointers are guarded by mHostMutex. A timer on
 * the host's run loop drives idle work and latency reports.
 */
#include "framework/vst3/iplug_vst3.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>

#include "framework/plugin/ibyte_chunk.h"
#include "framework/vst3/iplug_vst3_view.h"
#include "framework/vst3/plugin_factory.h"
#include "framework/vst3/vst3_editor_session.h"
#include "framework/vst3/vst3_util.h"

namespace iplug {

using namespace vst3;

namespace {

// An arrangement holds one bit per speaker, so the number of set bits is the number of channels.
int ChannelCount(SpeakerArrangement arr) { return std::popcount(arr); }

// Inverse of ChannelCount. Beyond mono and stereo it sets the lowest bits, so 4 channels give
// binary 1111 and 0 channels give 0. channels must stay below 64, the width of the shifted value.
SpeakerArrangement ArrangementFor(int channels)
{
  return channels == 1   ? kArrMono
         : channels == 2 ? kArrStereo
                         : static_cast<SpeakerArrangement>((1ull << channels) - 1);
}

// The configuration a host finds before it asks for another: the widest one.
IOConfig DefaultIO(const IPlugProcessor& processor)
{
  IOConfig best;
  for (int i = 0; i < processor.NIOConfigs(); ++i) {
    const IOConfig& io = processor.GetIOConfig(i);
    // Inputs decide and outputs only break a tie: of 1-1, 1-2 and 2-2 the last wins, and 2-1 would
    // beat 1-2. With no configuration listed, the default-constructed IOConfig is returned.
    if (io.nIn > best.nIn || (io.nIn == best.nIn && io.nOut > best.nOut)) {
      best = io;
    }
  }
  return best;
}

} // namespace

IPlugVST3::IPlugVST3(const InstanceInfo& info, const Config& config)
    : IPlugAPIBase(config, kAPIVST3)
    , IPlugProcessor(config)
{
  (void)info;
  const IOConfig io = DefaultIO(*this);
  mInputArrangement.store(ArrangementFor(io.nIn));
  mOutputArrangement.store(ArrangementFor(io.nOut));
  _UpdateConnections(io.nIn, io.nOut);
  // Gives process scratch buffers and bypass lines to work with even before the first
  // setupProcessing.
  _AllocateBuffers(kDefaultScratchFrames);
}

IPlugVST3::~IPlugVST3()
{
  // A host that never called terminate still must not keep a timer into a deleted object.
  _UnregisterIdleTimer();
  std::lock_guard<std::mutex> lock(mHostMutex);
  Release(mComponentHandler);
  Release(mHostContext);
}

// ---- FUnknown ---------------------------------------------------------------------------------

tresult IPlugVST3::queryInterface(const TUID iid, void** obj)
{
  if (obj == nullptr) {
    return kInvalidArgument;
  }
  // Each interface sits at its own offset in this object, and a void pointer carries no
  // adjustment, so every branch casts to exactly the type asked for. FUnknown goes through
  // IAudioProcessor each time, because hosts compare that pointer to tell whether two interfaces
  // belong to the same object.
  void* found = nullptr;
  if (FUnknown::kIID.Matches(iid) || IAudioProcessor::kIID.Matches(iid)) {
    found = static_cast<IAudioProcessor*>(this);
  } else if (IPluginBase::kIID.Matches(iid) || IComponent::kIID.Matches(iid)) {
    found = static_cast<IComponent*>(this);
  } else if (IEditController::kIID.Matches(iid)) {
    found = static_cast<IEditController*>(this);
  } else if (IProcessContextRequirements::kIID.Matches(iid)) {
    found = static_cast<IProcessContextRequirements*>(this);
  } else if (linux_ui::ITimerHandler::kIID.Matches(iid)) {
    found = static_cast<linux_ui::ITimerHandler*>(this);
  }
  *obj = found;
  if (found == nullptr) {
    return kNoInterface;
  }
  // The returned pointer carries a reference of its own, which the caller has to release.
  addRef();
  return kResultOk;
}

uint32 IPlugVST3::addRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 IPlugVST3::release()
{
  // acq_rel makes writes by other threads before their release visible to the thread that deletes.
  // left is a local, so returning it after the delete touches no member.
  const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    delete this;
  }
  return left;
}

// ---- IPluginBase ------------------------------------------------------------------------------

tresult IPlugVST3::initialize(FUnknown* context)
{
  return Guarded([&] {
    // Counts the initialize calls so that teardown waits for the matching terminate: after two
    // calls the first terminate only lowers the count from 2 to 1, and the second drops the timer
    // and the host pointers.
    if (mInitCount++ > 0) {
      // The same object initialised again as its own controller.
      return kResultOk;
    }
    {
      std::lock_guard<std::mutex> lock(mHostMutex);
      // The new context is referenced before the old one is released. In the other order, being
      // handed the same context again could destroy it in between.
      if (context != nullptr) {
        context->addRef();
      }
      Release(mHostContext);
      mHostContext = context;
    }
    OnParamReset(kReset);
    _RegisterIdleTimer();
    return kResultOk;
  });
}

tresult IPlugVST3::terminate()
{
  return Guarded([&] {
    // A terminate without a matching initialize is refused here, before the count could go below
    // zero.
    if (mInitCount == 0) {
      return kResultFalse;
    }
    if (--mInitCount > 0) {
      return kResultOk;
    }
    _UnregisterIdleTimer();
    std::lock_guard<std::mutex> lock(mHostMutex);
    Release(mComponentHandler);
    Release(mHostContext);
    return kResultOk;
  });
}

// ---- Idle timer and latency -------------------------------------------------------------------

linux_ui::IRunLoop* IPlugVST3::AcquireContextRunLoop()
{
  // Asks this object's own host context first and the module's context only if that gave nothing.
  // The result carries the reference queryInterface added, so the caller releases it; null means
  // neither offers a run loop.
  linux_ui::IRunLoop* runLoop = nullptr;
  auto ask = [&](FUnknown* where) {
    if (runLoop == nullptr && where != nullptr) {
      void* obj = nullptr;
      if (where->queryInterface(linux_ui::IRunLoop::kIID.Data(), &obj) == kResultOk && obj != nullptr) {
        runLoop = static_cast<linux_ui::IRunLoop*>(obj);
      }
    }
  };
  {
    std::lock_guard<std::mutex> lock(mHostMutex);
    ask(mHostContext);
  }
  if (runLoop == nullptr) {
    FUnknown* factoryContext = AcquireModuleHostContext();
    ask(factoryContext);
    if (factoryContext != nullptr) {
      factoryContext->release();
    }
  }
  return runLoop;
}

void IPlugVST3::_RegisterIdleTimer()
{
  if (mTimerRunLoop.load() != nullptr) {
    return;
  }
  if (linux_ui::IRunLoop* runLoop = AcquireContextRunLoop()) {
    // Passing false marks the timer as the plug-in's own, so no view can drop it through
    // DropRunLoop. _TakeIdleTimer adds its own reference when it succeeds, and the one from the
    // lookup is released either way.
    _TakeIdleTimer(runLoop, false);
    runLoop->release();
  }
}

bool IPlugVST3::UseRunLoop(linux_ui::IRunLoop* runLoop) { return _TakeIdleTimer(runLoop, true); }

// Registers the idle timer on runLoop unless one is already running. True means a loan was counted
// and the caller owes a DropRunLoop; false also covers a timer that was taken but not lent.
bool IPlugVST3::_TakeIdleTimer(linux_ui::IRunLoop* runLoop, bool lent)
{
  if (runLoop == nullptr) {
    return false;
  }
  if (linux_ui::IRunLoop* current = mTimerRunLoop.load()) {
    // Another view lending the same run loop keeps the timer there until both are gone.
    if (lent && current == runLoop && mTimerRunLoopLoans > 0) {
      ++mTimerRunLoopLoans;
      return true;
    }
    return false;
  }
  if (runLoop->registerTimer(static_cast<linux_ui::ITimerHandler*>(this), kIdleTimerMs) != kResultOk) {
    return false;
  }
  runLoop->addRef();
  // Zero loans marks a run loop found through the host context. Two views lending the same loop
  // bring the count to 2, and the timer goes when the second one drops it.
  mTimerRunLoopLoans = lent ? 1 : 0;
  mTimerRunLoop.store(runLoop);
  return lent;
}

void IPlugVST3::DropRunLoop(linux_ui::IRunLoop* runLoop)
{
  // The decrement comes last in the chain, so a call with a different run loop, or one while the
  // timer is not on loan, leaves the count alone.
  if (runLoop != nullptr && mTimerRunLoopLoans > 0 && mTimerRunLoop.load() == runLoop && --mTimerRunLoopLoans == 0) {
    _UnregisterIdleTimer();
  }
}

void IPlugVST3::_UnregisterIdleTimer()
{
  // The exchange hands the pointer to one caller only, so a second call finds null and does
  // nothing. The loan count may keep its old value: DropRunLoop also compares the run loop, and
  // _TakeIdleTimer sets the count anew.
  linux_ui::IRunLoop* runLoop = mTimerRunLoop.exchange(nullptr);
  if (runLoop != nullptr) {
    runLoop->unregisterTimer(static_cast<linux_ui::ITimerHandler*>(this));
    runLoop->release();
  }
}

void IPlugVST3::SetLatency(int latency)
{
  // Only stored: this may run on the audio thread, and the host hears of it from onTimer.
  IPlugProcessor::SetLatency(latency);
}

void IPlugVST3::_ReportLatencyIfChanged()
{
  const int latency = GetLatency();
  const int known = mLatencyKnownToHost.load();
  if (known < 0 || known == latency) {
    // A host that never asked will read the current value when it first does.
    return;
  }
  IComponentHandler* handler = _AcquireHandler();
  // Without a handler the known latency stays as it was, so the change is still pending and a
  // later tick reports it.
  if (handler == nullptr) {
    return;
  }
  // Stored before the call because the host may answer restartComponent by calling
  // getLatencySamples at once, which stores the value it reads. Storing afterwards could overwrite
  // that newer value.
  mLatencyKnownToHost.store(latency);
  handler->restartComponent(IComponentHandler::kLatencyChanged);
  handler->release();
}

void IPlugVST3::onTimer()
{
  try {
    if (!mGUIThreadTaken) {
      // The run loop calls on the host's UI thread: from now on that is the GUI thread.
      SetGUIThread(std::this_thread::get_id());
      mGUIThreadTaken = true;
    }
    _ReportLatencyIfChanged();
    OnIdleTick();
  } catch (...) {
    // A failing tick must not reach the host's run loop; the next tick tries again.
  }
}

// ---- IComponent -------------------------------------------------------------------------------

tresult IPlugVST3::getControllerClassId(TUID classId)
{
  // The controller is this object (queryInterface gives it); there is no separate class.
  if (classId != nullptr) {
    std::memset(classId, 0, sizeof(TUID));
  }
  return kNotImplemented;
}

tresult IPlugVST3::setIoMode(IoMode) { return kResultOk; }

int32 IPlugVST3::getBusCount(MediaType type, BusDirection dir)
{
  // There is at most one bus per direction, and it carries audio. Other media types get 0, which
  // also makes getBusInfo and activateBus refuse them.
  if (type != kAudio || (dir != vst3::kInput && dir != vst3::kOutput)) {
    return 0;
  }
  return MaxNChannels(dir == vst3::kInput ? iplug::kInput : iplug::kOutput) > 0 ? 1 : 0;
}

tresult IPlugVST3::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
  return Guarded([&] {
    if (type != kAudio || index != 0 || getBusCount(type, dir) == 0) {
      return kInvalidArgument;
    }
    const bool input = dir == vst3::kInput;
    bus.mediaType = kAudio;
    bus.direction = dir;
    // The count follows the arrangement in force, not the maximum, so it can change after
    // setBusArrangements.
    bus.channelCount = ChannelCount(input ? mInputArrangement.load() : mOutputArrangement.load());
    CopyUtf16(bus.name, 128, input ? "Input" : "Output");
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    return kResultOk;
  });
}

tresult IPlugVST3::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult IPlugVST3::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
  if (type != kAudio || index != 0 || getBusCount(type, dir) == 0) {
    return kInvalidArgument;
  }
  (dir == vst3::kInput ? mInputBusActive : mOutputBusActive).store(state != 0);
  _UpdateConnections(ChannelCount(mInputArrangement.load()), ChannelCount(mOutputArrangement.load()));
  return kResultOk;
}

tresult IPlugVST3::setActive(TBool state)
{
  return Guarded([&] {
    const bool active = state != 0;
    // Only the step from inactive to active prepares the engine; a repeated setActive(true) does
    // not reset it again.
    if (active && !mActive.load()) {
      // Blocks processed since the last reset leave their tails in the engine: it starts afresh
      // here, with processing stopped, rather than in setProcessing(false) on the audio thread.
      if (mProcessedSinceReset.exchange(false)) {
        OnReset();
      }
      // A latency grown since setupProcessing (a model loaded meanwhile) gets a long enough line.
      if (mBypassDelay.MaxDelay() < GetLatency()) {
        _AllocateBuffers(mScratchFrames);
      } else {
        mBypassDelay.Clear();
      }
    }
    mActive.store(active);
    OnActivate(active);
    return kResultOk;
  });
}

void IPlugVST3::_UpdateConnections(int nIn, int nOut)
{
  // An inactive bus counts as zero channels. With one active input channel out of two possible,
  // channel 0 is marked connected and channel 1 disconnected.
  const int in = mInputBusActive.load() ? nIn : 0;
  const int out = mOutputBusActive.load() ? nOut : 0;
  SetChannelConnections(iplug::kInput, 0, in, true);
  SetChannelConnections(iplug::kInput, in, MaxNChannels(iplug::kInput) - in, false);
  SetChannelConnections(iplug::kOutput, 0, out, true);
  SetChannelConnections(iplug::kOutput, out, MaxNChannels(iplug::kOutput) - out, false);
}

// ---- IAudioProcessor --------------------------------------------------------------------------

tresult IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                      int32 numOuts)
{
  return Guarded([&] {
    if (mActive.load()) {
      return kResultFalse;
    }
    if (numIns != 1 || numOuts != 1 || inputs == nullptr || outputs == nullptr) {
      return kResultFalse;
    }
    const int nIn = ChannelCount(inputs[0]);
    const int nOut = ChannelCount(outputs[0]);
    // A refusal leaves the stored arrangements untouched, so getBusArrangement goes on reporting
    // the pair in force.
    if (!LegalIO(nIn, nOut)) {
      return kResultFalse;
    }
    mInputArrangement.store(inputs[0]);
    mOutputArrangement.store(outputs[0]);
    _UpdateConnections(nIn, nOut);
    return kResultTrue;
  });
}

tresult IPlugVST3::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
  if (index != 0 || (dir != vst3::kInput && dir != vst3::kOutput)) {
    return kInvalidArgument;
  }
  arr = dir == vst3::kInput ? mInputArrangement.load() : mOutputArrangement.load();
  return kResultOk;
}

tresult IPlugVST3::canProcessSampleSize(int32 symbolicSampleSize)
{
  return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 IPlugVST3::getLatencySamples()
{
  const int latency = std::max(GetLatency(), 0);
  // Remembers what the host was told; _ReportLatencyIfChanged compares later values with it and
  // stays quiet until this has run once.
  mLatencyKnownToHost.store(latency);
  return static_cast<uint32>(latency);
}

uint32 IPlugVST3::getTailSamples() { return static_cast<uint32>(std::max(GetTailSize(), 0)); }

tresult IPlugVST3::setupProcessing(ProcessSetup& setup)
{
  return Guarded([&] {
    if (mActive.load()) {
      return kResultFalse;
    }
    // The isfinite test is needed beside the range test: NaN compares false with everything and
    // would slip past "<= 0.0".
    if (!std::isfinite(setup.sampleRate) || setup.sampleRate <= 0.0 || setup.maxSamplesPerBlock <= 0 ||
        canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) {
      return kInvalidArgument;
    }
    mSymbolicSampleSize.store(setup.symbolicSampleSize);
    // Sample rate, block size and offline mode are set before OnReset, so the reset can already
    // work with the new values.
    SetSampleRate(setup.sampleRate);
    SetBlockSize(setup.maxSamplesPerBlock);
    SetRenderingOffline(setup.processMode == kOffline);
    OnReset();
    mProcessedSinceReset.store(false);
    // After OnReset, so the bypass delay fits the latency the reset produced.
    _AllocateBuffers(setup.maxSamplesPerBlock);
    return kResultOk;
  });
}

tresult IPlugVST3::setProcessing(TBool state) noexcept
{
  // Hosts may call this on the audio thread: it only clears the bypass line (no allocation, no
  // lock). The engine's own reset waits for setActive(true) or setupProcessing.
  const bool processing = state != 0;
  // The exchange finds the step from running to stopped, so repeated calls with the same state do
  // not clear the lines again.
  const bool was = mProcessing.exchange(processing);
  if (was && !processing) {
    mBypassDelay.Clear();
  }
  return kResultOk;
}

// Allocates, so it is called with processing stopped. The arrays are sized for the plug-in's
// maximum channel counts, not the current arrangement, so a change of arrangement needs no new
// memory.
void IPlugVST3::_AllocateBuffers(int maxFrames)
{
  // A block longer than kMaxScratchFrames does not enlarge the buffers; process splits it into
  // segments of at most mScratchFrames.
  mScratchFrames = std::clamp(maxFrames, 1, kMaxScratchFrames);
  const auto nIn = static_cast<std::size_t>(std::max(MaxNChannels(iplug::kInput), 1));
  const auto nOut = static_cast<std::size_t>(std::max(MaxNChannels(iplug::kOutput), 1));
  mInScratch.assign(nIn, std::vector<sample>(static_cast<std::size_t>(mScratchFrames), 0.0));
  mOutScratch.assign(nOut, std::vector<sample>(static_cast<std::size_t>(mScratchFrames), 0.0));
  mInPtrs.assign(nIn, nullptr);
  mOutPtrs.assign(nOut, nullptr);
  // These pointers are what ProcessBlock receives. They stay valid until the scratch vectors are
  // assigned again, so both are rebuilt together.
  for (std::size_t c = 0; c < nIn; ++c) {
    mInPtrs[c] = mInScratch[c].data();
  }
  for (std::size_t c = 0; c < nOut; ++c) {
    mOutPtrs[c] = mOutScratch[c].data();
  }
  // Twice the current latency leaves room for growth: at 4096 samples the lines can delay by at
  // least 8192, so a moderately larger latency needs no reallocation.
  mBypassDelay.Resize(static_cast<int>(nIn), std::max(kMinBypassDelay, 2 * std::max(GetLatency(), 0)));
}

int IPlugVST3::_ParamIndex(ParamID id) const
{
  // The comparison is made on the unsigned id before it is narrowed, so a huge id cannot turn into
  // a negative index.
  return id < static_cast<ParamID>(NParams()) ? static_cast<int>(id) : kNoParameter;
}

void IPlugVST3::_ApplyHostValue(ParamID id, ParamValue value)
{
  // clamp would let NaN through, so values that are not finite are dropped first; the parameter
  // then keeps its value. A value such as 1.2 is merely limited to 1.0.
  if (!std::isfinite(value)) {
    return;
  }
  value = std::clamp(value, 0.0, 1.0);
  if (id == kBypassParamId) {
    SetBypassed(value >= 0.5);
    return;
  }
  const int idx = _ParamIndex(id);
  if (idx != kNoParameter) {
    SendParameterValueFromAPI(idx, value, true);
  }
}

tresult IPlugVST3::process(ProcessData& data)
{
  try {
    if (data.symbolicSampleSize != kSample32 && data.symbolicSampleSize != kSample64) {
      return kInvalidArgument;
    }
    const int numSamples = std::max(data.numSamples, 0);
    // Marks the engine as used, so the next setActive(true) resets it. Relaxed order is enough for
    // a flag that carries no other data with it.
    mProcessedSinceReset.store(true, std::memory_order_relaxed);

    // Channels the host really hands over this block, within the arrangement.
    auto hostChannels = [](int32 numBuses, const AudioBusBuffers* buses, bool sample64) {
      // Yields 0 when the bus or its channel array is missing. _ProcessSegment relies on this: it
      // looks into bus 0 only for channels below these counts.
      if (numBuses <= 0 || buses == nullptr) {
        return 0;
      }
      const void* arrays = sample64 ? static_cast<const void*>(buses[0].channelBuffers64)
                                    : static_cast<const void*>(buses[0].channelBuffers32);
      return arrays == nullptr ? 0 : std::max(buses[0].numChannels, 0);
    };
    const bool sample64 = data.symbolicSampleSize == kSample64;
    // The smaller of what the host hands over and what was arranged counts: a stereo arrangement
    // with a one-channel buffer gives 1, and an inactive bus gives 0.
    const int nIn = mInputBusActive.load() ? std::min(hostChannels(data.numInputs, data.inputs, sample64),
                                                      ChannelCount(mInputArrangement.load()))
                                           : 0;
    const int nOut = mOutputBusActive.load() ? std::min(hostChannels(data.numOutputs, data.outputs, sample64),
                                                        ChannelCount(mOutputArrangement.load()))
                                             : 0;
    const int maxIn = MaxNChannels(iplug::kInput);
    const int maxOut = MaxNChannels(iplug::kOutput);
    // Connections follow this block's real channels, so one the host leaves out now counts as
    // disconnected even if the arrangement has it.
    SetChannelConnections(iplug::kInput, 0, std::min(nIn, maxIn), true);
    SetChannelConnections(iplug::kInput, nIn, maxIn - nIn, false);
    SetChannelConnections(iplug::kOutput, 0, std::min(nOut, maxOut), true);
    SetChannelConnections(iplug::kOutput, nOut, maxOut - nOut, false);

    mParamCursor.Start(data.inputParameterChanges, numSamples);
    auto apply = [this](ParamID id, ParamValue value) { _ApplyHostValue(id, value); };
    int pos = 0;
    while (pos < numSamples) {
      mParamCursor.ApplyUpTo(pos, apply);
      const int nextChange = std::min<int32>(mParamCursor.NextOffset(), numSamples);
      // A segment ends at the next parameter change, the end of the block or the scratch size,
      // whichever comes first. With 256 frames, a change at 100 and 64 scratch frames, the cuts
      // fall at 64, 100, 164, 228 and 256. The pos + 1 forces progress even if the next offset is
      // not beyond pos.
      const int end = std::min(std::max(nextChange, pos + 1), pos + mScratchFrames);
      _ProcessSegment(data, pos, end, nIn, nOut);
      pos = end;
    }
    // Points at the end of the block, and every point of a block without frames.
    mParamCursor.ApplyUpTo(INT32_MAX, apply);

    // Host channels beyond the ones we fed (wider buses than the arrangement) are silenced.
    if (data.numOutputs > 0 && data.outputs != nullptr) {
      for (int32 b = 0; b < data.numOutputs; ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        // On the first bus the channels below nOut already hold audio; on further buses nothing
        // was written, so silencing starts at channel 0. A four-channel bus under a stereo
        // arrangement gets channels 2 and 3 zeroed.
        const int first = b == 0 ? nOut : 0;
        for (int c = first; c < bus.numChannels && numSamples > 0; ++c) {
          if (sample64 && bus.channelBuffers64 != nullptr && bus.channelBuffers64[c] != nullptr) {
            std::fill_n(bus.channelBuffers64[c], numSamples, 0.0);
          } else if (!sample64 && bus.channelBuffers32 != nullptr && bus.channelBuffers32[c] != nullptr) {
            std::fill_n(bus.channelBuffers32[c], numSamples, 0.0f);
          }
        }
        // Clearing the flags claims silence for no channel, so the host takes the samples from the
        // buffers, zeroed ones included.
        bus.silenceFlags = 0;
      }
    }
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

// Runs the frames from start to end, at most mScratchFrames of them, through the scratch buffers.
// The segment's input is copied in completely before any output is written, so a host may use the
// same arrays for both.
void IPlugVST3::_ProcessSegment(ProcessData& data, int start, int end, int nIn, int nOut)
{
  const int n = end - start;
  const bool sample64 = data.symbolicSampleSize == kSample64;
  const int nInArrays = static_cast<int>(mInScratch.size());
  const int nOutArrays = static_cast<int>(mOutScratch.size());

  for (int c = 0; c < nInArrays; ++c) {
    sample* dst = mInScratch[static_cast<std::size_t>(c)].data();
    const void* src = nullptr;
    if (c < nIn) {
      src = sample64 ? static_cast<const void*>(data.inputs[0].channelBuffers64[c])
                     : static_cast<const void*>(data.inputs[0].channelBuffers32[c]);
    }
    // Scratch channels without host data are zeroed in every segment; otherwise the plug-in and
    // the bypass lines would be fed leftovers from an earlier one.
    if (src == nullptr) {
      std::fill_n(dst, n, 0.0);
    } else if (sample64) {
      std::copy_n(static_cast<const double*>(src) + start, n, dst);
    } else {
      std::copy_n(static_cast<const float*>(src) + start, n, dst);
    }
  }

  if (GetBypassed()) {
    const int delay = GetLatency();
    for (int c = 0; c < nInArrays; ++c) {
      // An input channel with no matching output still feeds its line, but with a null target
      // nothing is read back.
      sample* out = c < nOutArrays ? mOutScratch[static_cast<std::size_t>(c)].data() : nullptr;
      mBypassDelay.Process(c, mInScratch[static_cast<std::size_t>(c)].data(), out, n, delay);
    }
    // Outputs without an input of their own (mono in, stereo out) take the last connected one.
    const int last = std::max(nIn, 1) - 1;
    // With mono in and stereo out, last is 0, so output 1 copies output 0. Outputs up to last stay
    // as they are, which means the source of the copies is not overwritten during the loop. With
    // no input at all, last is also 0 and the silent input's line is the source.
    for (int o = 0; o < nOutArrays; ++o) {
      const int from = std::min(o, last);
      if (from != o || o >= nInArrays) {
        std::copy_n(mOutScratch[static_cast<std::size_t>(from)].data(), n,
                    mOutScratch[static_cast<std::size_t>(o)].data());
      }
    }
  } else {
    for (int c = 0; c < nInArrays; ++c) {
      mBypassDelay.Process(c, mInScratch[static_cast<std::size_t>(c)].data(), nullptr, n, 0);
    }
    ProcessBlock(mInPtrs.data(), mOutPtrs.data(), n);
  }
  mBypassDelay.Advance(n);

  // A null channel pointer from the host is skipped and that channel's result is dropped.
  // Offsetting by start puts the segment at its place in the host's block.
  for (int o = 0; o < nOut && o < nOutArrays; ++o) {
    const sample* src = mOutScratch[static_cast<std::size_t>(o)].data();
    if (sample64) {
      if (double* dst = data.outputs[0].channelBuffers64[o]) {
        std::copy_n(src, n, dst + start);
      }
    } else if (float* dst = data.outputs[0].channelBuffers32[o]) {
      for (int i = 0; i < n; ++i) {
        dst[start + i] = static_cast<float>(src[i]);
      }
    }
  }
}

// ---- State ------------------------------------------------------------------------------------

tresult IPlugVST3::ComponentGetState(IBStream* state)
{
  return Guarded([&] {
    if (state == nullptr) {
      return kInvalidArgument;
    }
    IByteChunk chunk;
    if (!SerializeState(chunk)) {
      return kResultFalse;
    }
    // The bypass flag goes after the plug-in's own state, as a fixed 4 bytes; ComponentSetState
    // finds it by where that state ends, so nothing may be written between or behind them.
    const int32 bypass = GetBypassed() ? 1 : 0;
    chunk.Put(&bypass);
    return WriteFully(*state, chunk.GetData(), static_cast<std::size_t>(chunk.Size())) ? kResultOk : kResultFalse;
  });
}

tresult IPlugVST3::ComponentSetState(IBStream* state)
{
  return Guarded([&] {
    if (state == nullptr) {
      return kInvalidArgument;
    }
    // Read to the end of the stream; hosts do not say how long the state is.
    IByteChunk chunk;
    char buffer[4096];
    for (;;) {
      int32 got = 0;
      // An error code and a read of zero bytes both count as the end of the stream.
      if (state->read(buffer, static_cast<int32>(sizeof buffer), &got) != kResultOk || got <= 0) {
        break;
      }
      // The first test stops a reported count larger than the buffer from making PutBytes read
      // past it. The second subtracts got from the limit instead of adding it to the size, so the
      // sum cannot overflow.
      if (got > static_cast<int32>(sizeof buffer) || chunk.Size() > kMaxStateBytes - got) {
        return kResultFalse;
      }
      chunk.PutBytes(buffer, got);
    }
    const int end = UnserializeState(chunk, 0);
    if (end <= 0) {
      // Not our state, or truncated: the plug-in applied nothing.
      return kResultFalse;
    }
    // The bypass flag is the last 4 bytes, right where the plug-in's state ended. A state without
    // it, or one the plug-in read only in part (an old version it ignores), keeps the current flag.
    int32 bypass = 0;
    // If the plug-in's state ends at 100 and the chunk has 104 bytes, the flag is read at 100.
    // With a chunk of exactly 100 bytes the test compares 100 with 96, and the current bypass
    // stays.
    if (end == chunk.Size() - static_cast<int>(sizeof bypass) && chunk.Get(&bypass, end) > 0) {
      SetBypassed(bypass != 0);
    }
    // The restored model already counts in the latency (it plays from the next block on). A host
    // that read the latency before, as hosts do when they insert the plug-in, hears of the change
    // now: it may compensate before the first block, and need not run the editor's timer.
    _ReportLatencyIfChanged();
    return kResultOk;
  });
}

tresult IPlugVST3::ControllerGetState(IBStream*) { return kResultOk; }

tresult IPlugVST3::ControllerSetState(IBStream*) { return kResultOk; }

tresult IPlugVST3::setComponentState(IBStream*)
{
  // The component and the controller share their parameters, so the component's setState has
  // already brought the controller up to date.
  return kResultOk;
}

// ---- IEditController --------------------------------------------------------------------------

int32 IPlugVST3::getParameterCount() { return NParams() + 1; }

tresult IPlugVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
  return Guarded([&] {
    // An index equal to NParams() is valid and stands for the bypass switch: with 10 plug-in
    // parameters, 0 to 9 are theirs and 10 is bypass.
    if (paramIndex < 0 || paramIndex > NParams()) {
      return kInvalidArgument;
    }
    std::memset(&info, 0, sizeof info);
    info.unitId = 0;
    if (paramIndex == NParams()) {
      info.id = kBypassParamId;
      CopyUtf16(info.title, 128, "Bypass");
      CopyUtf16(info.shortTitle, 128, "Bypass");
      info.stepCount = 1;
      info.defaultNormalizedValue = 0.0;
      info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
      return kResultOk;
    }
    const IParam* param = GetParam(paramIndex);
    info.id = static_cast<ParamID>(paramIndex);
    CopyUtf16(info.title, 128, param->GetName());
    CopyUtf16(info.shortTitle, 128, param->GetName());
    CopyUtf16(info.units, 128, param->GetLabel());
    // VST 3 counts the steps between values, not the values: GetNumSteps of 5 gives 4. The floor
    // of 1 matters because 0 would declare the parameter continuous.
    info.stepCount = param->GetStepped() ? std::max(param->GetNumSteps() - 1, 1) : 0;
    info.defaultNormalizedValue = param->GetDefault(true);
    info.flags = param->GetCanAutomate() ? ParameterInfo::kCanAutomate : ParameterInfo::kNoFlags;
    if (param->Type() == IParam::kTypeEnum) {
      info.flags |= ParameterInfo::kIsList;
    }
    return kResultOk;
  });
}

tresult IPlugVST3::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string)
{
  return Guarded([&] {
    if (string == nullptr || !std::isfinite(valueNormalized)) {
      return kInvalidArgument;
    }
    if (id == kBypassParamId) {
      CopyUtf16(string, 128, valueNormalized >= 0.5 ? "on" : "off");
      return kResultOk;
    }
    const int idx = _ParamIndex(id);
    if (idx == kNoParameter) {
      return kInvalidArgument;
    }
    WDL_String display;
    GetParam(idx)->GetDisplay(std::clamp(valueNormalized, 0.0, 1.0), true, display);
    CopyUtf16(string, 128, display.Get());
    return kResultOk;
  });
}

tresult IPlugVST3::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized)
{
  return Guarded([&] {
    if (string == nullptr) {
      return kInvalidArgument;
    }
    const std::string text = ToUtf8(string, 128);
    if (id == kBypassParamId) {
      // Accepts the words getParamStringByValue writes, plus "1" and "0". The match is exact, so
      // "On" is refused and valueNormalized stays untouched.
      if (text == "on" || text == "1") {
        valueNormalized = 1.0;
      } else if (text == "off" || text == "0") {
        valueNormalized = 0.0;
      } else {
        return kResultFalse;
      }
      return kResultOk;
    }
    const int idx = _ParamIndex(id);
    if (idx == kNoParameter) {
      return kInvalidArgument;
    }
    const IParam* param = GetParam(idx);
    double plain = 0.0;
    if (!param->StringToValue(text.c_str(), &plain)) {
      return kResultFalse;
    }
    // Constrain comes before the conversion, so a typed number outside the parameter's range is
    // brought into it and does not yield a normalized value outside 0 to 1.
    valueNormalized = param->ToNormalized(param->Constrain(plain));
    return kResultOk;
  });
}

ParamValue IPlugVST3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
  if (id == kBypassParamId) {
    return valueNormalized >= 0.5 ? 1.0 : 0.0;
  }
  const int idx = _ParamIndex(id);
  // The interface has no error result here, so an unknown id gets its value back unchanged;
  // plainParamToNormalized does the same.
  return idx == kNoParameter ? valueNormalized : GetParam(idx)->FromNormalized(valueNormalized);
}

ParamValue IPlugVST3::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
  if (id == kBypassParamId) {
    return plainValue >= 0.5 ? 1.0 : 0.0;
  }
  const int idx = _ParamIndex(id);
  return idx == kNoParameter ? plainValue : GetParam(idx)->ToNormalized(plainValue);
}

ParamValue IPlugVST3::getParamNormalized(ParamID id)
{
  if (id == kBypassParamId) {
    return GetBypassed() ? 1.0 : 0.0;
  }
  const int idx = _ParamIndex(id);
  return idx == kNoParameter ? 0.0 : GetParam(idx)->GetNormalized();
}

tresult IPlugVST3::setParamNormalized(ParamID id, ParamValue value)
{
  if (!std::isfinite(value)) {
    return kInvalidArgument;
  }
  // Checked here because _ApplyHostValue silently ignores an unknown id, and the host should get
  // an error instead of a success that changed nothing.
  if (id != kBypassParamId && _ParamIndex(id) == kNoParameter) {
    return kInvalidArgument;
  }
  _ApplyHostValue(id, value);
  return kResultOk;
}

tresult IPlugVST3::setComponentHandler(IComponentHandler* handler)
{
  std::lock_guard<std::mutex> lock(mHostMutex);
  // As in initialize, the new pointer is referenced before the old one is released, which covers a
  // host that sets the same handler twice. A null handler just clears the member.
  if (handler != nullptr) {
    handler->addRef();
  }
  Release(mComponentHandler);
  mComponentHandler = handler;
  return kResultOk;
}

IPlugView* IPlugVST3::createView(FIDString name)
{
  try {
    // Without a graphics function the plug-in has no editor; null tells the host so, as it does
    // for any view type other than the editor.
    if (name == nullptr || std::strcmp(name, kEditorViewType) != 0 || !mMakeGraphicsFunc) {
      return nullptr;
    }
    return new IPlugVST3View(*this, std::make_unique<VST3EditorSession>(*this));
  } catch (...) {
    return nullptr;
  }
}

// Returns the handler with an extra reference, or null. Callers use it after the lock is gone, so
// a host that calls setComponentHandler from inside the callback does not deadlock, and the
// handler lives until they release it.
IComponentHandler* IPlugVST3::_AcquireHandler()
{
  std::lock_guard<std::mutex> lock(mHostMutex);
  if (mComponentHandler != nullptr) {
    mComponentHandler->addRef();
  }
  return mComponentHandler;
}

void IPlugVST3::BeginInformHostOfParamChange(int paramIdx)
{
  if (IComponentHandler* handler = _AcquireHandler()) {
    // The index can serve as the id because getParameterInfo gives each plug-in parameter its
    // index as id. A host expects beginEdit before the performEdit calls of a gesture and endEdit
    // after them, which is what this and the next two methods send.
    handler->beginEdit(static_cast<ParamID>(paramIdx));
    handler->release();
  }
}

void IPlugVST3::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
  if (IComponentHandler* handler = _AcquireHandler()) {
    handler->performEdit(static_cast<ParamID>(paramIdx), normalizedValue);
    handler->release();
  }
}

void IPlugVST3::EndInformHostOfParamChange(int paramIdx)
{
  if (IComponentHandler* handler = _AcquireHandler()) {
    handler->endEdit(static_cast<ParamID>(paramIdx));
    handler->release();
  }
}

} // namespace iplug
