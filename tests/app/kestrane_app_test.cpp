// kestrane_app for real: on an Xvfb server and a JACK server (dummy driver) that the test
// starts itself, at screen scale 1 and 2. The program opens JACK and shows its editor in the
// window (the pixels of the editor as the test renders it itself); a sine played into its input
// comes back from both outputs at the level the default parameters give, with the latency of
// RtAudio's JACK stream and none of its own; a drag on the Output knob changes the level by what
// the knob's travel gives; Ctrl+comma opens Preferences; a second start exits 0 and leaves one
// window; closing the window exits 0 with the stream stopped and the settings written.
// Screenshots of the main window and of Preferences are written for the docs.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include <cairo.h>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/resource_locator.h"
#include "plugin/corvalis.h"
#include "tests/app/jack_probe.h"
#include "tests/app/x11_tools.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_server.h"

using namespace app_integration;
using kestrane::testing::ChildProcess;
using kestrane::testing::ReadFile;
using kestrane::testing::Run;
using kestrane::testing::TempFolder;
using kestrane::testing::WaitUntil;
using kestrane::testing::XvfbServer;

namespace {

constexpr double kFrequency = 1000.0;
constexpr double kAmplitude = 0.5;
// Room for Preferences at scale 2, whose capture must lie wholly on the screen.
constexpr int kScreenWidth = 2560;
constexpr int kScreenHeight = 1600;

// The engine with its default parameters (and those given, in their units), run offline on the
// same sine at rate in blocks of 64 frames as the program runs it: the RMS of both outputs over
// the last half second of 1.5.
std::pair<double, double> PredictedRms(double rate, const std::vector<std::pair<int, double>>& params = {})
{
  auto plug = iplug::MakePlug<Corvalis>(iplug::InstanceInfo{});
  for (const auto& [idx, value] : params)
    plug->GetParam(idx)->Set(value);
  plug->OnParamReset(iplug::kReset);
  plug->SetSampleRate(rate);
  plug->SetBlockSize(64);
  plug->SetChannelConnections(iplug::kInput, 0, 1, true);
  plug->SetChannelConnections(iplug::kOutput, 0, 2, true);
  plug->OnReset();
  const size_t total = static_cast<size_t>(1.5 * rate);
  const size_t from = static_cast<size_t>(1.0 * rate);
  double in[64], left[64], right[64];
  double* inputs[1] = {in};
  double* outputs[2] = {left, right};
  double sums[2] = {0.0, 0.0};
  for (size_t start = 0; start < total; start += 64) {
    for (size_t i = 0; i < 64; ++i)
      in[i] = kAmplitude * std::sin(2.0 * M_PI * kFrequency * static_cast<double>(start + i) / rate);
    plug->ProcessBlock(inputs, outputs, 64);
    for (size_t i = 0; i < 64; ++i) {
      if (start + i >= from) {
        sums[0] += left[i] * left[i];
        sums[1] += right[i] * right[i];
      }
    }
  }
  const double n = static_cast<double>(total - from);
  return {std::sqrt(sums[0] / n), std::sqrt(sums[1] / n)};
}

// The engine's editor with its default parameters, drawn by the test at screen scale, as the
// window must show it; also where its controls are.
class OfflineEditor {
public:
  explicit OfflineEditor(int scale)
      : mHost(mPlatform)
  {
    iplug::igraphics::SetResourceFolderOverride(KESTRANE_RESOURCES_DIR);
    mPlatform.screenScale = static_cast<float>(scale);
    mPlug = iplug::MakePlug<Corvalis>(iplug::InstanceInfo{});
    mPlug->OnParamReset(iplug::kReset);
    mPlug->OnIdleTick();
    mGraphics = mHost.OpenEditor(*mPlug);
    mPlug->OnIdleTick();
    mHost.Frame();
  }
  ~OfflineEditor()
  {
    mHost.CloseEditor();
    iplug::igraphics::SetResourceFolderOverride("");
  }
  bool Ok() const { return mGraphics != nullptr; }
  iplug::igraphics::IRECT Bounds(int paramIdx) const { return mGraphics->GetControlWithParamIdx(paramIdx)->GetRECT(); }
  // 0xRRGGBB of the device pixel (x, y).
  uint32_t Pixel(int x, int y) const
  {
    cairo_surface_t* s = mHost.Surface();
    const auto* row = cairo_image_surface_get_data(s) + static_cast<size_t>(y) * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  }

private:
  kestrane::testing::FakePlatform mPlatform;
  iplug::igraphics::HeadlessHost mHost;
  std::unique_ptr<Corvalis> mPlug;
  iplug::igraphics::IGraphics* mGraphics = nullptr;
};

// The share of the device pixels of editor area `area` whose colours differ by more than a few
// steps between the window's screenshot (its client area at the bottom of the window) and the
// test's own drawing.
double MismatchedShare(const std::string& screenshot, const OfflineEditor& editor, const iplug::igraphics::IRECT& area,
                       int scale)
{
  cairo_surface_t* shot = cairo_image_surface_create_from_png(screenshot.c_str());
  if (cairo_surface_status(shot) != CAIRO_STATUS_SUCCESS)
    return 1.0;
  const int top = cairo_image_surface_get_height(shot) - 400 * scale;
  size_t mismatched = 0;
  size_t total = 0;
  for (int y = static_cast<int>(area.T) * scale; y < static_cast<int>(area.B) * scale; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(
        cairo_image_surface_get_data(shot) + static_cast<size_t>(y + top) * cairo_image_surface_get_stride(shot));
    for (int x = static_cast<int>(area.L) * scale; x < static_cast<int>(area.R) * scale; ++x) {
      const uint32_t a = row[x];
      const uint32_t b = editor.Pixel(x, y);
      int worst = 0;
      for (int shift : {0, 8, 16})
        worst =
            std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
      mismatched += worst > 8 ? 1 : 0;
      ++total;
    }
  }
  cairo_surface_destroy(shot);
  return total ? static_cast<double>(mismatched) / static_cast<double>(total) : 1.0;
}

// The RMS of recorded channel c over frames frames.
double RecordedRms(const JackProbe& probe, int channel, size_t frames)
{
  double sum = 0.0;
  for (size_t i = 0; i < frames; ++i)
    sum += static_cast<double>(probe.Recorded(channel, i)) * probe.Recorded(channel, i);
  return std::sqrt(sum / static_cast<double>(frames));
}

double Db(double ratio) { return 20.0 * std::log10(ratio); }

std::filesystem::path ScreenshotFolder()
{
  const char* chosen = std::getenv("KESTRANE_SCREENSHOT_DIR");
  std::filesystem::path folder = chosen && *chosen ? chosen : KESTRANE_SCREENSHOT_DEFAULT_DIR;
  std::filesystem::create_directories(folder);
  return folder;
}

class KestraneApp : public testing::TestWithParam<int> {
protected:
  void SetUp() override
  {
    mConfig = std::make_unique<TempFolder>("kestrane-app-config");
    mRuntime = std::make_unique<TempFolder>("kestrane-app-run");
    std::filesystem::create_directories(mConfig->Path() / "Kestrane");
    // JACK as the driver, and lines of the plug-in that the program must keep.
    std::ofstream(mConfig->Path() / "Kestrane" / "settings.ini")
        << "[Kestrane]\ndonation_modal_dont_show_again=1\ndonation_modal_version=1.1.1\n; kept\n[audio]\ndriver=1\n";
    mX = std::make_unique<XvfbServer>();
    std::string error;
    ASSERT_TRUE(mX->Start(error, kScreenWidth, kScreenHeight)) << error;
    // The test's own connections (the X11 test host) go to the same server.
    setenv("DISPLAY", mX->DisplayName().c_str(), 1);
    mJack = std::make_unique<JackServer>(48000, 256);
    // The test's own RtAudio stream and its drawing of the editor see the program's server and
    // settings.
    setenv("JACK_DEFAULT_SERVER", mJack->Name().c_str(), 1);
    setenv("KESTRANE_CONFIG_HOME", mConfig->Path().c_str(), 1);
    mEnv = {"DISPLAY=" + mX->DisplayName(),
            "KESTRANE_CONFIG_HOME=" + mConfig->Path().string(),
            "XDG_RUNTIME_DIR=" + mRuntime->Path().string(),
            "JACK_DEFAULT_SERVER=" + mJack->Name(),
            "GDK_SCALE=" + std::to_string(GetParam()),
            "NO_AT_BRIDGE=1"};
    mLog = (mRuntime->Path() / "kestrane_app.log").string();
  }
  void TearDown() override
  {
    mApp.reset();
    if (HasFailure())
      std::cerr << "kestrane_app's output:\n" << ReadFile(mLog) << "\n";
    mJack.reset();
    mX.reset();
    mConfig.reset();
    mRuntime.reset();
  }
  std::unique_ptr<ChildProcess> Start() const
  {
    return std::make_unique<ChildProcess>(std::vector<std::string>{KESTRANE_APP_PATH}, mEnv, mLog);
  }
  std::vector<unsigned long> Windows(kestrane::testing::X11TestHost& x, const std::string& title) const
  {
    return TopLevelsTitled(x, title);
  }
  std::string Screenshot(const std::string& what) const
  {
    return (ScreenshotFolder() / ("kestrane_app-" + what + "-scale" + std::to_string(GetParam()) + ".png")).string();
  }
  void Xdotool(const std::vector<std::string>& args) const
  {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = kestrane::testing::Run(argv, std::chrono::seconds(10), mEnv);
    EXPECT_EQ(result.code, 0) << result.out;
  }

