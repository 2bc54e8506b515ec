// The audio-effect side of the VST 3 binary interface: component, audio processor, edit
// controller, the process-call structures, parameter changes, events, the host application and
// the messaging interfaces. Same ABI rules as vst3_base.h.
#pragma once

#include "framework/vst3/vst3_base.h"

namespace vst3 {

using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using TSamples = int64;
using TQuarterNotes = double;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using SpeakerArrangement = uint64;
using Speaker = uint64;

// The category text a factory puts in PClassInfo, whose field holds 32 bytes including the
// terminator. Hosts compare it as a string, so the spelling is part of the contract.
inline constexpr char kVstAudioEffectClass[] = "Audio Module Class";
inline constexpr char kVstComponentControllerClass[] = "Component Controller Class";

enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
// The sample size in ProcessData decides which pointer of the AudioBusBuffers union may be read.
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };

// One bit stands for one speaker, so an arrangement has as many channels as bits set. The literal
// 1 is an int: a speaker at bit 31 or above needs a 64-bit one to shift.
inline constexpr Speaker kSpeakerL = 1 << 0;
inline constexpr Speaker kSpeakerR = 1 << 1;
inline constexpr Speaker kSpeakerM = 1 << 19;
inline constexpr SpeakerArrangement kArrEmpty = 0;
// Mono is a speaker of its own, not the left one: kArrMono is 0x80000 and kArrStereo is 3, with no
// bit in common.
inline constexpr SpeakerArrangement kArrMono = kSpeakerM;
inline constexpr SpeakerArrangement kArrStereo = kSpeakerL | kSpeakerR;

inline constexpr ParamID kNoParamId = 0xFFFFFFFF;
inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFF;

struct BusInfo {
  enum BusFlags : uint32 { kDefaultActive = 1, kIsControlVoltage = 2 };
  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  // 128 UTF-16 units, terminator included, so 256 bytes; with the five 4-byte fields around it the
  // structure comes to 276.
  String128 name;
  BusType busType;
  uint32 flags;
};

struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel; // -1 = all
};

struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  // An upper limit: process may be called with fewer samples, so buffers are sized from this and
  // loops run to ProcessData::numSamples.
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};

struct AudioBusBuffers {
  int32 numChannels;
  // Bit n belongs to channel n: a stereo bus with both channels silent has the value 3. The
  // buffers of a flagged channel must still hold zeros. Four bytes of padding come before this
  // field.
  uint64 silenceFlags; // one bit per channel
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
};

struct FrameRate {
  uint32 framesPerSecond;
  uint32 flags;
};

// Transport information. sampleRate and projectTimeSamples are always valid; every other field
// only with its state bit.
struct ProcessContext {
  // The values are bit masks fixed by the interface, so the gaps in the numbering must stay.
  // Playing with a valid tempo, for example, is 2 + 1024 = 1026 in state.
  enum StatesAndFlags : uint32 {
    kPlaying = 1 << 1,
    kCycleActive = 1 << 2,
    kRecording = 1 << 3,
    kSystemTimeValid = 1 << 8,
    kProjectTimeMusicValid = 1 << 9,
    kTempoValid = 1 << 10,
    kBarPositionValid = 1 << 11,
    kCycleValid = 1 << 12,
    kTimeSigValid = 1 << 13,
    kSmpteValid = 1 << 14,
    kClockValid = 1 << 15,
    kContTimeValid = 1 << 17,
    kChordValid = 1 << 18,
  };
  uint32 state;
  double sampleRate;
  TSamples projectTimeSamples;
  int64 systemTime;
  // The misspelled name has no effect on the layout. Needs kContTimeValid; unlike
  // projectTimeSamples, this count does not jump back when the transport loops.
  TSamples continousTimeSamples;
  TQuarterNotes projectTimeMusic;
  TQuarterNotes barPositionMusic;
  TQuarterNotes cycleStartMusic;
  TQuarterNotes cycleEndMusic;
  double tempo;
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  int32 samplesToNextClock;
};

// An event of an event bus. The payload union is kept opaque: an effect without event buses only
// needs its size to walk a host's list.
struct Event {
  int32 busIndex;
  int32 sampleOffset;
  TQuarterNotes ppqPosition;
  uint16 flags;
  uint16 type;
  // The alignment puts the payload at offset 24. Without it the payload would start at 20, right
  // after type, and the structure would still round up to 48 bytes, so the size check below would
  // not notice.
  alignas(8) unsigned char payload[24];
};

struct ParameterInfo {
  enum ParameterFlags : int32 {
    kNoFlags = 0,
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsWrapAround = 1 << 2,
    kIsList = 1 << 3,
    kIsHidden = 1 << 4,
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16,
  };
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // One less than the number of values: 3 means four values, at 0, 1/3, 2/3 and 1 in normalized
  // form.
  int32 stepCount; // 0 continuous, 1 toggle, n discrete
  ParamValue defaultNormalizedValue;
  UnitID unitId; // 0 = root
  int32 flags;
};

// The changes of one parameter within one process call, as points in order of their sample offset.
class IParamValueQueue : public FUnknown {
public:
  virtual ParamID getParameterId() = 0;
  virtual int32 getPointCount() = 0;
  virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
  virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

