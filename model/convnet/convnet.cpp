#include "model/convnet/convnet.h"

#include "model/loader.h"
#include "model/memory_budget.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace qor::convnet {

namespace {

const ArchitectureRegistration registration("ConvNet", parse_convnet_config);

const nlohmann::json& required(const nlohmann::json& config, const char* key)
{
  if (!config.is_object() || !config.contains(key))
    throw std::runtime_error(std::string("ConvNet: config is missing required key \"") + key + "\"");
  return config.at(key);
}

// A number outside int would be an undefined cast; it fails with its key and value instead.
int checked_int(const nlohmann::json& value, const char* key)
{
  const std::optional<int> v = read_json_int(value);
  if (!v)
    throw std::runtime_error(std::string("ConvNet: ") + key + " is out of range: " + value.dump());
  return *v;
}

// As the library's value() with a default: absent gives fallback, a non-object its type error 306.
int optional_int(const nlohmann::json& config, const char* key, int fallback)
{
  if (!config.is_object())
    return config.value(key, fallback);
  const auto it = config.find(key);
  return it == config.end() ? fallback : checked_int(*it, key);
}

// Validates the dilations before the buffer base is built from the largest of them.
int checked_receptive_field(const std::vector<int>& dilations)
{
  if (dilations.empty())
    throw std::runtime_error("ConvNet: 'dilations' must not be empty");
  for (int d : dilations)
    if (d < 0)
      throw std::runtime_error("ConvNet: dilation (" + std::to_string(d) + ") must not be negative");
  return *std::max_element(dilations.begin(), dilations.end());
}

// checked_receptive_field, then the checks that keep the buffer base, which allocates the input
// history before the constructor's body runs, from allocating for a bad configuration: the width,
// the weight count and the memory budget for blocks of kBudgetBlockFrames. Channel counts of 0 or
// less are left to the base, which names them.
int budgeted_receptive_field(int in_channels, int out_channels, int channels, const std::vector<int>& dilations,
                             bool batchnorm, int groups, long long available)
{
  const int receptive_field = checked_receptive_field(dilations);
  if (in_channels <= 0 || out_channels <= 0)
    return receptive_field;
  if (channels <= 0)
    throw std::runtime_error("ConvNet: channels (" + std::to_string(channels) + ") must be positive");
  // A configuration far larger than its weight list never allocates. An indivisible group count is
  // left to the convolution, which names it.
  const std::optional<long long> needed =
      convnet_weight_count(in_channels, out_channels, channels, dilations, batchnorm, groups);
  if (needed && *needed > available)
    throw std::runtime_error("ConvNet: the configuration needs " + std::to_string(*needed) +
                             " weights, but the model file holds " + std::to_string(available));
  check_memory_budget(
      ConvNet::ShapeFootprint(in_channels, out_channels, channels, dilations, batchnorm, groups, kBudgetBlockFrames),
      "the ConvNet at blocks of " + std::to_string(kBudgetBlockFrames) + " frames");
  return receptive_field;
}

} // namespace

std::unique_ptr<ModelConfig> parse_convnet_config(const nlohmann::json& config, double /*sample_rate*/)
{
  auto result = std::make_unique<ConvNetConfig>();
  result->channels = checked_int(required(config, "channels"), "channels");
  const nlohmann::json& dilations = required(config, "dilations");
  if (!dilations.is_array())
    result->dilations = dilations.get<std::vector<int>>(); // the library's type error 302
  for (const nlohmann::json& d : dilations)
    result->dilations.push_back(checked_int(d, "dilations"));
  result->batchnorm = required(config, "batchnorm").get<bool>();
  result->activation = activations::parse_activation_config(required(config, "activation"));
  result->groups = optional_int(config, "groups", 1);
  result->in_channels = optional_int(config, "in_channels", 1);
  result->out_channels = optional_int(config, "out_channels", 1);
  return result;
}

std::unique_ptr<DSP> ConvNetConfig::CreateModel(std::vector<float> weights, double expected_sample_rate)
{
  auto model = std::make_unique<ConvNet>(in_channels, out_channels, channels, dilations, batchnorm, activation, weights,
                                         expected_sample_rate, groups);
  weights.clear();
  weights.shrink_to_fit();
  return model;
}

