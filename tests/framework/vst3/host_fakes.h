// Host-side objects for driving a VST 3 plug-in in tests: a memory stream, parameter-change
// lists, a component handler that records restarts, a host context with a run loop whose timers
// the test fires by hand, and bus buffers with the call that processes a block on them.
// Single-threaded unless a comment says otherwise.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "framework/vst3/vst3_audio.h"
#include "framework/vst3/vst3_gui.h"

namespace vst3::testing {

// Objects on the test's stack: reference counting is accepted and ignored.
template <class... Interfaces> class StackObject : public Interfaces... {
public:
  // A base matches only through its own kIID, and the pointer is cast to that base because each
  // one may sit at a different address inside the object. An id that no base claims leaves *obj
  // null and gives kNoInterface. The count is not raised on success, so a caller's matching
  // release lowers mRefs below where it began, which is harmless since nothing is deleted at zero.
  tresult queryInterface(const TUID iid, void** obj) override
  {
    *obj = nullptr;
    ((Interfaces::kIID.Matches(iid) ? (void)(*obj = static_cast<Interfaces*>(this)) : (void)0), ...);
    return *obj != nullptr ? kResultOk : kNoInterface;
  }
  uint32 addRef() override { return ++mRefs; }
  uint32 release() override { return --mRefs; }
  int mRefs = 1;
};

class MemoryStream final : public StackObject<IBStream> {
public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<char> bytes)
      : mBytes(std::move(bytes))
  {
  }

  // Reaching the end is no error: the call gives kResultOk with *got at 0, so a reader has to look
  // at the count rather than the result. With 28 bytes stored, mPos at 27, n = 8 and mMaxTransfer
  // = 3, the request shrinks to 3 and then to the 1 byte left.
  tresult read(void* buffer, int32 n, int32* got) override
  {
    const int32 k = std::clamp<int32>(std::min<int32>(n, mMaxTransfer), 0, static_cast<int32>(mBytes.size() - mPos));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (k > 0) {
      std::memcpy(buffer, mBytes.data() + mPos, static_cast<std::size_t>(k));
    }
    mPos += static_cast<std::size_t>(k);
    if (got != nullptr) {
      *got = k;
    }
    return kResultOk;
  }
  // Overwrites from mPos and grows the store only as far as needed: with 10 bytes, mPos at 8 and 3
  // to write, the size becomes 11. A caller that ignores *put loses whatever exceeds mMaxTransfer.
  tresult write(void* buffer, int32 n, int32* put) override
  {
    const int32 k = std::min<int32>(n, mMaxTransfer);
    mBytes.resize(std::max(mBytes.size(), mPos + static_cast<std::size_t>(k)));
    if (k > 0) {
      std::memcpy(mBytes.data() + mPos, buffer, static_cast<std::size_t>(k));
    }
    mPos += static_cast<std::size_t>(k);
    if (put != nullptr) {
      *put = k;
    }
    return kResultOk;
  }
  // A mode other than set or current counts from the end. The end itself is a legal target,
  // anything past it is refused with the position unchanged; this keeps mPos within the size,
  // which the subtraction in read relies on.
  tresult seek(int64 pos, int32 mode, int64* result) override
  {
    const int64 base = mode == kIBSeekSet   ? 0
                       : mode == kIBSeekCur ? static_cast<int64>(mPos)
                                            : static_cast<int64>(mBytes.size());
    const int64 to = base + pos;
    if (to < 0 || to > static_cast<int64>(mBytes.size())) {
      return kInvalidArgument;
    }
    mPos = static_cast<std::size_t>(to);
    if (result != nullptr) {
      *result = to;
    }
    return kResultOk;
  }
  tresult tell(int64* pos) override
  {
    *pos = static_cast<int64>(mPos);
    return kResultOk;
  }
  // Needed between writing and reading back, since both share mPos.
  void Rewind() { mPos = 0; }

  std::vector<char> mBytes;
  std::size_t mPos = 0;
  int32 mMaxTransfer = 1 << 30; // lower it to imitate hosts that move little per call
};

