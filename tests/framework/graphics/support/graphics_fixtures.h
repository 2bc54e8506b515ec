// Fixtures for graphics tests, made in code: a temporary resource folder, small PNG, JPEG and
// SVG files, the Roboto face Debian installs, and a small plug-in whose parameters controls can
// be bound to [test GUI thread].
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "framework/graphics/icolor.h"
#include "framework/plugin/iplug_app.h"
#include "tests/support/temp_folder.h"

namespace kestrane::testing {

using PixelFunc = std::function<iplug::igraphics::IColor(int x, int y)>;

// A w x h PNG (with alpha) or JPEG (alpha ignored) whose pixel (x, y) is pixel(x, y).
void WritePNG(const std::string& path, int w, int h, const PixelFunc& pixel);
void WriteJPEG(const std::string& path, int w, int h, const PixelFunc& pixel);
// A one-colour image.
void WritePNG(const std::string& path, int w, int h, const iplug::igraphics::IColor& color);
void WriteTextFile(const std::string& path, const std::string& text);

// An SVG document of w x h px: a filled rectangle over the whole view box with a circle of
// circleColor in its middle (colours as "#rrggbb").
std::string MakeSVG(int w, int h, const std::string& fillColor, const std::string& circleColor);

// Roboto-Regular.ttf of fonts-roboto-unhinted.
std::string RobotoPath();

// A plug-in object for control tests (standalone base, no window):
//   0 "Gain"   -10 .. 10 dB, default 0, step 0.1
//   1 "Switch" bool, default off ("off", "on")
//   2 "Mode"   enum "Raw", "Normalized", "Calibrated", default 1
//   3 "Level"  -60 .. 60, default 12, step 0.1
// It records OnParamChangeUI and OnMessage calls.
class TestPlugin : public iplug::IPlugAPP {
public:
  TestPlugin();
  void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override;
  bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* pData) override;
  void BeginInformHostOfParamChange(int paramIdx) override;
  void EndInformHostOfParamChange(int paramIdx) override;

  struct UIChange {
    int paramIdx;
    iplug::EParamSource source;
  };
  struct Message {
    int msgTag;
    int ctrlTag;
    std::string data;
  };
  std::vector<UIChange> uiChanges;
  std::vector<Message> messages;
  // "begin 0", "end 0", in order.
  std::vector<std::string> gestures;
};

} // namespace kestrane::testing