std::optional<long long> convnet_weight_count(int in_channels, int out_channels, int channels,
                                              const std::vector<int>& dilations, bool batchnorm, int groups)
{
  // Every factor is a non-negative int, so each product of two stays below 2^62; the running sum
  // is bounded by the caller's early exit (convnet_weight_count is only compared with a size).
  const long long C = channels, O = out_channels, G = groups;
  long long total = 0;
  for (size_t i = 0; i < dilations.size(); ++i) {
    const long long in = i == 0 ? in_channels : channels;
    if (G <= 0 || in % G != 0 || C % G != 0)
      return std::nullopt;
    const bool depthwise = in == C && C == G;
    total += depthwise ? 2 * C : 2 * C * (in / G);
    total += batchnorm ? 4 * C + 1 : C;
    if (total > (LLONG_MAX >> 2))
      return LLONG_MAX >> 2;
  }
  return total + O * C + O;
}

void BatchNorm::SetWeights(int channels, WeightIterator& weights)
{
  Eigen::VectorXf mean(channels), variance(channels), weight(channels), bias(channels);
  for (auto* run : {&mean, &variance, &weight, &bias})
    for (int c = 0; c < channels; ++c)
      (*run)(c) = *weights++;
  const float eps = *weights++;
  scale.resize(channels);
  offset.resize(channels);
  for (int c = 0; c < channels; ++c) {
    scale(c) = weight(c) / std::sqrt(eps + variance(c));
    offset(c) = bias(c) - mean(c) * scale(c);
  }
}

void ConvNetBlock::Process(const ConvInput& input, int num_frames)
{
  conv.Process(input, num_frames);
  auto out = output.leftCols(num_frames);
  out = conv.GetOutput().leftCols(num_frames);
  if (has_batchnorm)
    out = (out.array().colwise() * batchnorm.scale.array()).colwise() + batchnorm.offset.array();
  activation->Apply(out);
}

void ConvNetBlock::SetMaximumBufferSize(int max_frames)
{
  conv.SetMaximumBufferSize(max_frames);
  output = Eigen::MatrixXf::Zero(conv.GetOutChannels(), max_frames);
}

ConvNet::ConvNet(int in_channels_, int out_channels_, int channels, const std::vector<int>& dilations, bool batchnorm,
                 const activations::ActivationConfig& activation, const std::vector<float>& weights,
                 double expected_sample_rate_, int groups)
    : Buffer(in_channels_, out_channels_,
             budgeted_receptive_field(in_channels_, out_channels_, channels, dilations, batchnorm, groups,
                                      static_cast<long long>(weights.size())),
             expected_sample_rate_)
    , dilations(dilations)
    , channels(channels)
    , groups(groups)
    , batchnorm(batchnorm)
{
  WeightIterator it = weights.begin();
  const auto remaining = [&] { return static_cast<long long>(weights.end() - it); };
  blocks.resize(dilations.size());
  long long dilation_sum = 0;
  for (size_t i = 0; i < dilations.size(); ++i) {
    ConvNetBlock& block = blocks[i];
    const int block_in = i == 0 ? in_channels : channels;
    block.conv.SetSize(block_in, channels, 2, !batchnorm, dilations[i], groups);
    // Only reached without a complete count above when the groups did not divide; SetSize has
    // thrown for that, so this guards the read regardless.
    const long long taps = block.conv.IsDepthwise() ? 2LL * channels : 2LL * channels * (block_in / groups);
    if (taps + (batchnorm ? 4LL * channels + 1 : channels) > remaining())
      throw std::runtime_error("ConvNet: the configuration needs more weights than the model file holds");
    block.conv.SetWeights(it);
    block.has_batchnorm = batchnorm;
    if (batchnorm)
      block.batchnorm.SetWeights(channels, it);
    block.activation = activations::make_activation(activation);
    dilation_sum += dilations[i];
  }

  if (static_cast<long long>(out_channels) * channels + out_channels > remaining())
    throw std::runtime_error("ConvNet: the configuration needs more weights than the model file holds");
  head.weight.resize(out_channels, channels);
  for (int o = 0; o < out_channels; ++o)
    for (int c = 0; c < channels; ++c)
      head.weight(o, c) = *it++;
  head.bias.resize(out_channels);
  for (int o = 0; o < out_channels; ++o)
    head.bias(o) = *it++;
  if (it != weights.end())
    throw std::runtime_error("Didn't touch all the weights when initializing ConvNet");

  warm_up_sample_count = static_cast<int>(std::min<long long>(INT_MAX, 1 + dilation_sum));
}

