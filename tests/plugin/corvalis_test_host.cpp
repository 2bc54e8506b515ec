#include "tests/plugin/corvalis_test_host.h"

#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <xmmintrin.h>

#include "model/registry.h"

namespace corvalis_test {

// The probe is shared, so the figures of one test would otherwise be read by the next. The maps
// and the thread id change under the mutex, as they do in the fakes.
void FakeProbe::Clear()
{
  constructed = 0;
  destroyed = 0;
  lastMxcsr = 0;
  // No accepted size has been reported yet. A negative value keeps that apart from a real size of
  // 0.
  lastSlim = -1.0;
  blockCount = 0;
  for (auto& size : blockSizes)
    size = 0;
  std::lock_guard<std::mutex> lock(mutex);
  destroyedOn.clear();
  resetRates.clear();
  slimThread = std::thread::id();
  onCreate = nullptr;
}

FakeProbe& Probe()
{
  // A static inside the function is built on first use, and the language makes that safe when
  // several threads arrive at once.
  static FakeProbe probe;
  return probe;
}

namespace {

// What the config of a fake model file can set. The gains must hold one entry per output before a
// model processes, which ParseFake ensures; a default-made object has none.
struct FakeSettings {
  int in = 1;
  int out = 1;
  std::vector<double> gains;
  bool adapts = true;
  int warmUp = 0;
  bool slimmable = false;
  double throwOnSlimAbove = 2.0;
  bool divideByZero = false;
  int tag = 0;
  std::optional<double> loudnessOverride;
};

class FakeModel : public qor::DSP {
public:
  FakeModel(const FakeSettings& settings, double rate)
      : qor::DSP(settings.in, settings.out, rate)
      , mSettings(settings)
  {
    ++Probe().constructed;
    // The warm-up counts of the fakes only feed the tail; running them would take minutes.
    SetWarmUpOnReset(false);
    if (settings.loudnessOverride)
      SetLoudness(*settings.loudnessOverride);
  }
  // The thread is noted under the model's tag, so a test can tell where a model was freed. Models
  // with the same tag share one entry, and the last one destroyed wins.
  ~FakeModel() override
  {
    ++Probe().destroyed;
    std::lock_guard<std::mutex> lock(Probe().mutex);
    Probe().destroyedOn[mSettings.tag] = std::this_thread::get_id();
  }
  using qor::DSP::WarmUp;
  // Sums the inputs and writes that sum to each output times its gain. With gains 0.5 and 0.25, an
  // input of 1.0 gives 0.5 and 0.25, which tells the channels apart downstream.
  void Process(double** input, double** output, int numFrames) override
  {
    FakeProbe& probe = Probe();
    probe.lastMxcsr = _mm_getcsr();
    // fetch_add returns the count before the increment, which is this block's slot. Blocks after
    // the sixteenth are counted but their sizes are not kept.
    const int block = probe.blockCount.fetch_add(1);
    if (block < 16)
      probe.blockSizes[block] = numFrames;
    if (mSettings.divideByZero) {
      // volatile forces the division to happen at run time. A compiler that folded it would leave
      // the processor's divide-by-zero flag unset.
      volatile double zero = 0.0;
      volatile double result = 1.0 / zero;
      (void)result;
    }
    for (int i = 0; i < numFrames; ++i) {
      double sum = 0.0;
      for (int c = 0; c < in_channels; ++c)
        sum += input[c][i];
      for (int c = 0; c < out_channels; ++c)
        output[c][i] = mSettings.gains[static_cast<size_t>(c)] * sum;
    }
  }
  bool AdaptsToSampleRate() const override { return mSettings.adapts; }
  int WarmUpSampleCount() const override { return mSettings.warmUp; }
  void Reset(double sampleRate, int maxBufferSize) override
  {
    {
      // The lock covers only the note and is released before the base class does its work. The
      // last reset wins for each tag.
      std::lock_guard<std::mutex> lock(Probe().mutex);
      Probe().resetRates[mSettings.tag] = sampleRate;
    }
    qor::DSP::Reset(sampleRate, maxBufferSize);
  }

protected:
  FakeSettings mSettings;
};

class SlimmableFake : public FakeModel, public qor::SlimmableModel {
public:
  using FakeModel::FakeModel;
  void SetSlimmableSize(double value) override
  {
    // A refusal comes before anything is recorded, so the probe keeps the size and thread of the
    // last accepted call.
    if (value > mSettings.throwOnSlimAbove)
      throw std::runtime_error("slim size refused");
    {
      std::lock_guard<std::mutex> lock(Probe().mutex);
      Probe().slimThread = std::this_thread::get_id();
    }
    Probe().lastSlim = value;
  }
  std::vector<double> GetSlimmableBoundaries() override { return {0.5}; }
};

class FakeConfig : public qor::ModelConfig {
public:
  explicit FakeConfig(FakeSettings settings)
      : mSettings(std::move(settings))
  {
  }
  std::unique_ptr<qor::DSP> CreateModel(std::vector<float>, double expectedSampleRate) override
  {
    // Runs on the loading thread before the model exists. A callback that waits holds up the load
    // at this point, and one that throws ends it without a model.
    if (Probe().onCreate)
      Probe().onCreate();
    if (mSettings.slimmable)
      return std::make_unique<SlimmableFake>(mSettings, expectedSampleRate);
    return std::make_unique<FakeModel>(mSettings, expectedSampleRate);
  }

private:
  FakeSettings mSettings;
};

std::unique_ptr<qor::ModelConfig> ParseFake(const nlohmann::json& config, double)
{
  FakeSettings s;
  s.in = config.value("in", 1);
  s.out = config.value("out", 1);
  s.gains = config.value("gains", std::vector<double>{});
  // Fills missing gains with 1.0 and drops extra ones: {0.5, 0.25} with one output becomes {0.5}.
  // A negative output count is taken as 0 here, since converted to size_t it would ask for an
  // enormous vector.
  s.gains.resize(static_cast<size_t>(std::max(s.out, 0)), 1.0);
  s.adapts = config.value("adapts", true);
  s.warmUp = config.value("warm_up", 0);
  s.slimmable = config.value("slimmable", false);
  s.throwOnSlimAbove = config.value("throw_on_slim_above", 2.0);
  s.divideByZero = config.value("divide_by_zero", false);
  s.tag = config.value("tag", 0);
  if (config.contains("loudness_override")) {
    const std::string text = config["loudness_override"].get<std::string>();
    s.loudnessOverride = std::strtod(text.c_str(), nullptr); // "inf", "nan"
  }
  return std::make_unique<FakeConfig>(s);
}

// Built during static initialisation, so the architecture is known before the first test loads a
// file.
const qor::ArchitectureRegistration kFakeRegistration("TestFake", ParseFake);

// Shifts the bytes out lowest first, whatever the machine's own order: 36 as a 32-bit value
// becomes 24 00 00 00 in hex.
template <class T> void PutLE(std::ofstream& out, T value)
{
  for (size_t i = 0; i < sizeof(T); ++i)
    out.put(static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF));
}

} // namespace