  std::unique_ptr<TempFolder> mConfig;
  std::unique_ptr<TempFolder> mRuntime;
  std::unique_ptr<XvfbServer> mX;
  std::unique_ptr<JackServer> mJack;
  std::vector<std::string> mEnv;
  std::string mLog;
  std::unique_ptr<ChildProcess> mApp;
};

} // namespace

TEST_P(KestraneApp, PlaysThroughJackShowsItsEditorAndKeepsItsSettings)
{
  const int scale = GetParam();
  // The test's clients are on the server before the program lists its devices: "Default
  // Device" must still be the server's own ports, not the client JACK happens to list first.
  JackProbe probe(mJack->Name(), kFrequency, kAmplitude);
  mApp = Start();
  ASSERT_TRUE(WaitUntil(
      [&] {
        return probe.HasPort("Kestrane:inport 0") && probe.HasPort("Kestrane:outport 0") &&
               probe.HasPort("Kestrane:outport 1");
      },
      std::chrono::seconds(20)))
      << "kestrane_app did not open JACK";

  kestrane::testing::X11TestHost x;
  ASSERT_TRUE(x.Ok());
  std::vector<unsigned long> windows;
  ASSERT_TRUE(WaitUntil([&] { return !(windows = Windows(x, "Kestrane")).empty(); }, std::chrono::seconds(20)));
  ASSERT_EQ(windows.size(), 1u);
  const unsigned long main = windows[0];
  EXPECT_TRUE(Windows(x, "Error").empty()) << "JACK opened, so no error box";
  EXPECT_EQ(IconSizes(x, main), (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
  // The client area is the editor's 600 x 400 below the menu bar, in device pixels.
  const auto geometry = x.GeometryOf(main);
  EXPECT_EQ(geometry.width, 600 * scale);
  EXPECT_GT(geometry.height, 400 * scale);
  EXPECT_LT(geometry.height, 460 * scale);
  // Centred on the screen at its first opening.
  EXPECT_NEAR(geometry.x, (kScreenWidth - geometry.width) / 2, 1);
  EXPECT_NEAR(geometry.y, (kScreenHeight - geometry.height) / 2, 1);

  // The window shows the editor: the pixels of the test's own drawing of it, away from the
  // meters (they move) and with the pointer off the window (no knob lit under it).
  const OfflineEditor editor(scale);
  ASSERT_TRUE(editor.Ok());
  ParkPointer(x);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string atRest = (mRuntime->Path() / "at-rest.png").string();
  ASSERT_TRUE(x.SavePng(main, atRest));
  const double mismatched = MismatchedShare(atRest, editor, iplug::igraphics::IRECT(90, 20, 510, 320), scale);
  std::printf("the window against the test's drawing of the editor: %.3f%% of the pixels differ\n", 100.0 * mismatched);
  EXPECT_LT(mismatched, 0.01);

  // A sine through the program: player -> Kestrane's input; both outputs -> recorder.
  ASSERT_TRUE(probe.Connect(probe.PlayerPort(), "Kestrane:inport 0"));
  ASSERT_TRUE(probe.Connect("Kestrane:outport 0", probe.RecorderPort(0)));
  ASSERT_TRUE(probe.Connect("Kestrane:outport 1", probe.RecorderPort(1)));
  // Half a second for the gate to open and the DC blocker to settle, then a second recorded.
  ASSERT_TRUE(probe.Record(static_cast<size_t>(probe.SampleRate() / 2)));
  const size_t frames = static_cast<size_t>(probe.SampleRate());
  ASSERT_TRUE(probe.Record(frames));
  const double rms[2] = {RecordedRms(probe, 0, frames), RecordedRms(probe, 1, frames)};
  const auto [predictedLeft, predictedRight] = PredictedRms(probe.SampleRate());
  const double inputRms = kAmplitude / std::sqrt(2.0);
  std::printf("round trip: input %.2f dBFS, outputs %.3f and %.3f dB against it, predicted %.3f and %.3f dB\n",
              Db(inputRms), Db(rms[0] / inputRms), Db(rms[1] / inputRms), Db(predictedLeft / inputRms),
              Db(predictedRight / inputRms));
  EXPECT_NEAR(Db(rms[0] / predictedLeft), 0.0, 0.05);
  EXPECT_NEAR(Db(rms[1] / predictedRight), 0.0, 0.05);
  // The meters moving with the sound, for the screenshot.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(x.SavePng(main, Screenshot("main")));

  // Latency, with a noise that cannot be mistaken for itself at another lag, on four paths from
  // the player to the recorder side by side: through Kestrane; through a bare JACK client that
  // copies its input to its output; through an RtAudio stream that does the same; direct. The
  // player and the recorder are separate clients, so no path is a cycle in JACK's graph.
  const RtAudioThrough rtaudio("kestrane-probe-rtaudio", static_cast<unsigned>(probe.SampleRate()), probe.Period());
  ASSERT_TRUE(probe.Disconnect("Kestrane:outport 1", probe.RecorderPort(1)));
  ASSERT_TRUE(probe.Connect(probe.PlayerPort(), probe.ThroughInPort()));
  ASSERT_TRUE(probe.Connect(probe.ThroughOutPort(), probe.RecorderPort(1)));
  ASSERT_TRUE(probe.Connect(probe.PlayerPort(), rtaudio.InPort()));
  ASSERT_TRUE(probe.Connect(rtaudio.OutPort(), probe.RecorderPort(2)));
  ASSERT_TRUE(probe.Connect(probe.PlayerPort(), probe.RecorderPort(3)));
  probe.PlayNoise();
  ASSERT_TRUE(probe.Record(static_cast<size_t>(probe.SampleRate() / 4)));
  ASSERT_TRUE(probe.Record(static_cast<size_t>(probe.SampleRate() / 4)));
  const size_t noiseFrames = static_cast<size_t>(probe.SampleRate() / 4);
  auto bestLag = [&](int channel) {
    int lag = -1;
    double best = -1e300;
    for (int candidate = 0; candidate <= 2048; ++candidate) {
      double dot = 0.0;
      for (size_t i = 4096; i < noiseFrames; ++i)
        dot += probe.Recorded(channel, i) * probe.Played(probe.RecordedTime(i) - static_cast<uint64_t>(candidate));
      if (dot > best) {
        best = dot;
        lag = candidate;
      }
    }
    return lag;
  };
  const int throughKestrane = bestLag(0);
  const int throughJack = bestLag(1);
  const int throughRtAudio = bestLag(2);
  const int direct = bestLag(3);
  std::printf("round trip latency at %.0f Hz, JACK period %u: %d frames through Kestrane, %d through a bare JACK "
              "pass-through, %d through an RtAudio pass-through, %d direct\n",
              probe.SampleRate(), probe.Period(), throughKestrane, throughJack, throughRtAudio, direct);
  // A JACK client that copies in the cycle adds nothing. RtAudio's JACK stream runs its callback
  // before it takes the cycle's input, so the callback always gets the input of the cycle
  // before: one period, which Kestrane's stream has as well, and nothing more (its 64-frame
  // blocks are cut inside each device buffer).
  EXPECT_EQ(direct, 0);
  EXPECT_EQ(throughJack, 0);
  EXPECT_EQ(throughRtAudio, static_cast<int>(probe.Period()));
  EXPECT_EQ(throughKestrane, throughRtAudio);

  // A drag on the Output knob reaches the engine: five moves of 10 units down take the knob a
  // quarter of its travel (200 units end to end), from 0 to -20 dB of its -40 to 40 dB.
  probe.PlaySine();
  const iplug::igraphics::IRECT knob = editor.Bounds(kParamOutput);
  const int menu = x.GeometryOf(main).height - 400 * scale;
  const auto toWindow = [&](float editorX, float editorY) {
    x.MovePointer(main, static_cast<int>(std::lround(editorX * scale)),
                  menu + static_cast<int>(std::lround(editorY * scale)));
  };
  toWindow(knob.MW(), knob.MH());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  x.Button(1, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int step = 0; step < 5; ++step) {
    // The program puts the hidden pointer back after each move, so each is 10 units again.
    toWindow(knob.MW(), knob.MH() + 10.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  x.Button(1, false);
  ParkPointer(x);
  ASSERT_TRUE(probe.Record(static_cast<size_t>(probe.SampleRate() / 2)));
  ASSERT_TRUE(probe.Record(frames));
  const double turned = RecordedRms(probe, 0, frames);
  const double predictedTurned = PredictedRms(probe.SampleRate(), {{kParamOutput, -20.0}}).first;
  std::printf("after the Output knob's drag: %.3f dB against the input, predicted %.3f dB\n", Db(turned / inputRms),
              Db(predictedTurned / inputRms));
  EXPECT_NEAR(Db(turned / predictedTurned), 0.0, 0.05);

  // Ctrl+comma opens Preferences.
  Xdotool({"windowfocus", "--sync", std::to_string(main)});
  Xdotool({"key", "--clearmodifiers", "ctrl+comma"});
  std::vector<unsigned long> preferences;
  ASSERT_TRUE(WaitUntil([&] { return !(preferences = Windows(x, "Preferences")).empty(); }, std::chrono::seconds(10)));
  // Drawn once before the capture.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(x.SavePng(preferences[0], Screenshot("preferences")));
  Xdotool({"key", "Escape"});
  ASSERT_TRUE(WaitUntil([&] { return Windows(x, "Preferences").empty(); }, std::chrono::seconds(10)));

  // A second start asks the first to present its window and exits 0; one window stays.
  auto second = Start();
  const auto secondExit = second->Wait(std::chrono::seconds(15));
  ASSERT_TRUE(secondExit.has_value());
  EXPECT_EQ(*secondExit, 0);
  EXPECT_EQ(Windows(x, "Kestrane").size(), 1u);
  EXPECT_TRUE(mApp->Running());

  // The close button: exit 0, the stream gone from JACK, the settings written.
  CloseWindow(x, main);
  const auto exit = mApp->Wait(std::chrono::seconds(15));
  ASSERT_TRUE(exit.has_value()) << "kestrane_app did not exit after its window closed";
  EXPECT_EQ(*exit, 0);
  EXPECT_FALSE(probe.HasPort("Kestrane:inport 0"));
  EXPECT_FALSE(probe.HasPort("Kestrane:outport 0"));
  EXPECT_EQ(ReadFile(mConfig->Path() / "Kestrane" / "settings.ini"),
            "[Kestrane]\ndonation_modal_dont_show_again=1\ndonation_modal_version=1.1.1\n; kept\n[audio]\ndriver=1\n"
            "indev=Built-in Input\noutdev=Built-in Output\nin1=1\nin2=2\nout1=1\nout2=2\nbuffer=512\nsr=48000\n"
            "[midi]\nindev=no input\noutdev=no output\ninchan=0\noutchan=0\n");
  EXPECT_FALSE(std::filesystem::exists(mRuntime->Path() / "Kestrane.sock"));
}

INSTANTIATE_TEST_SUITE_P(Scale, KestraneApp, testing::Values(1, 2),
                         [](const auto& info) { return "Scale" + std::to_string(info.param); });
