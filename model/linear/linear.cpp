/*
 * Turns a JSON config and a flat weight array into a FIR model that convolves either directly or
 * through partitioned FFTs. The constructor checks shape and memory before its base class is
 * built, splits the weights into responses and biases, and keeps a copy of the responses at the
 * training rate. Reset derives the working responses from that copy, then passes through
 * SetMaximumBufferSize to ChooseImplementation, which sizes the scratch block and picks the path.
 * Process follows the path stored there, so a change of response length or block size has to end
 * in ChooseImplementation before the next call.
 */
#include "model/linear/linear.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "model/linear/convolution_kernels.h"
#include "model/linear/fft_convolver.h"
#include "model/linear/linear_footprint.h"
#include "model/loader.h"
#include "model/memory_budget.h"

namespace qor {

namespace linear {

namespace {

// Reads an integer the way the JSON library converts one (a float gives its integer part, a
// boolean 0 or 1), but refuses values outside int instead of letting the cast wrap.
int read_config_int(const nlohmann::json& config, const char* key, int default_value)
{
  // Only an object that lacks the key yields the default. Anything that is not an object goes on
  // to at(), which throws instead of passing for an empty config.
  if (config.is_object() && !config.contains(key))
    return default_value;
  const std::optional<int> result = read_json_int(config.at(key));
  if (!result)
    throw std::runtime_error(std::string("Linear ") + key + " is out of range");
  return *result;
}

} // namespace

LinearImplementation parse_linear_implementation(const std::string& text)
{
  std::string lower = text;
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII text. The error below quotes the text as it was given.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "auto")
    return LinearImplementation::Auto;
  if (lower == "direct" || lower == "legacy" || lower == "old")
    return LinearImplementation::Direct;
  if (lower == "fft" || lower == "partitioned_fft" || lower == "partitioned-fft")
    return LinearImplementation::Fft;
  throw std::runtime_error("Unsupported Linear implementation: " + text);
}

// Compares modelled costs per frame, not measurements. The block size matters because it shapes
// the FFT plan, so the answer for one response can change with max_block; a tie goes to the direct
// path.
LinearImplementation choose_linear_implementation(int receptive_field, int max_block)
{
  const double direct = direct_convolution_cost(receptive_field);
  const double fft = fft_plan_cost(plan_fft_partitions(receptive_field, max_block));
  return direct <= fft ? LinearImplementation::Direct : LinearImplementation::Fft;
}

// The length keeps the response's duration and rounds up: 1000 samples taken from 48000 to 44100
// Hz give 918.75, hence 919.
int resampled_impulse_response_length(long long length, double training_rate, double processing_rate)
{
  const double ratio = processing_rate / training_rate;
  const double n = std::ceil(ratio * static_cast<double>(length));
  // Tested before the cast, since converting a double outside the range of int is undefined.
  // isfinite is needed as well, because NaN would pass the comparison.
  if (!std::isfinite(n) || n > 2147483647.0)
    throw std::length_error("Resampled Linear impulse response is too large");
  // The lower bound of 1 covers an empty response, whose product is 0.
  return std::max(1, static_cast<int>(n));
}

// Cubic (Catmull-Rom) interpolation through the four input samples around each output instant.
// From 48000 to 96000 Hz, output 3 falls at t = 1.5, so k = 1 and u = 0.5, and the value is (-h[0]
// + 9 h[1] + 9 h[2] - h[3]) / 16, times the gain of 0.5.
std::vector<float> resample_impulse_response(const std::vector<float>& h, double training_rate, double processing_rate)
{
  const long long length = static_cast<long long>(h.size());
  const int n = resampled_impulse_response_length(length, training_rate, processing_rate);
  const double ratio = processing_rate / training_rate;
  // Keeps the sum of the response, and with it the level at constant input, about the same: twice
  // the rate gives twice the samples at half the height.
  const double gain = training_rate / processing_rate;
  // The curve reads one sample before k and two after it, so both ends of the response reach
  // outside the vector; those samples count as zero.
  auto y = [&](long long m) -> double { return m >= 0 && m < length ? static_cast<double>(h[m]) : 0.0; };
  std::vector<float> out(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Computed from i each time instead of by adding a step, so rounding errors do not build up
    // along a long response.
    const double t = static_cast<double>(i) / ratio;
    const double kf = std::floor(t);
    const long long k = static_cast<long long>(kf);
    const double u = t - kf;
    const double ym1 = y(k - 1), y0 = y(k), y1 = y(k + 1), y2 = y(k + 2);
    const double value =
        y0 + 0.5 * u * ((y1 - ym1) + u * ((2.0 * ym1 - 5.0 * y0 + 4.0 * y1 - y2) + u * (3.0 * (y0 - y1) + y2 - ym1)));
    out[static_cast<size_t>(i)] = static_cast<float>(gain * value);
  }
  return out;
}

std::unique_ptr<DSP> LinearConfig::CreateModel(std::vector<float> weights, double expected_sample_rate)
{
  return CreateModelFrom(weights, expected_sample_rate);
}

// The Linear constructor copies what it needs out of weights, so the reference has to stay valid
// only during this call.
std::unique_ptr<DSP> LinearConfig::CreateModelFrom(const std::vector<float>& weights, double expected_sample_rate)
{
  return std::make_unique<Linear>(in_channels, out_channels, receptive_field, bias, weights, expected_sample_rate,
                                  implementation);
}

std::unique_ptr<ModelConfig> parse_linear_config(const nlohmann::json& config, double)
{
  auto result = std::make_unique<LinearConfig>();
  // A config that is not an object fails in at() with the JSON library's type error.
  auto require = [&](const char* key) {
    if (config.is_object() && !config.contains(key))
      throw std::runtime_error(std::string("Linear config is missing \"") + key + "\"");
  };
  // receptive_field and bias have no usable default and must be present; the channel counts fall
  // back to 1.
  require("receptive_field");
  result->receptive_field = read_config_int(config, "receptive_field", 0);
  require("bias");
  result->bias = config.at("bias").get<bool>();
  // Channel counts are not range-checked here; checked_in_channels rejects bad ones when the model
  // is built.
  result->in_channels = read_config_int(config, "in_channels", 1);
  result->out_channels = read_config_int(config, "out_channels", 1);
  if (config.contains("implementation"))
    result->implementation = parse_linear_implementation(config.at("implementation").get<std::string>());
  if (result->receptive_field < 1)
    throw std::runtime_error("Linear receptive field must be at least 1");
  return result;
}

namespace {

// Nothing else in this file refers to parse_linear_config; it is handed over here, during static
// initialisation.
ArchitectureRegistration linear_registration("Linear", parse_linear_config);

} // namespace

} // namespace linear