  // Hides the kIID inherited from FUnknown, so an interface without its own would silently answer
  // to its base's ID.
  static constexpr Uid kIID = MakeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

protected:
  // Protected, so a delete through an interface pointer does not compile; references are given
  // back with release.
  ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
public:
  virtual int32 getParameterCount() = 0;
  virtual IParamValueQueue* getParameterData(int32 index) = 0;
  // The ID goes by reference, which is a pointer in the binary interface. Passing it by value
  // would break the call although the vtable slot stays the same.
  virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;

  static constexpr Uid kIID = MakeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

protected:
  ~IParameterChanges() = default;
};

class IEventList : public FUnknown {
public:
  virtual int32 getEventCount() = 0;
  // Copies the event into the caller's structure, which is why Event must have its full size even
  // if the payload is never read.
  virtual tresult getEvent(int32 index, Event& e) = 0;
  virtual tresult addEvent(Event& e) = 0;

  static constexpr Uid kIID = MakeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

protected:
  ~IEventList() = default;
};

struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  // May be 0, with no buses, when the host only wants to deliver parameter changes.
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  // The change lists, event lists and context are optional, so test these pointers for null before
  // use.
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

// The three FUnknown slots and the two of IPluginBase come first, so getControllerClassId is the
// sixth slot. Reordering or inserting methods breaks binary compatibility.
class IComponent : public IPluginBase {
public:
  virtual tresult getControllerClassId(TUID classId) = 0;
  virtual tresult setIoMode(IoMode mode) = 0;
  virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
  virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
  virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
  virtual tresult setActive(TBool state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;

  static constexpr Uid kIID = MakeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

protected:
  ~IComponent() = default;
};

class IAudioProcessor : public FUnknown {
public:
  // The host proposes arrangements; when the answer is kResultFalse it can read what the plug-in
  // uses instead through getBusArrangement.
  virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                     int32 numOuts) = 0;
  virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
  virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
  virtual uint32 getLatencySamples() = 0;
  virtual tresult setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult setProcessing(TBool state) = 0;
  // Runs on the host's audio thread in real-time use, so an implementation must not block or
  // allocate there.
  virtual tresult process(ProcessData& data) = 0;
  virtual uint32 getTailSamples() = 0;

  static constexpr Uid kIID = MakeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

protected:
  ~IAudioProcessor() = default;
};

class IProcessContextRequirements : public FUnknown {
public:
  // The returned flags have their own numbering and are not the StatesAndFlags bits of
  // ProcessContext.
  virtual uint32 getProcessContextRequirements() = 0;

  static constexpr Uid kIID = MakeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

protected:
  ~IProcessContextRequirements() = default;
};

// Host-implemented; called on the UI thread.
class IComponentHandler : public FUnknown {
public:
  enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
  };
  // A user's gesture is beginEdit, any number of performEdit calls, then endEdit, all with the
  // same ID, so that the host can record it as one change.
  virtual tresult beginEdit(ParamID id) = 0;
  virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult endEdit(ParamID id) = 0;
  virtual tresult restartComponent(int32 flags) = 0;

  static constexpr Uid kIID = MakeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

protected:
  ~IComponentHandler() = default;
};

// A forward declaration is enough, as createView only returns a pointer.
class IPlugView;

class IEditController : public IPluginBase {
public:
  // Receives what IComponent::getState wrote, so the controller can show the processor's values;
  // setState below carries the controller's own data.
  virtual tresult setComponentState(IBStream* state) = 0;
  // Same signature as in IComponent: in a class deriving from both interfaces, one setState
  // overrides both, and likewise getState.
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual int32 getParameterCount() = 0;
  virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
  virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  virtual IPlugView* createView(FIDString name) = 0;

  static constexpr Uid kIID = MakeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

protected:
  ~IEditController() = default;
};

class IAttributeList : public FUnknown {
public:
  using AttrID = const char*;
  virtual tresult setInt(AttrID id, int64 value) = 0;
  virtual tresult getInt(AttrID id, int64& value) = 0;
  virtual tresult setFloat(AttrID id, double value) = 0;
  virtual tresult getFloat(AttrID id, double& value) = 0;
  virtual tresult setString(AttrID id, const TChar* string) = 0;
  // The size counts bytes, not characters: a buffer of 128 TChar is passed as 256.
  virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
  virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
  virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;

  static constexpr Uid kIID = MakeUid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);

protected:
  ~IAttributeList() = default;
};

class IMessage : public FUnknown {
public:
  virtual FIDString getMessageID() = 0;
  virtual void setMessageID(FIDString id) = 0;
  virtual IAttributeList* getAttributes() = 0;

  static constexpr Uid kIID = MakeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);

protected:
  ~IMessage() = default;
};

class IConnectionPoint : public FUnknown {
public:
  virtual tresult connect(IConnectionPoint* other) = 0;
  virtual tresult disconnect(IConnectionPoint* other) = 0;
  virtual tresult notify(IMessage* message) = 0;

  static constexpr Uid kIID = MakeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

protected:
  ~IConnectionPoint() = default;
};

class IHostApplication : public FUnknown {
public:
  virtual tresult getName(String128 name) = 0;
  // The caller owns the reference returned in obj and must release it. An IMessage is obtained
  // this way, with IMessage::kIID for both IDs.
  virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;

  static constexpr Uid kIID = MakeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

protected:
  ~IHostApplication() = default;
};

static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8);
static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);
static_assert(sizeof(Event) == 48 && alignof(Event) == 8);
static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
// Five int32 fields take 20 bytes, 4 bytes of padding align the pointers, and seven pointers add
// 56: 80 in total.
static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8);

} // namespace vst3