std::int64_t ConvNet::ShapeFootprint(int in_channels, int out_channels, int channels, const std::vector<int>& dilations,
                                     bool batchnorm, int groups, int max_frames)
{
  const std::int64_t F = std::max(0, max_frames);
  const std::int64_t receptive_field = dilations.empty() ? 0 : *std::max_element(dilations.begin(), dilations.end());
  // The input history starts at 32 x the receptive field and grows to the next power of two of
  // 32 x the block plus the receptive field (less than twice that).
  const std::int64_t history = std::max(32 * receptive_field, 2 * (32 * F + receptive_field));
  MemoryTally bytes;
  bytes.Add(sizeof(ConvNet))
      .Add(in_channels, MemoryTally().Block(history, 4).Add(24).Bytes())
      .Add(out_channels, MemoryTally().Block(F, 4).Add(24).Bytes())
      .Block(std::int64_t(dilations.size()), sizeof(ConvNetBlock));
  for (std::size_t i = 0; i < dilations.size(); ++i) {
    const int block_in = i == 0 ? in_channels : channels;
    const int block_groups = groups > 0 ? groups : 1;
    bytes.Add(DilatedConv::MemoryFootprint(block_in, channels, 2, !batchnorm, dilations[i], block_groups, max_frames))
        .FloatMatrix(channels, F)
        .Add(64);
    if (batchnorm)
      bytes.Block(channels, 4).Block(channels, 4);
  }
  return bytes.FloatMatrix(in_channels, F)
      .FloatMatrix(out_channels, F)
      .FloatMatrix(out_channels, channels)
      .Block(out_channels, 4)
      .Bytes();
}

std::int64_t ConvNet::FrameWork() const
{
  MemoryTally work;
  for (std::size_t i = 0; i < dilations.size(); ++i)
    work.Add(conv_frame_work(i == 0 ? in_channels : channels, channels, 2, std::max(groups, 1))).Add(3, channels);
  return work.Add(std::int64_t(out_channels), std::int64_t(channels) + 1).Bytes();
}

std::int64_t ConvNet::MemoryFootprint(double, int max_buffer_size_) const
{
  return ShapeFootprint(in_channels, out_channels, channels, dilations, batchnorm, groups, max_buffer_size_);
}

void ConvNet::SetMaximumBufferSize(int max_frames)
{
  const int n = std::max(0, max_frames);
  check_memory_budget(MemoryFootprint(0.0, n), "the ConvNet at blocks of " + std::to_string(n) + " frames");
  DSP::SetMaximumBufferSize(n);
  for (auto& block : blocks)
    block.SetMaximumBufferSize(n);
  block_input = Eigen::MatrixXf::Zero(in_channels, n);
  head_output = Eigen::MatrixXf::Zero(out_channels, n);

  // The input buffers only stage the current frames (every convolution keeps its own history), so
  // they can be regrown here to the size UpdateInputBuffers wants for the largest block; Process
  // then never grows them.
  const long long minimum = 32LL * n + receptive_field;
  if (static_cast<long long>(InputBufferLength()) < minimum) {
    long long length = 2;
    while (length < minimum)
      length *= 2;
    SetReceptiveField(receptive_field, length);
  }
  for (auto& buffer : output_buffers)
    buffer.reserve(static_cast<size_t>(n));
}

void ConvNet::Process(double** input, double** output, int num_frames)
{
  UpdateInputBuffers(input, num_frames);
  for (int c = 0; c < in_channels; ++c)
    block_input.row(c).head(num_frames) =
        Eigen::Map<const Eigen::RowVectorXf>(input_buffers[c].data() + input_buffer_offset, num_frames);

  blocks[0].Process(block_input, num_frames);
  for (size_t i = 1; i < blocks.size(); ++i)
    blocks[i].Process(blocks[i - 1].output, num_frames);

  const auto last = blocks.back().output.leftCols(num_frames);
  auto head_out = head_output.leftCols(num_frames);
  head_out.noalias() = head.weight * last;
  head_out.colwise() += head.bias;
  for (int o = 0; o < out_channels; ++o)
    for (int j = 0; j < num_frames; ++j)
      output[o][j] = static_cast<double>(head_out(o, j));

  input_buffer_offset += num_frames;
}

void ConvNet::WarmUp(const double* constant_input, double* settled_output)
{
  if (max_buffer_size == 0)
    SetMaximumBufferSize(4096);
  Eigen::MatrixXf x(in_channels, 1);
  for (int c = 0; c < in_channels; ++c)
    x(c, 0) = constant_input != nullptr ? static_cast<float>(constant_input[c]) : 0.0f;
  for (auto& block : blocks) {
    block.conv.FillHistory(x.col(0));
    block.Process(x, 1);
    x = block.output.leftCols(1);
  }
  if (settled_output != nullptr) {
    const Eigen::VectorXf y = head.weight * x.col(0) + head.bias;
    for (int o = 0; o < out_channels; ++o)
      settled_output[o] = static_cast<double>(y(o));
  }
}

} // namespace qor::convnet