namespace {

// Calls before the first Reset, or longer than the largest announced block, still run without
// allocating, in pieces of at least this many frames.
constexpr int kMinimumPiece = 256;

// The bytes of a Linear model of this shape: the base (model/linear/linear_footprint.h), and for
// the FFT path the convolution BuildFftConvolver makes from its plan for blocks of
// max_buffer_size frames (the layout of model/linear/fft_convolver.h).
std::int64_t linear_footprint(int in_channels, int out_channels, long long training_length, long long receptive_field,
                              int max_buffer_size, linear::LinearImplementation requested)
{
  MemoryTally bytes;
  bytes.Add(
      linear::linear_base_footprint(in_channels, out_channels, training_length, receptive_field, max_buffer_size));
  const int R = static_cast<int>(std::min<long long>(receptive_field, INT_MAX));
  // The same lower bound as in ChooseImplementation, so an Auto request is budgeted for the path
  // that will be built.
  const int block = std::max(1, max_buffer_size);
  const bool fft = requested == linear::LinearImplementation::Fft ||
                   (requested == linear::LinearImplementation::Auto &&
                    linear::choose_linear_implementation(R, block) == linear::LinearImplementation::Fft);
  if (!fft)
    return bytes.Bytes();
  // With equal channel counts all channels share one response; otherwise each routed channel has
  // its own. Spectra are therefore counted per response, and delay lines and rings per routed
  // channel.
  const std::int64_t responses = in_channels == out_channels ? 1 : std::max(in_channels, out_channels);
  const std::int64_t routed = std::max(in_channels, out_channels);
  // Matches the size of block_output, the longest piece a call is processed in, which the output
  // rings depend on.
  const std::int64_t piece = std::max(max_buffer_size, kMinimumPiece);
  const linear::FftPlan plan = linear::plan_fft_partitions(R, block);
  bytes.Add(sizeof(linear::FftConvolver)).Add(responses, MemoryTally().Block(plan.head, 4).Add(24).Bytes());
  for (const linear::FftStagePlan& stage : plan.stages) {
    // An entry is one spectrum in floats: real and imaginary parts with h + 16 each, which holds
    // the h + 1 bins and padding. For h = 64 that is 160 floats, or 640 bytes.
    const std::int64_t h = stage.block_size, entry = 2 * (h + 16);
    // For a piece of 256, start 64 and h = 32 the ring needs at least 256 + 64 + 64 = 384 slots,
    // so the power of two is at least 512.
    const std::int64_t ring = linear::stage_ring_size(piece, stage);
    // The terms mirror the vectors of FftStage and FftStageChannel: partition spectra and warm-up
    // steps per response, then input spectra, two sums, output block and ring per channel. A
    // vector added to either struct needs a term here, or the budget check undercounts.
    bytes.Add(sizeof(linear::FftStage))
        .Add(96 * h + 1024) // transform tables
        .Add(responses, MemoryTally().Block(stage.partitions * entry, 4).Block(2 * h - 1, 8).Add(48).Bytes())
        .Add(routed, MemoryTally()
                         .Add(sizeof(linear::FftStageChannel))
                         .Block((stage.partitions + 1) * entry, 4)
                         .Block(entry, 4)
                         .Block(entry, 4)
                         .Block(2 * h, 4)
                         .Block(ring, 4)
                         .Bytes());
  }
  return bytes.Bytes();
}

std::string at_blocks(int frames) { return "the Linear model at blocks of " + std::to_string(frames) + " frames"; }

// Checks everything that sizes an allocation before the Buffer base exists, so a bad count can
// never make the constructor allocate on its behalf. Returns in_channels for the base.
int checked_in_channels(int in_channels, int out_channels, int receptive_field, bool bias, size_t weight_count,
                        linear::LinearImplementation implementation)
{
  if (in_channels <= 0 || out_channels <= 0)
    throw std::runtime_error("Channel counts must be positive");
  // Leaves three routings: N to N, one input to N outputs, and N inputs to one output.
  if (in_channels != out_channels && in_channels != 1 && out_channels != 1)
    throw std::runtime_error("Linear requires equal channel counts or one input/output channel");
  if (receptive_field < 1)
    throw std::runtime_error("Linear receptive field must be at least 1");
  // 64-bit: up to 2^31 responses of 2^31 samples.
  const long long responses = in_channels == out_channels ? 1 : std::max(in_channels, out_channels);
  // Equal channel counts share a single bias; otherwise there is one per output. One input, two
  // outputs, R = 100 and a bias need 2 x 100 + 2 = 202 weights.
  const long long bias_count = bias ? (in_channels == out_channels ? 1 : out_channels) : 0;
  if (static_cast<long long>(weight_count) != responses * receptive_field + bias_count)
    throw std::runtime_error("Linear parameter count does not match impulse responses and output biases");
  if (receptive_field > Linear::kMaxInputBufferSamples)
    throw std::length_error("Linear input buffer is too large");
  // The caller's block size is not known yet, so a nominal one stands in; Reset and
  // SetMaximumBufferSize check again with the real one.
  check_memory_budget(
      linear_footprint(in_channels, out_channels, receptive_field, receptive_field, kBudgetBlockFrames, implementation),
      at_blocks(kBudgetBlockFrames));
  return in_channels;
}

} // namespace