TempDir::TempDir()
{
  std::string pattern = (std::filesystem::temp_directory_path() / "corvalis-test-XXXXXX").string();
  // mkdtemp replaces the X characters in the string's own buffer and creates the folder, so the
  // path may only be taken afterwards.
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed");
  mPath = pattern;
}

TempDir::~TempDir()
{
  std::error_code error;
  // The overload with an error code does not throw on a failed removal, which matters in a
  // destructor. A folder that cannot be removed is simply left.
  std::filesystem::remove_all(mPath, error);
}

namespace {

// Every plug-in of the test binary reads and writes its settings file in a folder of its own,
// never in the user's.
struct PrivateConfigHome {
  // Members are built before the constructor body runs, so dir exists here although it is declared
  // below. As a static object this sets the variable before main and keeps the folder until the
  // program ends.
  PrivateConfigHome() { setenv("KESTRANE_CONFIG_HOME", dir.Path().c_str(), 1); }
  TempDir dir;
};
const PrivateConfigHome kPrivateConfigHome;

} // namespace

std::string WriteModelFile(const std::filesystem::path& path, const std::string& architecture,
                           const nlohmann::json& config, const std::vector<float>& weights,
                           std::optional<double> sampleRate, const nlohmann::json& metadata)
{
  nlohmann::json model = {
      {"version", "0.7.0"}, {"architecture", architecture}, {"config", config}, {"weights", weights}};
  if (sampleRate)
    model["sample_rate"] = *sampleRate;
  if (!metadata.is_null())
    model["metadata"] = metadata;
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete when the path is returned.
  std::ofstream(path) << model.dump();
  return path.string();
}

