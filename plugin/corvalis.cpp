// Construction, destruction, the parameters and the idle timer of the plug-in class.
#include "plugin/corvalis.h"

#include "model/activations.h"
#include "model/loader.h"

using namespace iplug;

// Sets up the plug-in object and keeps its editor current. The constructor prepares the tone
// stack, parameters, gate and editor hooks, and starts the worker only once these are in place.
// From then on the idle timer moves meter records and hand-over flags from the engine to the
// editor, while the path getters share the swap mutex with the loading code. The cabinet slot's
// move and clear operations keep a fixed release order.
const std::string kStateHeader = "###Corvalis###";
const std::string kPluginVersionString = "1.1.1";
const std::string kCalibrateInputParamName = "CalibrateInput";
const std::string kInputCalibrationLevelParamName = "InputCalibrationLevel";

// The list is built on the first call and then shared by reference, so callers must not expect a
// fresh copy. Position carries the meaning: inserting a name in the middle shifts the index of
// those after it.
const std::vector<std::string>& ParamNames()
{
  static const std::vector<std::string> names = {"Input",
                                                 "Threshold",
                                                 "Bass",
                                                 "Middle",
                                                 "Treble",
                                                 "Output",
                                                 "NoiseGateActive",
                                                 "ToneStack",
                                                 "IRToggle",
                                                 kCalibrateInputParamName,
                                                 kInputCalibrationLevelParamName,
                                                 "OutputMode",
                                                 "Slim"};
  return names;
}

IRSlot& IRSlot::operator=(IRSlot&& other) noexcept
{
  // Without this test a self-move would run Clear on the very processors it is meant to keep.
  if (this != &other) {
    Clear();
    secondary = std::move(other.secondary);
    primary = std::move(other.primary);
    fromWav = other.fromWav;
    // Moving a unique_ptr empties its source, but a bool is merely copied, so the flag is reset by
    // hand to leave the source equal to a cleared slot.
    other.fromWav = false;
  }
  return *this;
}

// Leaves the slot as if default-constructed. Calling it on an empty slot does nothing, so the
// destructor can run it after a move.
void IRSlot::Clear()
{
  secondary.reset();
  primary.reset();
  fromWav = false;
}

namespace {

Config MakeConfig()
{
  Config config;
  config.nParams = kNumParams;
  config.nPresets = 1;
#if defined(KESTRANE_API_VST3)
  // Each pair is input channels, then output channels: mono to mono, mono to stereo, and stereo to
  // stereo.
  config.channelIOStr = "1-1 1-2 2-2";
#else
  config.channelIOStr = "1-2";
#endif
  config.pluginName = "Kestrane";
  config.productName = "Kestrane";
  config.mfrName = "Tollmere";
  config.vendorVersion = 0x00010101;
  config.uniqueID = FourCharCode("5kTx");
  config.mfrID = FourCharCode("Wqzt");
  config.latency = 0;
  config.plugDoesMidiIn = false;
  config.plugDoesMidiOut = false;
  config.plugDoesMPE = false;
  config.plugDoesChunks = false;
  config.plugType = kEffect;
  config.plugHasUI = true;
  config.plugWidth = 600;
  config.plugHeight = 400;
  // The limits keep the 3:2 shape of the 600 x 400 default: half size is 300 x 200, four times is
  // 2400 x 1600.
  config.plugMinWidth = 300;
  config.plugMaxWidth = 2400;
  config.plugMinHeight = 200;
  config.plugMaxHeight = 1600;
  config.plugHostResize = false;
  config.bundleID = "";
  return config;
}

} // namespace