// The history starts at exactly R samples: 32 x R would cost gigabytes for a long response that the
// first Reset resizes anyway. SetMaximumBufferSize gives it its working size.
Linear::Linear(int in_channels_, int out_channels_, int receptive_field_, bool bias, const std::vector<float>& weights,
               double expected_sample_rate_, LinearImplementation implementation)
    : Buffer(checked_in_channels(in_channels_, out_channels_, receptive_field_, bias, weights.size(), implementation),
             out_channels_, 0, expected_sample_rate_)
    , requested_implementation(implementation)
{
  SetReceptiveField(receptive_field_, receptive_field_);

  // weights: [ response 0: R | response 1: R | ... | response N-1: R | bias: 1 or out_channels ]
  const size_t R = static_cast<size_t>(receptive_field_);
  const size_t responses = in_channels == out_channels ? 1 : static_cast<size_t>(std::max(in_channels, out_channels));
  impulse_responses.resize(responses);
  for (size_t n = 0; n < responses; ++n)
    impulse_responses[n].assign(weights.begin() + static_cast<std::ptrdiff_t>(n * R),
                                weights.begin() + static_cast<std::ptrdiff_t>((n + 1) * R));
  // Stays at the training rate for the life of the model. Each Reset resamples from it, so
  // repeated rate changes do not stack interpolation errors.
  training_impulse_responses = impulse_responses;
  PrepareImpulseResponses();

  biases.assign(static_cast<size_t>(out_channels), 0.0f);
  if (bias) {
    const auto first_bias = weights.begin() + static_cast<std::ptrdiff_t>(responses * R);
    // In both cases the weights hold exactly one bias, so copying out_channels values would read
    // past the end when there are several outputs.
    if (in_channels == out_channels || out_channels == 1)
      std::fill(biases.begin(), biases.end(), *first_bias);
    else
      std::copy(first_bias, first_bias + out_channels, biases.begin());
  }

  // Comes last because the choice and the FFT build depend on the receptive field and the
  // responses set above.
  ChooseImplementation();
}