// A fixed automation curve for one parameter. Points are frame offset and normalized value, handed
// out in the order given; nothing here sorts them, so the test must list them by rising offset.
class ParamQueue final : public StackObject<IParamValueQueue> {
public:
  ParamQueue(ParamID id, std::vector<std::pair<int32, double>> points)
      : mId(id)
      , mPoints(std::move(points))
  {
  }
  ParamID getParameterId() override { return mId; }
  int32 getPointCount() override { return static_cast<int32>(mPoints.size()); }
  // On a bad index both outputs keep their old values.
  tresult getPoint(int32 index, int32& offset, ParamValue& value) override
  {
    if (index < 0 || index >= getPointCount()) {
      return kInvalidArgument;
    }
    offset = mPoints[static_cast<std::size_t>(index)].first;
    value = mPoints[static_cast<std::size_t>(index)].second;
    return kResultOk;
  }
  tresult addPoint(int32, ParamValue, int32&) override { return kNotImplemented; }

  ParamID mId;
  std::vector<std::pair<int32, double>> mPoints;
};

// Queues come out in the order of Add, and adding the same id twice gives two separate queues.
class ParamChanges final : public StackObject<IParameterChanges> {
public:
  // Queues must be added before the first process call (they are held by address).
  void Add(ParamID id, std::vector<std::pair<int32, double>> points) { mQueues.emplace_back(id, std::move(points)); }
  int32 getParameterCount() override { return static_cast<int32>(mQueues.size()); }
  // The queue stays owned by this object; another Add may move it and leave the returned pointer
  // dangling.
  IParamValueQueue* getParameterData(int32 index) override
  {
    return index >= 0 && index < getParameterCount() ? &mQueues[static_cast<std::size_t>(index)] : nullptr;
  }
  IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }

  std::vector<ParamQueue> mQueues;
};

// Records calls in plain vectors without a lock, so a test that lets another thread run must join
// it before reading them.
class ComponentHandler final : public StackObject<IComponentHandler> {
public:
  tresult beginEdit(ParamID id) override
  {
    mGestures.emplace_back('b', id);
    return kResultOk;
  }
  // The value goes to mEdits alone; mGestures keeps just the order, so that a test can check that
  // an edit lies between its begin and end.
  tresult performEdit(ParamID id, ParamValue value) override
  {
    mEdits.emplace_back(id, value);
    mGestures.emplace_back('p', id);
    return kResultOk;
  }
  tresult endEdit(ParamID id) override
  {
    mGestures.emplace_back('e', id);
    return kResultOk;
  }
  tresult restartComponent(int32 flags) override
  {
    mRestarts.push_back(flags);
    // Pushed together with the flags, so the same index in both lists describes one call.
    mRestartThreads.push_back(std::this_thread::get_id());
    return kResultOk;
  }
  std::vector<std::pair<ParamID, double>> mEdits;
  // Every beginEdit ('b'), performEdit ('p') and endEdit ('e'), in order.
  std::vector<std::pair<char, ParamID>> mGestures;
  std::vector<int32> mRestarts;
  std::vector<std::thread::id> mRestartThreads;
};

// A host application that is also a run loop. Timers fire only when the test calls Fire.
class HostContext final : public StackObject<IHostApplication, linux_ui::IRunLoop> {
public:
  // With false the object plays a host without a run loop: the interface is still implemented, but
  // queryInterface denies it.
  explicit HostContext(bool offerRunLoop = true)
      : mOfferRunLoop(offerRunLoop)
  {
  }