std::string WriteFakeModel(const std::filesystem::path& path, const nlohmann::json& config,
                           std::optional<double> sampleRate, const nlohmann::json& metadata)
{
  // A braced {} arrives here as null; the fake's config is always an object.
  return WriteModelFile(path, "TestFake", config.is_null() ? nlohmann::json::object() : config, {}, sampleRate,
                        metadata);
}

std::string WriteWav(const std::filesystem::path& path, const std::vector<std::vector<float>>& channels, int rate)
{
  const uint16_t nChannels = static_cast<uint16_t>(channels.size());
  // The first channel sets the length. The others must be at least as long, because the loop below
  // reads them unchecked, and an empty channel list throws here.
  const uint32_t nFrames = static_cast<uint32_t>(channels.at(0).size());
  const uint32_t dataSize = nFrames * nChannels * 4;
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  // 36 bytes lie between this field and the samples: 4 for WAVE, 24 for the format chunk and 8 for
  // the data header. A mono file of 3 frames has 12 bytes of data, so 48 is written.
  PutLE<uint32_t>(out, 36 + dataSize);
  out.write("WAVEfmt ", 8);
  PutLE<uint32_t>(out, 16);
  PutLE<uint16_t>(out, 3); // IEEE float
  PutLE<uint16_t>(out, nChannels);
  PutLE<uint32_t>(out, static_cast<uint32_t>(rate));
  // Bytes per second, then bytes per frame: mono at 48 kHz gives 192000 and 4.
  PutLE<uint32_t>(out, static_cast<uint32_t>(rate) * nChannels * 4);
  PutLE<uint16_t>(out, static_cast<uint16_t>(nChannels * 4));
  PutLE<uint16_t>(out, 32);
  out.write("data", 4);
  PutLE<uint32_t>(out, dataSize);
  // Samples are interleaved, one per channel for each frame. The floats are written as they lie in
  // memory, so the file is only right on a little-endian machine.
  for (uint32_t i = 0; i < nFrames; ++i)
    for (const auto& channel : channels)
      out.write(reinterpret_cast<const char*>(&channel[i]), 4);
  return path.string();
}

void RecordingEditor::SendControlMsg(int ctrlTag, int msgTag, int dataSize, const void* pData)
{
  // Meter records come in large numbers and are only counted. Everything else is kept, with its
  // bytes copied so that they outlast the sender's buffer, and with the thread it arrived on.
  if (msgTag == 0 && (ctrlTag == kTagInputMeter || ctrlTag == kTagOutputMeter)) {
    ++meterRecords;
    return;
  }
  std::string data;
  if (pData && dataSize > 0)
    data.assign(static_cast<const char*>(pData), static_cast<size_t>(dataSize));
  messages.push_back({ctrlTag, msgTag, data, std::this_thread::get_id()});
}

std::vector<RecordingEditor::Message> RecordingEditor::Notices() const { return messages; }