Linear::~Linear() = default;

// False for the unknown rate (-1) as well as for zero, negative, NaN or infinite rates. Reset
// tells these apart: it accepts -1 without resampling and throws for the others.
bool Linear::AdaptsToSampleRate() const { return std::isfinite(expected_sample_rate) && expected_sample_rate > 0; }

// Refreshes what is derived from impulse_responses, and so must run after every change to them.
// The sums give WarmUp the settled output for a constant input.
void Linear::PrepareImpulseResponses()
{
  impulse_response_sums.assign(impulse_responses.size(), 0.0);
  reversed_impulse_responses.resize(impulse_responses.size());
  for (size_t n = 0; n < impulse_responses.size(); ++n) {
    double sum = 0.0;
    for (float v : impulse_responses[n])
      sum += v;
    impulse_response_sums[n] = sum;
    // Reversal turns the convolution into a forward dot product over history stored oldest first:
    // for R = 3, [h2 h1 h0] lines up with x[n-2], x[n-1], x[n].
    reversed_impulse_responses[n].assign(impulse_responses[n].rbegin(), impulse_responses[n].rend());
  }
}

void Linear::ChooseImplementation()
{
  // Every call is processed in pieces of at most this many frames.
  block_output.assign(static_cast<size_t>(std::max(max_buffer_size, kMinimumPiece)), 0.0f);
  simd_path = linear::preferred_simd_path();
  LinearImplementation choice = requested_implementation;
  if (choice == LinearImplementation::Auto)
    choice = linear::choose_linear_implementation(receptive_field, std::max(1, max_buffer_size));
  if (choice == LinearImplementation::Fft) {
    BuildFftConvolver();
    active_implementation = LinearImplementation::Fft;
  } else {
    active_implementation = LinearImplementation::Direct;
    // WarmUp tests this pointer rather than active_implementation, so a convolver left from an
    // earlier choice must not survive.
    fft_convolver.reset();
  }
}

