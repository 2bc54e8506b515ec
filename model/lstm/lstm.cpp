#include "model/lstm/lstm.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "model/activations.h"
#include "model/loader.h"
#include "model/memory_budget.h"

namespace qor::lstm {

namespace {

const ArchitectureRegistration registration("LSTM", parse_lstm_config);

// The gate nonlinearities. Stateless, so one instance serves every model on every thread.
activations::ActivationTanh library_tanh;
activations::ActivationFastTanh fast_tanh;

// A number outside int would be an undefined cast; it fails with its key and value instead.
int checked_int(const nlohmann::json& value, const char* key)
{
  const std::optional<int> v = read_json_int(value);
  if (!v)
    throw std::runtime_error(std::string("LSTM: ") + key + " is out of range: " + value.dump());
  return *v;
}

int required_int(const nlohmann::json& config, const char* key)
{
  if (!config.is_object() || !config.contains(key))
    throw std::runtime_error(std::string("LSTM: config is missing required key \"") + key + "\"");
  return checked_int(config.at(key), key);
}

// As the library's value() with a default: absent gives fallback, a non-object its type error 306.
int optional_int(const nlohmann::json& config, const char* key, int fallback)
{
  if (!config.is_object())
    return config.value(key, fallback);
  const auto it = config.find(key);
  return it == config.end() ? fallback : checked_int(*it, key);
}

bool checked_mul(long long a, long long b, long long& out) { return !__builtin_mul_overflow(a, b, &out); }
bool checked_add(long long a, long long b, long long& out) { return !__builtin_add_overflow(a, b, &out); }

// sigma(x) = 1 / (exp(-x) + 1) with the C library's single-precision exp, in place. Not the
// vectorised Sigmoid activation, whose exp rounds some values differently.
void library_sigmoid(float* data, int count)
{
  for (int k = 0; k < count; ++k)
    data[k] = 1.0f / (std::exp(-data[k]) + 1.0f);
}

// sigma(x) = 0.5 * (fast_tanh(0.5 * x) + 1) over a run of gate values, in place.
void fast_sigmoid(float* data, int count)
{
  for (int k = 0; k < count; ++k)
    data[k] *= 0.5f;
  fast_tanh.Apply(data, count);
  for (int k = 0; k < count; ++k)
    data[k] = 0.5f * (data[k] + 1.0f);
}

} // namespace

std::unique_ptr<ModelConfig> parse_lstm_config(const nlohmann::json& config, double /*sample_rate*/)
{
  auto result = std::make_unique<LSTMConfig>();
  result->num_layers = required_int(config, "num_layers");
  result->input_size = required_int(config, "input_size");
  result->hidden_size = required_int(config, "hidden_size");
  result->in_channels = optional_int(config, "in_channels", 1);
  result->out_channels = optional_int(config, "out_channels", 1);
  return result;
}

std::unique_ptr<DSP> LSTMConfig::CreateModel(std::vector<float> weights, double expected_sample_rate)
{
  auto model = std::make_unique<LSTM>(in_channels, out_channels, num_layers, input_size, hidden_size, weights,
                                      expected_sample_rate);
  weights.clear();
  weights.shrink_to_fit();
  return model;
}

std::optional<long long> lstm_weight_count(int num_layers, int input_size, int hidden_size, int out_channels)
{
  const long long L = std::max(0, num_layers);
  const long long I0 = input_size, H = hidden_size, O = out_channels;
  long long total = 0, term = 0, factor = 0;
  // Head: O(H + 1), read even without layers.
  if (!checked_mul(O, H + 1, total))
    return std::nullopt;
  if (L == 0)
    return total;
  // First layer: 4H(I0 + H) + 6H.
  if (!checked_mul(4 * H, I0 + H, term) || !checked_add(total, term, total) || !checked_add(total, 6 * H, total))
    return std::nullopt;
  // Each further layer: 8H^2 + 6H.
  if (!checked_mul(8 * H, H, factor) || !checked_add(factor, 6 * H, factor) || !checked_mul(L - 1, factor, term) ||
      !checked_add(total, term, total))
    return std::nullopt;
  return total;
}

LSTMLayer::LSTMLayer(int input_size_, int hidden_size_, WeightIterator& weights)
    : input_size(input_size_)
    , hidden_size(hidden_size_)
{
  const int H = hidden_size, I = input_size;
  gate_weights.resize(4 * H, I + H);
  gate_bias.resize(4 * H);
  input_and_hidden = Eigen::VectorXf::Zero(I + H);
  gate_values = Eigen::VectorXf::Zero(4 * H);
  cell_state.resize(H);
  cell_tanh = Eigen::VectorXf::Zero(H);

  // Per layer, front to back:
  //   gate_weights   4H rows of (I input weights | H hidden weights), rows in gate order i f g o
  //   gate_bias      4H
  //   initial h      H   -> input_and_hidden[I .. I + H)
  //   initial c      H   -> cell_state
  for (int r = 0; r < 4 * H; ++r)
    for (int c = 0; c < I + H; ++c)
      gate_weights(r, c) = *weights++;
  for (int r = 0; r < 4 * H; ++r)
    gate_bias(r) = *weights++;
  for (int k = 0; k < H; ++k)
    input_and_hidden(I + k) = *weights++;
  for (int k = 0; k < H; ++k)
    cell_state(k) = *weights++;
}

void LSTMLayer::Step(const float* x, bool use_fast_tanh)
{
  const int H = hidden_size, I = input_size;
  std::copy(x, x + I, input_and_hidden.data());
  gate_values.noalias() = gate_weights * input_and_hidden;
  gate_values += gate_bias;

  float* gates = gate_values.data();
  float* i_gate = gates;
  float* f_gate = gates + H;
  float* g_gate = gates + 2 * H;
  float* o_gate = gates + 3 * H;
  if (use_fast_tanh) {
    fast_sigmoid(i_gate, 2 * H); // i and f
    fast_tanh.Apply(g_gate, H);
    fast_sigmoid(o_gate, H);
  } else {
    library_sigmoid(i_gate, 2 * H);
    library_tanh.Apply(g_gate, H);
    library_sigmoid(o_gate, H);
  }

  // The whole cell update comes first; every h[k] then uses the new c[k].
  float* c = cell_state.data();
  for (int k = 0; k < H; ++k)
    c[k] = i_gate[k] * g_gate[k] + f_gate[k] * c[k];
  cell_tanh = cell_state;
  if (use_fast_tanh)
    fast_tanh.Apply(cell_tanh.data(), H);
  else
    library_tanh.Apply(cell_tanh.data(), H);
  float* h = input_and_hidden.data() + I;
  for (int k = 0; k < H; ++k)
    h[k] = o_gate[k] * cell_tanh[k];
}

LSTM::LSTM(int in_channels_, int out_channels_, int num_layers, int input_size, int hidden_size,
           const std::vector<float>& weights, double expected_sample_rate_)
    : DSP(in_channels_, out_channels_, expected_sample_rate_)
{
  if (input_size < 0)
    throw std::runtime_error("LSTM: input_size (" + std::to_string(input_size) + ") must not be negative");
  if (hidden_size < 0)
    throw std::runtime_error("LSTM: hidden_size (" + std::to_string(hidden_size) + ") must not be negative");
  // Without this a file could ask for billions of weightless layers.
  if (num_layers > 0 && hidden_size == 0)
    throw std::runtime_error("LSTM: hidden_size must be positive when the model has layers");
  if (in_channels > input_size)
    throw std::runtime_error("LSTM: in_channels (" + std::to_string(in_channels) + ") exceeds input_size (" +
                             std::to_string(input_size) + ")");
  const std::optional<long long> needed = lstm_weight_count(num_layers, input_size, hidden_size, out_channels);
  const long long available = static_cast<long long>(weights.size());
  if (!needed)
    throw std::runtime_error("LSTM: the configuration needs more weights than fit in 64 bits");
  if (*needed > available)
    throw std::runtime_error("LSTM: the configuration needs " + std::to_string(*needed) +
                             " weights, but the model file holds " + std::to_string(available));
  if (!std::isfinite(expected_sample_rate) || expected_sample_rate > kMaxSampleRate)
    throw std::runtime_error("LSTM: sample_rate " + format_rate(expected_sample_rate) +
                             " is out of range; it must be finite and at most 10000000");

  // 4H x (I + H) gate weights a layer and out x H in the head, about ten operations per cell.
  MemoryTally work;
  for (int j = 0; j < std::max(0, num_layers); ++j)
    work.Add(4LL * hidden_size, std::int64_t(j == 0 ? input_size : hidden_size) + hidden_size).Add(10, hidden_size);
  frame_work = work.Add(std::int64_t(out_channels), std::int64_t(hidden_size) + 1).Bytes();
  check_warm_up_work(WarmUpWork(), "the LSTM (" + std::to_string(WarmUpSampleCount()) + " frames of " +
                                       std::to_string(frame_work) + " multiply-adds)");

  // With no layers only the common channels pass through, so the frame needs no more entries
  // than that (input_size is then not backed by any weight and may be anything).
  input_frame = Eigen::VectorXf::Zero(num_layers > 0 ? input_size : std::min(in_channels, out_channels));
  output_frame = Eigen::VectorXf::Zero(out_channels);

  WeightIterator it = weights.begin();
  const int L = std::max(0, num_layers);
  layers.reserve(static_cast<size_t>(L));
  for (int j = 0; j < L; ++j)
    layers.emplace_back(j == 0 ? input_size : hidden_size, hidden_size, it);

  // Head: out_channels rows of hidden_size weights, then out_channels biases.
  head_weights.resize(out_channels, hidden_size);
  for (int o = 0; o < out_channels; ++o)
    for (int k = 0; k < hidden_size; ++k)
      head_weights(o, k) = *it++;
  head_biases.resize(out_channels);
  for (int o = 0; o < out_channels; ++o)
    head_biases(o) = *it++;
}

void LSTM::ProcessSample()
{
  if (layers.empty()) {
    const int common = static_cast<int>(input_frame.size());
    output_frame.setZero();
    output_frame.head(common) = input_frame;
    return;
  }
  const bool use_fast_tanh = activations::fast_tanh_is_active();
  layers[0].Step(input_frame.data(), use_fast_tanh);
  for (size_t j = 1; j < layers.size(); ++j)
    layers[j].Step(layers[j - 1].Hidden(), use_fast_tanh);
  const LSTMLayer& last = layers.back();
  output_frame.noalias() = head_weights * last.input_and_hidden.tail(last.hidden_size);
  output_frame += head_biases;
}

void LSTM::Process(double** input, double** output, int num_frames)
{
  const int frame_inputs = std::min(in_channels, static_cast<int>(input_frame.size()));
  for (int t = 0; t < num_frames; ++t) {
    for (int ch = 0; ch < frame_inputs; ++ch)
      input_frame[ch] = static_cast<float>(input[ch][t]);
    ProcessSample();
    for (int ch = 0; ch < out_channels; ++ch)
      output[ch][t] = static_cast<double>(output_frame[ch]);
  }
}

std::int64_t LSTM::MemoryFootprint(double, int) const
{
  MemoryTally bytes;
  bytes.Add(sizeof(LSTM)).Block(std::int64_t(layers.size()), sizeof(LSTMLayer));
  for (const LSTMLayer& layer : layers)
    bytes.FloatMatrix(layer.gate_weights.rows(), layer.gate_weights.cols())
        .Block(layer.gate_bias.size(), 4)
        .Block(layer.input_and_hidden.size(), 4)
        .Block(layer.gate_values.size(), 4)
        .Block(layer.cell_state.size(), 4)
        .Block(layer.cell_tanh.size(), 4);
  return bytes.FloatMatrix(head_weights.rows(), head_weights.cols())
      .Block(head_biases.size(), 4)
      .Block(input_frame.size(), 4)
      .Block(output_frame.size(), 4)
      .Bytes();
}

int LSTM::WarmUpSampleCount() const
{
  // In double, so no rate can overflow the conversion; the constructor already refuses
  // non-finite and absurd rates.
  const double half = std::trunc(0.5 * expected_sample_rate);
  if (!(half >= 1.0))
    return 1;
  if (half >= static_cast<double>(INT_MAX))
    return INT_MAX;
  return static_cast<int>(half);
}

} // namespace qor::lstm