// The probe is cleared before the plug-in exists, so nothing the new one causes is lost. A second
// Host in the same test clears it again, including what the first one reported.
Host::Host()
{
  Probe().Clear();
  mPlugin = iplug::MakePlug<Corvalis>(iplug::InstanceInfo{});
  mPlugin->OnParamReset(iplug::kReset);
  Reset(48000.0);
}

Host::~Host()
{
  // The plug-in goes first, while the callback it may still reach is in place. The callback is
  // then dropped, as it may refer to locals of the test that is ending.
  mPlugin.reset();
  Probe().onCreate = nullptr;
}

void Host::Reset(double sampleRate, int nInputs, int nOutputs)
{
  mNInputs = nInputs;
  mNOutputs = nOutputs;
  mPlugin->SetSampleRate(sampleRate);
  mPlugin->SetBlockSize(512);
  // All channels are disconnected first. Otherwise going from two outputs to one would leave the
  // second connected. OnReset comes last, so it sees the new rate, block size and connections.
  mPlugin->SetChannelConnections(iplug::kInput, 0, mPlugin->MaxNChannels(iplug::kInput), false);
  mPlugin->SetChannelConnections(iplug::kOutput, 0, mPlugin->MaxNChannels(iplug::kOutput), false);
  mPlugin->SetChannelConnections(iplug::kInput, 0, nInputs, true);
  mPlugin->SetChannelConnections(iplug::kOutput, 0, nOutputs, true);
  mPlugin->OnReset();
}

std::vector<std::vector<double>> Host::Process(const std::vector<double>& in)
{
  const int nFrames = static_cast<int>(in.size());
  std::vector<double> input = in;
  std::vector<double> silentInput(in.size(), 0.0);
  // Both outputs get a buffer even if only one is connected. The filler of -7 lies outside full
  // scale, so a frame the plug-in did not write stands out.
  std::vector<std::vector<double>> outputs(2, std::vector<double>(in.size(), -7.0));
  double* inputs[1] = {mNInputs > 0 ? input.data() : silentInput.data()};
  double* outs[2] = {outputs[0].data(), outputs[1].data()};
  mPlugin->ProcessBlock(inputs, outs, nFrames);
  // Drops the buffers of outputs that are not connected, so the size of the result equals the
  // number of connected ones.
  outputs.resize(static_cast<size_t>(mNOutputs));
  return outputs;
}

void Host::PlainChain()
{
  SetParam(kParamNoiseGateActive, 0.0);
  SetParam(kParamToneStack, 0.0);
}

// The condition is tried before the clock, so one that already holds returns at once. It runs on
// the calling thread about once a millisecond, and false means that ten seconds passed without
// success.
bool WaitFor(const std::function<bool()>& pred)
{
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A one-pole high-pass at 5 Hz, y = a (x - previous x + previous y), written separately from the
// plug-in so the two can be compared. At 48 kHz a is about 0.99935: a constant input of 1 starts
// at a and fades by that factor per frame. The memory starts at zero, so the result fits only a
// chain that has not processed sound yet.
std::vector<double> DCBlocked(const std::vector<double>& x, double sampleRate)
{
  const double a = 1.0 / (10.0 * M_PI / sampleRate + 1.0);
  std::vector<double> y(x.size());
  double x1 = 0.0, y1 = 0.0;
  for (size_t n = 0; n < x.size(); ++n) {
    y[n] = a * x[n] - a * x1 + a * y1;
    x1 = x[n];
    y1 = y[n];
  }
  return y;
}

// Uniform noise between -amplitude and amplitude. The generator is local, so the same arguments
// give the same samples on each call.
std::vector<double> Noise(size_t n, double amplitude, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-amplitude, amplitude);
  std::vector<double> x(n);
  for (double& v : x)
    v = dist(rng);
  return x;
}

} // namespace corvalis_test