void Linear::Reset(double sample_rate, int max_buffer_size_)
{
  if (!std::isfinite(sample_rate) || sample_rate <= 0)
    throw std::invalid_argument("Linear processing sample rate must be finite and positive");
  // Exactly -1 marks an unknown training rate; the responses are then used unchanged at whatever
  // rate is processed.
  const bool rate_unknown = expected_sample_rate == -1.0;
  if (!rate_unknown && !(std::isfinite(expected_sample_rate) && expected_sample_rate > 0))
    throw std::invalid_argument("Linear training sample rate must be finite and positive, or unknown (-1)");
  if (max_buffer_size_ < 0)
    throw std::invalid_argument("Linear maximum buffer size must be non-negative");

  // Sizes first, so that an absurd rate ratio fails before anything large is allocated.
  const bool resample = !rate_unknown && expected_sample_rate != sample_rate;
  const long long training_length = static_cast<long long>(training_impulse_responses[0].size());
  const long long length =
      resample ? linear::resampled_impulse_response_length(training_length, expected_sample_rate, sample_rate)
               : training_length;
  if (length + 32LL * max_buffer_size_ > kMaxInputBufferSamples)
    throw std::length_error("Linear input buffer is too large");
  check_memory_budget(
      linear_footprint(in_channels, out_channels, training_length, length, max_buffer_size_, requested_implementation),
      at_blocks(max_buffer_size_) + " and " + format_rate(sample_rate) + " Hz");

  // Built aside and moved in afterwards, so an allocation that fails while resampling leaves the
  // current responses intact.
  std::vector<std::vector<float>> fresh;
  fresh.reserve(training_impulse_responses.size());
  for (const auto& h : training_impulse_responses)
    fresh.push_back(resample ? linear::resample_impulse_response(h, expected_sample_rate, sample_rate) : h);

  impulse_responses = std::move(fresh);
  // The length, the derived responses and the processing rate must all be set before
  // SetMaximumBufferSize, which sizes the history from the first, builds the convolution, and
  // checks the budget at the last.
  receptive_field = static_cast<int>(length);
  PrepareImpulseResponses();
  processing_sample_rate = sample_rate;
  has_processing_sample_rate = true;
  SetMaximumBufferSize(max_buffer_size_);
  if (warm_up_on_reset)
    WarmUp();
}

void Linear::SetMaximumBufferSize(int max_buffer_size_)
{
  if (max_buffer_size_ < 0 || 32LL * max_buffer_size_ + receptive_field > kMaxInputBufferSamples)
    throw std::length_error("Linear input buffer is too large");
  // Before the first Reset no processing rate exists, and passing the training rate makes the
  // footprint use the response at its original length.
  check_memory_budget(
      MemoryFootprint(has_processing_sample_rate ? processing_sample_rate : expected_sample_rate, max_buffer_size_),
      at_blocks(max_buffer_size_));
  max_buffer_size = max_buffer_size_;
  // The history has room for 32 of the largest blocks beyond the response: R = 1000 and blocks of
  // 512 give 1000 + 16384 samples.
  SetReceptiveField(receptive_field, receptive_field + 32LL * max_buffer_size_);
  for (auto& buffer : output_buffers)
    buffer.assign(static_cast<size_t>(max_buffer_size_), 0.0f);
  // Must follow the new max_buffer_size, since the scratch block, the Auto choice and the FFT plan
  // all depend on it.
  ChooseImplementation();
}

std::int64_t Linear::MemoryFootprint(double sample_rate, int max_buffer_size_) const
{
  const long long training_length = static_cast<long long>(training_impulse_responses[0].size());
  long long length = training_length;
  const bool known = std::isfinite(expected_sample_rate) && expected_sample_rate > 0;
  if (known && std::isfinite(sample_rate) && sample_rate > 0 && sample_rate != expected_sample_rate) {
    try {
      length = linear::resampled_impulse_response_length(training_length, expected_sample_rate, sample_rate);
    } catch (const std::length_error&) {
      // A length that cannot be represented is reported as the largest footprint instead of as an
      // exception.
      return INT64_MAX;
    }
  }
  return linear_footprint(in_channels, out_channels, training_length, length, max_buffer_size_,
                          requested_implementation);
}

