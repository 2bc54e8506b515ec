// The VST 3 declarations against the binary contract: interface IDs in Linux byte order, vtable
// slot numbers of every method, and structure offsets.
#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "framework/vst3/vst3_audio.h"
#include "framework/vst3/vst3_gui.h"
#include "framework/vst3/vst3_util.h"

namespace {

using namespace vst3;

// The vtable slot of a virtual member function. Under the Itanium ABI a pointer to a virtual member
// holds 1 + the slot's byte offset in the vtable.
template <class F> int SlotOf(F pmf)
{
  // Two words: the function word and the adjustment of the object pointer. An ABI that stores
  // member pointers in another size stops the build here instead of yielding nonsense numbers.
  static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t raw[2];
  std::memcpy(raw, &pmf, sizeof raw);
  // Slots are pointer-sized, so a virtual member leaves remainder 1: slot 3 on a 64-bit machine is
  // stored as 1 + 3 x 8 = 25, and 25 % 8 = 1. A non-virtual member would have its function address
  // here. EXPECT rather than ASSERT, because ASSERT returns without a value and this function
  // returns int.
  EXPECT_EQ(raw[0] % static_cast<std::ptrdiff_t>(sizeof(void*)), 1) << "not a virtual member";
  return static_cast<int>((raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

// Host and plug-in recognise an interface by comparing these 16 bytes, so a single wrong digit
// makes queryInterface miss it. On Linux the bytes lie in the order in which the ID is printed; on
// Windows the first half is laid out as a GUID, so the same ID has other bytes there.
TEST(Vst3Layout, InterfaceIdsAreTheBigEndianWords)
{
  struct Case {
    const char* name;
    Uid id;
    const char* hex;
  };
  const Case cases[] = {
      {"FUnknown", FUnknown::kIID, "0000000000000000C000000000000046"},
      {"IPluginBase", IPluginBase::kIID, "22888DDB156E45AE8358B34808190625"},
      {"IPluginFactory", IPluginFactory::kIID, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
      {"IPluginFactory2", IPluginFactory2::kIID, "0007B650F24B4C0BA464EDB9F00B2ABB"},
      {"IPluginFactory3", IPluginFactory3::kIID, "4555A2ABC1234E579B12291036878931"},
      {"IComponent", IComponent::kIID, "E831FF31F2D54301928EBBEE25697802"},
      {"IAudioProcessor", IAudioProcessor::kIID, "42043F99B7DA453CA569E79D9AAEC33D"},
      {"IProcessContextRequirements", IProcessContextRequirements::kIID, "2A654303EF764E3D95B5FE83730EF6D0"},
      {"IEditController", IEditController::kIID, "DCD7BBE37742448DA874AACC979C759E"},
      {"IConnectionPoint", IConnectionPoint::kIID, "70A4156F6E6E4026989148BFAA60D8D1"},
      {"IMessage", IMessage::kIID, "936F033BC6C047DBBB0882F813C1E613"},
      {"IAttributeList", IAttributeList::kIID, "1E5F0AEBCC7F4533A254401138AD5EE4"},
      {"IBStream", IBStream::kIID, "C3BF6EA2309947529B6BF9901EE33E9B"},
      {"IComponentHandler", IComponentHandler::kIID, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
      {"IParameterChanges", IParameterChanges::kIID, "A47796630BB64A56B44384A8466FEB9D"},
      {"IParamValueQueue", IParamValueQueue::kIID, "01263A18ED074F6F98C9D3564686F9BA"},
      {"IEventList", IEventList::kIID, "3A2C4214346349FEB2C4F397B9695A44"},
      {"IPlugView", IPlugView::kIID, "5BC32507D06049EAA6151B522B755B29"},
      {"IPlugFrame", IPlugFrame::kIID, "367FAF01AFA946938D4DA2A0ED0882A3"},
      {"IRunLoop", linux_ui::IRunLoop::kIID, "18C3536697764F1A9C5B83857A871389"},
      {"IEventHandler", linux_ui::IEventHandler::kIID, "561E65C913A0496F813A2C35654D7983"},
      {"ITimerHandler", linux_ui::ITimerHandler::kIID, "10BDD94F41424774821FAD8FECA72CA9"},
      {"IHostApplication", IHostApplication::kIID, "58E595CCDB2D49698B6AAF8C36A664E5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToHex(c.id), c.hex);
  }
  // The worked example: IComponent's first bytes in memory.
  const unsigned char first[4] = {0xE8, 0x31, 0xFF, 0x31};
  // Raw memory, with no ToHex in between: the word 0xE831FF31 must start with E8. Stored in
  // little-endian order it would begin 31 FF 31 E8, and ToHex could hide that by swapping back.
  EXPECT_EQ(std::memcmp(IComponent::kIID.bytes, first, 4), 0);
}

// A host calls a method by its slot, never by name, so inserting, dropping or reordering a virtual
// method makes it call the wrong one without any build error. A virtual destructor would shift the
// methods after it too, as it takes two slots under this ABI.
TEST(Vst3Layout, MethodsSitInTheirVtableSlots)
{
  struct Case {
    const char* name;
    int slot;
    int expected;
  };
  // Slots count on from the base: FUnknown fills 0 to 2, so the first method of an interface that
  // extends it directly sits in 3. IPluginBase adds 3 and 4, which is why IComponent and
  // IEditController start their own at 5. The factories form a chain in the same way, with 3 to 6,
  // then 7, then 8 and 9. A late entry vouches for the number of methods before it: createView in
  // 17 is the thirteenth that IEditController adds, 5 + 12.
  const Case cases[] = {
      {"FUnknown::queryInterface", SlotOf(&FUnknown::queryInterface), 0},
      {"FUnknown::release", SlotOf(&FUnknown::release), 2},
      {"IPluginBase::terminate", SlotOf(&IPluginBase::terminate), 4},
      {"IPluginFactory::getFactoryInfo", SlotOf(&IPluginFactory::getFactoryInfo), 3},
      {"IPluginFactory::createInstance", SlotOf(&IPluginFactory::createInstance), 6},
      {"IPluginFactory2::getClassInfo2", SlotOf(&IPluginFactory2::getClassInfo2), 7},
      {"IPluginFactory3::getClassInfoUnicode", SlotOf(&IPluginFactory3::getClassInfoUnicode), 8},
      {"IPluginFactory3::setHostContext", SlotOf(&IPluginFactory3::setHostContext), 9},
      {"IComponent::initialize", SlotOf(&IComponent::initialize), 3},
      {"IComponent::getControllerClassId", SlotOf(&IComponent::getControllerClassId), 5},
      {"IComponent::getBusCount", SlotOf(&IComponent::getBusCount), 7},
      {"IComponent::activateBus", SlotOf(&IComponent::activateBus), 10},
      {"IComponent::setActive", SlotOf(&IComponent::setActive), 11},
      {"IComponent::getState", SlotOf(&IComponent::getState), 13},
      {"IAudioProcessor::setBusArrangements", SlotOf(&IAudioProcessor::setBusArrangements), 3},
      {"IAudioProcessor::canProcessSampleSize", SlotOf(&IAudioProcessor::canProcessSampleSize), 5},
      {"IAudioProcessor::setupProcessing", SlotOf(&IAudioProcessor::setupProcessing), 7},
      {"IAudioProcessor::process", SlotOf(&IAudioProcessor::process), 9},
      {"IAudioProcessor::getTailSamples", SlotOf(&IAudioProcessor::getTailSamples), 10},
      {"IProcessContextRequirements::get", SlotOf(&IProcessContextRequirements::getProcessContextRequirements), 3},
      {"IEditController::setComponentState", SlotOf(&IEditController::setComponentState), 5},
      {"IEditController::getParameterCount", SlotOf(&IEditController::getParameterCount), 8},
      {"IEditController::getParamValueByString", SlotOf(&IEditController::getParamValueByString), 11},
      {"IEditController::setParamNormalized", SlotOf(&IEditController::setParamNormalized), 15},
      {"IEditController::createView", SlotOf(&IEditController::createView), 17},
      {"IConnectionPoint::notify", SlotOf(&IConnectionPoint::notify), 5},
      {"IMessage::getAttributes", SlotOf(&IMessage::getAttributes), 5},
      {"IAttributeList::getBinary", SlotOf(&IAttributeList::getBinary), 10},
      {"IBStream::read", SlotOf(&IBStream::read), 3},
      {"IBStream::tell", SlotOf(&IBStream::tell), 6},
      {"IComponentHandler::restartComponent", SlotOf(&IComponentHandler::restartComponent), 6},
      {"IParameterChanges::addParameterData", SlotOf(&IParameterChanges::addParameterData), 5},
      {"IParamValueQueue::getPoint", SlotOf(&IParamValueQueue::getPoint), 5},
      {"IParamValueQueue::addPoint", SlotOf(&IParamValueQueue::addPoint), 6},
      {"IEventList::addEvent", SlotOf(&IEventList::addEvent), 5},
      {"IPlugView::attached", SlotOf(&IPlugView::attached), 4},
      {"IPlugView::getSize", SlotOf(&IPlugView::getSize), 9},
      {"IPlugView::setFrame", SlotOf(&IPlugView::setFrame), 12},
      {"IPlugView::checkSizeConstraint", SlotOf(&IPlugView::checkSizeConstraint), 14},
      {"IPlugFrame::resizeView", SlotOf(&IPlugFrame::resizeView), 3},
      {"IRunLoop::registerTimer", SlotOf(&linux_ui::IRunLoop::registerTimer), 5},
      {"IRunLoop::unregisterTimer", SlotOf(&linux_ui::IRunLoop::unregisterTimer), 6},
      {"ITimerHandler::onTimer", SlotOf(&linux_ui::ITimerHandler::onTimer), 3},
      {"IEventHandler::onFDIsSet", SlotOf(&linux_ui::IEventHandler::onFDIsSet), 3},
      {"IHostApplication::createInstance", SlotOf(&IHostApplication::createInstance), 4},
  };
  for (const Case& c : cases) {
    // SlotOf has already run while the table was built, so its own failure message comes without
    // this name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.slot, c.expected);
  }
}

// Host and plug-in read and write the same memory with no conversion between them, so field sizes,
// order and padding must agree to the byte. The numbers are for 64-bit, where a pointer takes 8
// bytes and is aligned to 8.
TEST(Vst3Layout, StructureFieldsSitAtTheirOffsets)
{
  struct Case {
    const char* name;
    std::size_t offset;
    std::size_t expected;
  };
  // The gaps tell the field sizes. In PClassInfo the category takes 52 - 20 = 32 bytes.
  // PClassInfoW doubles the fields that hold 16-bit characters: vendor takes 440 - 312 = 128 bytes
  // against 312 - 248 = 64 in PClassInfo2, while subCategories keeps its 128 in both. Padding
  // counts too: numOutputs ends at 20, yet inputs starts at 24, on a multiple of 8, and Event.type
  // at 18 is followed by a payload at 24. The two channelBuffers fields share offset 16, so they
  // occupy the same storage.
  const Case cases[] = {
      {"PFactoryInfo.url", offsetof(PFactoryInfo, url), 64},
      {"PFactoryInfo.email", offsetof(PFactoryInfo, email), 320},
      {"PFactoryInfo.flags", offsetof(PFactoryInfo, flags), 448},
      {"PClassInfo.cardinality", offsetof(PClassInfo, cardinality), 16},
      {"PClassInfo.category", offsetof(PClassInfo, category), 20},
      {"PClassInfo.name", offsetof(PClassInfo, name), 52},
      {"PClassInfo2.classFlags", offsetof(PClassInfo2, classFlags), 116},
      {"PClassInfo2.subCategories", offsetof(PClassInfo2, subCategories), 120},
      {"PClassInfo2.vendor", offsetof(PClassInfo2, vendor), 248},
      {"PClassInfo2.version", offsetof(PClassInfo2, version), 312},
      {"PClassInfo2.sdkVersion", offsetof(PClassInfo2, sdkVersion), 376},
      {"PClassInfoW.classFlags", offsetof(PClassInfoW, classFlags), 180},
      {"PClassInfoW.subCategories", offsetof(PClassInfoW, subCategories), 184},
      {"PClassInfoW.vendor", offsetof(PClassInfoW, vendor), 312},
      {"PClassInfoW.version", offsetof(PClassInfoW, version), 440},
      {"PClassInfoW.sdkVersion", offsetof(PClassInfoW, sdkVersion), 568},
      {"ProcessSetup.maxSamplesPerBlock", offsetof(ProcessSetup, maxSamplesPerBlock), 8},
      {"ProcessSetup.sampleRate", offsetof(ProcessSetup, sampleRate), 16},
      {"AudioBusBuffers.silenceFlags", offsetof(AudioBusBuffers, silenceFlags), 8},
      {"AudioBusBuffers.channelBuffers32", offsetof(AudioBusBuffers, channelBuffers32), 16},
      {"AudioBusBuffers.channelBuffers64", offsetof(AudioBusBuffers, channelBuffers64), 16},
      {"ProcessData.numOutputs", offsetof(ProcessData, numOutputs), 16},
      {"ProcessData.inputs", offsetof(ProcessData, inputs), 24},
      {"ProcessData.outputs", offsetof(ProcessData, outputs), 32},
      {"ProcessData.inputParameterChanges", offsetof(ProcessData, inputParameterChanges), 40},
      {"ProcessData.outputParameterChanges", offsetof(ProcessData, outputParameterChanges), 48},
      {"ProcessData.inputEvents", offsetof(ProcessData, inputEvents), 56},
      {"ProcessData.outputEvents", offsetof(ProcessData, outputEvents), 64},
      {"ProcessData.processContext", offsetof(ProcessData, processContext), 72},
      {"BusInfo.channelCount", offsetof(BusInfo, channelCount), 8},
      {"BusInfo.name", offsetof(BusInfo, name), 12},
      {"BusInfo.busType", offsetof(BusInfo, busType), 268},
      {"BusInfo.flags", offsetof(BusInfo, flags), 272},
      {"RoutingInfo.channel", offsetof(RoutingInfo, channel), 8},
      {"ParameterInfo.title", offsetof(ParameterInfo, title), 4},
      {"ParameterInfo.shortTitle", offsetof(ParameterInfo, shortTitle), 260},
      {"ParameterInfo.units", offsetof(ParameterInfo, units), 516},
      {"ParameterInfo.stepCount", offsetof(ParameterInfo, stepCount), 772},
      {"ParameterInfo.defaultNormalizedValue", offsetof(ParameterInfo, defaultNormalizedValue), 776},
      {"ParameterInfo.unitId", offsetof(ParameterInfo, unitId), 784},
      {"ParameterInfo.flags", offsetof(ParameterInfo, flags), 788},
      {"ProcessContext.sampleRate", offsetof(ProcessContext, sampleRate), 8},
      {"ProcessContext.tempo", offsetof(ProcessContext, tempo), 72},
      {"ProcessContext.timeSigNumerator", offsetof(ProcessContext, timeSigNumerator), 80},
      {"ProcessContext.chord", offsetof(ProcessContext, chord), 88},
      {"ProcessContext.smpteOffsetSubframes", offsetof(ProcessContext, smpteOffsetSubframes), 92},
      {"ProcessContext.frameRate", offsetof(ProcessContext, frameRate), 96},
      {"ProcessContext.samplesToNextClock", offsetof(ProcessContext, samplesToNextClock), 104},
      {"Event.ppqPosition", offsetof(Event, ppqPosition), 8},
      {"Event.type", offsetof(Event, type), 18},
      {"Event.payload", offsetof(Event, payload), 24},
      {"ViewRect.bottom", offsetof(ViewRect, bottom), 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.offset, c.expected);
  }
}

// Result codes cross the interface as plain numbers. Linux uses this small series, whereas Windows
// uses COM's HRESULT values, so the same names have other numbers there.
TEST(Vst3Layout, ResultCodesAndConstantsHaveTheirLinuxValues)
{
  EXPECT_EQ(kNoInterface, -1);
  EXPECT_EQ(kResultOk, 0);
  // Success and yes are one value, so a test against either accepts the other; kResultFalse
  // differs from both and is not negative, so a sign check would not catch it.
  EXPECT_EQ(kResultTrue, 0);
  EXPECT_EQ(kResultFalse, 1);
  EXPECT_EQ(kInvalidArgument, 2);
  EXPECT_EQ(kNotImplemented, 3);
  EXPECT_EQ(kInternalError, 4);
  EXPECT_EQ(kNotInitialized, 5);
  EXPECT_EQ(kOutOfMemory, 6);
  // A speaker arrangement has one bit for each speaker. Stereo is bits 0 and 1, 1 + 2 = 3; mono is
  // a bit of its own, 1 << 19, and not one half of stereo.
  EXPECT_EQ(kArrMono, 0x80000u);
  EXPECT_EQ(kArrStereo, 0x3u);
  EXPECT_EQ(ParameterInfo::kIsBypass, 0x10000);
  EXPECT_EQ(IComponentHandler::kLatencyChanged, 8);
  EXPECT_EQ(PFactoryInfo::kUnicode, 16);
  // The largest 32-bit signed number, 2^31 - 1.
  EXPECT_EQ(PClassInfo::kManyInstances, 0x7FFFFFFF);
  // Compared as text, not as pointers. Hosts look for this category string to find the effect
  // classes, so spelling, spaces and capitals count.
  EXPECT_STREQ(kVstAudioEffectClass, "Audio Module Class");
}

} // namespace