  tresult queryInterface(const TUID iid, void** obj) override
  {
    if (!mOfferRunLoop && linux_ui::IRunLoop::kIID.Matches(iid)) {
      *obj = nullptr;
      return kNoInterface;
    }
    return StackObject::queryInterface(iid, obj);
  }
  tresult getName(String128 name) override
  {
    // The array includes its terminating zero, so the copy is 10 units or 20 bytes, well inside
    // the 128 units of name.
    const char16 text[] = u"test host";
    std::memcpy(name, text, sizeof text);
    return kResultOk;
  }
  tresult createInstance(TUID, TUID, void** obj) override
  {
    *obj = nullptr;
    return kNotImplemented;
  }
  // Accepted and dropped: no file descriptor is watched, so handlers registered here get no
  // events.
  tresult registerEventHandler(linux_ui::IEventHandler*, linux_ui::FileDescriptor) override { return kResultOk; }
  tresult unregisterEventHandler(linux_ui::IEventHandler*) override { return kResultOk; }
  // Holds a reference until unregisterTimer gives it back. Registering a handler twice makes two
  // entries, and each fires.
  tresult registerTimer(linux_ui::ITimerHandler* handler, linux_ui::TimerInterval ms) override
  {
    handler->addRef();
    mTimers.emplace_back(handler, ms);
    return kResultOk;
  }
  tresult unregisterTimer(linux_ui::ITimerHandler* handler) override
  {
    for (auto it = mTimers.begin(); it != mTimers.end(); ++it) {
      if (it->first == handler) {
        // The reference goes back first, then the entry; returning at once matters because erase
        // invalidates the iterator.
        it->first->release();
        mTimers.erase(it);
        return kResultOk;
      }
    }
    return kInvalidArgument;
  }
  // Calls each handler once on the calling thread, whatever its interval. A handler must not
  // register or unregister timers from onTimer, as that would change the vector under this loop.
  void Fire()
  {
    for (auto& timer : mTimers) {
      timer.first->onTimer();
    }
  }

  bool mOfferRunLoop;
  std::vector<std::pair<linux_ui::ITimerHandler*, linux_ui::TimerInterval>> mTimers;
};

// Deinterleaved host buffers of one bus, in 32 or 64 bits.
struct BusBuffers {
  // p32 and p64 point into the channel vectors, so those must not be resized afterwards, and a
  // copy of this struct would still point at the source's samples. Zero channels is allowed and
  // leaves all four lists empty.
  BusBuffers(int channels, int frames)
      : f32(static_cast<std::size_t>(channels))
      , f64(static_cast<std::size_t>(channels))
  {
    for (int c = 0; c < channels; ++c) {
      f32[static_cast<std::size_t>(c)].assign(static_cast<std::size_t>(frames), 0.0f);
      f64[static_cast<std::size_t>(c)].assign(static_cast<std::size_t>(frames), 0.0);
      p32.push_back(f32[static_cast<std::size_t>(c)].data());
      p64.push_back(f64[static_cast<std::size_t>(c)].data());
    }
  }
  // The result borrows the pointer lists of this object, which must outlive the process call.
  AudioBusBuffers Bus(bool sample64)
  {
    AudioBusBuffers bus{};
    bus.numChannels = static_cast<int32>(p32.size());
    if (sample64) {
      bus.channelBuffers64 = p64.data();
    } else {
      bus.channelBuffers32 = p32.data();
    }
    return bus;
  }
  // Sample i of channel c, whichever format the block used.
  double At(bool sample64, int c, int i) const
  {
    return sample64 ? f64[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)]
                    : f32[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
  }
  // Fills both formats, so one prepared input serves either sample size; the 32-bit copy is
  // rounded.
  void Set(int c, int i, double v)
  {
    f32[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = static_cast<float>(v);
    f64[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = v;
  }

  std::vector<std::vector<float>> f32;
  std::vector<std::vector<double>> f64;
  std::vector<float*> p32;
  std::vector<double*> p64;
};

// One real-time block of n frames through processor, one bus each way, with the host's parameter
// changes (or none).
inline tresult ProcessBuses(IAudioProcessor& processor, BusBuffers& in, BusBuffers& out, int n, bool sample64,
                            IParameterChanges* changes = nullptr)
{
  AudioBusBuffers inBus = in.Bus(sample64);
  AudioBusBuffers outBus = out.Bus(sample64);
  // Value initialisation leaves what is not set below at null or zero, so the processor sees no
  // process context and no list for output parameter changes.
  ProcessData data{};
  data.processMode = kRealtime;
  data.symbolicSampleSize = sample64 ? kSample64 : kSample32;
  data.numSamples = n;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  data.inputParameterChanges = changes;
  return processor.process(data);
}

} // namespace vst3::testing