// An estimate of operations, not bytes; MemoryTally only does the arithmetic. With two routed
// channels and R = 8192, direct gives 2 x 8192 = 16384 and FFT gives 2 x (128 + 8 + 1024) = 2320.
std::int64_t Linear::FrameWork() const
{
  const std::int64_t R = receptive_field;
  if (active_implementation != LinearImplementation::Fft)
    return MemoryTally().Add(RoutedChannels(), R).Bytes();
  // About 4 x the partitions of the largest size and a few hundred per stage, beside the head.
  return MemoryTally().Add(RoutedChannels(), 128 + 4 * (R / 4096) + 64 * 16).Bytes();
}

// The first term covers filling each input history, the second the work that grows with the
// response length, per response and per routed channel.
std::int64_t Linear::WarmUpWork() const
{
  const std::int64_t R = receptive_field;
  return MemoryTally()
      .Add(std::int64_t(in_channels), R + 32LL * kBudgetBlockFrames)
      .Add(std::int64_t(impulse_responses.size()) + RoutedChannels(), 32 * R)
      .Bytes();
}

// Puts the model in the state it would reach after a constant input had been held for longer than
// the response; null means silence. The settled output is computed in closed form, without running
// Process.
void Linear::WarmUp(const double* constant_input, double* settled_output)
{
  // With no block size set, the history has no room beyond the response itself, so a working size
  // is allocated first.
  if (max_buffer_size == 0)
    SetMaximumBufferSize(4096);
  for (int c = 0; c < in_channels; ++c)
    std::fill(input_buffers[c].begin(), input_buffers[c].end(),
              constant_input != nullptr ? static_cast<float>(constant_input[c]) : 0.0f);
  for (auto& buffer : output_buffers)
    std::fill(buffer.begin(), buffer.end(), 0.0f);
  // Leaves a full response length of constant samples behind the position where the next input
  // goes.
  input_buffer_offset = receptive_field;
  if (fft_convolver)
    PrefillFftConvolver();
  if (settled_output == nullptr)
    return;
  for (int j = 0; j < out_channels; ++j)
    settled_output[j] = biases[j];
  // Several routed channels may feed one output, so contributions add to the bias: input 0.5 with
  // a response sum of 2 and a bias of 0.1 settles at 1.1.
  for (int k = 0; k < RoutedChannels(); ++k) {
    const float x = constant_input != nullptr ? static_cast<float>(constant_input[InputOf(k)]) : 0.0f;
    // Skipping zero also keeps silence from becoming NaN when a sum is infinite, as 0 times
    // infinity would.
    if (x != 0.0f)
      settled_output[OutputOf(k)] += x * impulse_response_sums[ResponseOf(k)];
  }
}

void Linear::Process(double** input, double** output, int num_frames)
{
  if (active_implementation == LinearImplementation::Fft)
    ProcessFft(input, output, num_frames);
  else
    ProcessDirect(input, output, num_frames);
}

void Linear::ProcessDirect(double** input, double** output, int num_frames)
{
  UpdateInputBuffers(input, num_frames);
  // Outputs start at their bias because the loop below only adds, and several inputs may share one
  // output.
  for (int j = 0; j < out_channels; ++j)
    std::fill_n(output[j], num_frames, static_cast<double>(biases[j]));
  const int R = receptive_field;
  float* out = block_output.data();
  const int chunk = static_cast<int>(block_output.size());
  for (int k = 0; k < RoutedChannels(); ++k) {
    const float* h = reversed_impulse_responses[ResponseOf(k)].data();
    // The window of frame i is the R samples ending at input_buffer_offset + i.
    const float* x = input_buffers[InputOf(k)].data() + input_buffer_offset - R + 1;
    double* y = output[OutputOf(k)];
    // Splits calls longer than the scratch block, so nothing is allocated here: 600 frames with a
    // chunk of 256 run as 256, 256 and 88.
    for (int c0 = 0; c0 < num_frames; c0 += chunk) {
      const int n = std::min(chunk, num_frames - c0);
      linear::fir_block(simd_path, h, R, x + c0, out, n);
      for (int i = 0; i < n; ++i)
        y[c0 + i] += out[i];
    }
  }
  // Advanced once, after all channels, because every channel's window is placed relative to the
  // same offset.
  input_buffer_offset += num_frames;
}

} // namespace qor
