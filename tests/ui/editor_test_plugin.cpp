/*
 * Supplies the plug-in object that the editor tests run against and logs what the editor sends to
 * it. The constructor passes the configuration to the base class and then gives every parameter
 * its default, range and unit. After that the overrides append to messages and hostEvents in call
 * order, so a test can compare a whole gesture at once. Nothing here empties the logs; a test that
 * needs a clean start clears them itself.
 */
#include "tests/ui/editor_test_plugin.h"

#include "ui/editor_protocol.h"

namespace kestrane::testing {

namespace {

iplug::Config EditorTestConfig()
{
  iplug::Config config;
  // The constructor's GetParam calls need this many parameters to exist already.
  config.nParams = kNumParams;
  config.channelIOStr = "1-2";
  config.pluginName = "Kestrane";
  config.productName = "Kestrane";
  config.mfrName = "Tollmere";
  config.plugWidth = 600;
  config.plugHeight = 400;
  config.vendorVersion = 0x00010203;
  config.plugHasUI = true;
  return config;
}

} // namespace

EditorTestPlugin::EditorTestPlugin()
    : iplug::IPlugAPP(iplug::InstanceInfo{}, EditorTestConfig())
{
  GetParam(kParamInput)->InitDouble("Input", 0.0, -20.0, 20.0, 0.1, "dB");
  GetParam(kParamThreshold)->InitDouble("Threshold", -80.0, -100.0, 0.0, 0.1, "dB");
  GetParam(kParamBass)->InitDouble("Bass", 5.0, 0.0, 10.0, 0.1);
  GetParam(kParamMiddle)->InitDouble("Middle", 5.0, 0.0, 10.0, 0.1);
  GetParam(kParamTreble)->InitDouble("Treble", 5.0, 0.0, 10.0, 0.1);
  GetParam(kParamOutput)->InitDouble("Output", 0.0, -40.0, 40.0, 0.1, "dB");
  GetParam(kParamNoiseGateActive)->InitBool("NoiseGateActive", true);
  GetParam(kParamToneStack)->InitBool("ToneStack", true);
  GetParam(kParamIRToggle)->InitBool("IRToggle", true);
  GetParam(kParamCalibrateInput)->InitBool("CalibrateInput", false);
  GetParam(kParamInputCalibrationLevel)->InitDouble("InputCalibrationLevel", 12.0, -60.0, 60.0, 0.1, "dBu");
  // The texts are in the order of the mode values, so index 2 must stay the calibrated mode.
  GetParam(kParamOutputMode)->InitEnum("OutputMode", kOutputModeNormalized, {"Raw", "Normalized", "Calibrated"});
  GetParam(kParamSlim)->InitDouble("Slim", 0.0, 0.0, 1.0, 0.01);
}

bool EditorTestPlugin::OnMessage(int msgTag, int ctrlTag, int dataSize, const void*)
{
  messages.push_back({msgTag, ctrlTag, dataSize});
  return true;
}

void EditorTestPlugin::BeginInformHostOfParamChange(int paramIdx)
{
  hostEvents.push_back("begin " + std::to_string(paramIdx));
}

void EditorTestPlugin::InformHostOfParamChange(int paramIdx, double)
{
  // Logs the index but drops the value; tests read the value from the parameter.
  hostEvents.push_back("set " + std::to_string(paramIdx));
}

void EditorTestPlugin::EndInformHostOfParamChange(int paramIdx)
{
  hostEvents.push_back("end " + std::to_string(paramIdx));
}

} // namespace kestrane::testing