Corvalis::Corvalis(const InstanceInfo& info)
    : Plugin(info, MakeConfig())
    , mInputMeter(-90.0, true, 5.0f, 1.0f, 300.0f, 500.0f)
    , mOutputMeter(-90.0, true, 5.0f, 1.0f, 300.0f, 500.0f)
{
  // A provisional rate, equal to the initial mRateForLoading, until OnReset supplies the
  // framework's.
  mInputMeter.Reset(48000.0);
  mOutputMeter.Reset(48000.0);

  // The knobs start at 5.0, the same value as the Bass, Middle and Treble parameter defaults
  // below; change them together.
  auto toneStack = std::make_unique<dsp::tone_stack::BasicQorToneStack>();
  toneStack->SetKnob("bass", 5.0);
  toneStack->SetKnob("middle", 5.0);
  toneStack->SetKnob("treble", 5.0);
  mToneStack = std::move(toneStack);

  // Before any model exists, so every model built later uses the fast tanh.
  qor::activations::switch_to_fast_tanh();

  // Declared in this order; the indices are ParamId's.
  GetParam(kParamInput)
      ->InitDouble("Input", 0.0, -20.0, 20.0, 0.1, "dB", IParam::kFlagsNone, "", IParam::kShapeLinear, IParam::kUnitDB);
  GetParam(kParamBass)->InitDouble("Bass", 5.0, 0.0, 10.0, 0.1);
  GetParam(kParamMiddle)->InitDouble("Middle", 5.0, 0.0, 10.0, 0.1);
  GetParam(kParamTreble)->InitDouble("Treble", 5.0, 0.0, 10.0, 0.1);
  GetParam(kParamOutput)
      ->InitDouble("Output", 0.0, -40.0, 40.0, 0.1, "dB", IParam::kFlagsNone, "", IParam::kShapeLinear,
                   IParam::kUnitDB);
  GetParam(kParamThreshold)
      ->InitDouble("Threshold", -80.0, -100.0, 0.0, 0.1, "dB", IParam::kFlagsNone, "", IParam::kShapeLinear,
                   IParam::kUnitDB);
  GetParam(kParamNoiseGateActive)->InitBool("NoiseGateActive", true);
  GetParam(kParamToneStack)->InitBool("ToneStack", true);
  // The labels are matched to values by position, so their order must follow the output mode
  // constants.
  GetParam(kParamOutputMode)->InitEnum("OutputMode", kOutputModeNormalized, {"Raw", "Normalized", "Calibrated"});
  GetParam(kParamIRToggle)->InitBool("IRToggle", true);
  GetParam(kParamCalibrateInput)->InitBool(kCalibrateInputParamName.c_str(), false);
  GetParam(kParamInputCalibrationLevel)
      ->InitDouble(kInputCalibrationLevelParamName.c_str(), 12.0, -60.0, 60.0, 0.1, "dBu");
  GetParam(kParamSlim)->InitDouble("Slim", 0.0, 0.0, 1.0, 0.01);

  // Both gains are members of this object, so the pointers handed over stay valid as long as the
  // trigger does.
  mGateTrigger.AddListener(&mGateGains[0]);
  mGateTrigger.AddListener(&mGateGains[1]);
  _PrepareDSPTools();

  // The framework runs them, in this order, whenever the editor window opens.
  mMakeGraphicsFunc = [this] { return MakeEditorGraphics(this); };
  mLayoutFunc = [this](iplug::igraphics::IGraphics* g) { BuildEditorLayout(g, _MakeEditorCallbacks()); };

  // The tick runs on another thread and uses this object's members, so anything it touches must be
  // set up above this line.
  mWorker = std::make_unique<EngineWorker>([this] { _WorkerTick(); });
}

// The worker stops first; then the members go in reverse order of declaration, IRSlot releasing
// secondary before primary. Audio and the editor are stopped before the framework deletes the
// object, so no lock is taken.
Corvalis::~Corvalis() { mWorker->Stop(); }

bool Corvalis::OnHostRequestingSupportedViewConfiguration(int, int) { return true; }

void Corvalis::OnIdle()
{
  // One record is reused for the whole loop, which runs until the queue is empty, so several
  // records may be sent in one tick.
  ISenderData<1> inputRecord;
  while (mInputMeter.TryPop(inputRecord))
    SendControlMsgFromDelegate(inputRecord.ctrlTag, 0, static_cast<int>(sizeof(inputRecord)), &inputRecord);
  ISenderData<2> outputRecord;
  while (mOutputMeter.TryPop(outputRecord))
    SendControlMsgFromDelegate(outputRecord.ctrlTag, 0, static_cast<int>(sizeof(outputRecord)), &outputRecord);

  _ApplySlimValue();

  // Consumed by exchange before the refresh: an arrival during the refresh stays raised for the
  // next tick instead of being lost. Without an editor both flags stay raised.
  if (HasEditor() && mModelArrived.exchange(false))
    _RefreshModelDependentControls();
  if (HasEditor() && mModelRemoved.exchange(false))
    _ClearModelDependentControls();
}

// The returned string is built before the lock is released, so the caller gets its own copy and a
// concurrent load cannot change it.
std::string Corvalis::GetModelFilePath() const
{
  std::lock_guard<std::mutex> lock(mSwapMutex);
  return mModelFilePath.str();
}

std::string Corvalis::GetIRFilePath() const
{
  std::lock_guard<std::mutex> lock(mSwapMutex);
  return mIRFilePath.str();
}

// Nothing is caught here, so an exception from the loader reaches the calling load function.
std::unique_ptr<qor::DSP> Corvalis::_ReadModelFile(const std::string& path, qor::ModelRecord& record)
{
  return qor::load_model(std::filesystem::path(path), record);
}
