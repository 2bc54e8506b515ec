#include "model/conv.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>
#include <string>

namespace qor {

namespace {

// A group count of 0 would divide by zero below, and a negative one has no meaning.
void check_groups(int in_channels, int out_channels, int groups)
{
  if (groups <= 0)
    throw std::runtime_error("numGroups (" + std::to_string(groups) + ") must be positive");
  if (in_channels % groups != 0)
    throw std::runtime_error("in_channels (" + std::to_string(in_channels) + ") must be divisible by numGroups (" +
                             std::to_string(groups) + ")");
  if (out_channels % groups != 0)
    throw std::runtime_error("out_channels (" + std::to_string(out_channels) + ") must be divisible by numGroups (" +
                             std::to_string(groups) + ")");
}

bool is_depthwise_layout(int in_channels, int out_channels, int groups)
{
  return in_channels == groups && out_channels == groups;
}

} // namespace

// ---- LookbackBuffer ----

void LookbackBuffer::Reset(int channels, int lookback_, int max_frames_)
{
  lookback = lookback_;
  max_frames = max_frames_;
  storage.setZero(channels, Eigen::Index(max_frames) + 2 * Eigen::Index(lookback));
  write_pos = lookback;
}

void LookbackBuffer::Write(const ConvInput& input, int num_frames)
{
  assert(num_frames >= 0 && num_frames <= max_frames);
  assert(input.rows() == storage.rows() && input.cols() >= num_frames);
  if (write_pos + num_frames > storage.cols()) {
    // The source starts at least `lookback` columns after the destination ends, because a block
    // never exceeds max_frames: the copy cannot overlap.
    if (lookback > 0)
      storage.leftCols(lookback) = storage.middleCols(write_pos - lookback, lookback);
    write_pos = lookback;
  }
  storage.middleCols(write_pos, num_frames) = input.leftCols(num_frames);
}

void LookbackBuffer::Fill(const Eigen::Ref<const Eigen::VectorXf>& column)
{
  if (column.size() != storage.rows())
    storage.resize(column.size(), storage.cols());
  storage.colwise() = column;
  write_pos = lookback;
}

void LookbackBuffer::CopyLastColumn(Eigen::VectorXf& out) const
{
  out.resize(storage.rows());
  if (storage.cols() == 0) {
    out.setZero();
    return;
  }
  // write_pos is 0 only before the first block of a kernel-1 history, when every column holds the
  // same (reset or filled) value.
  out = storage.col(std::max(write_pos - 1, 0));
}

// ---- DilatedConv ----

void DilatedConv::SetSize(int in_channels, int out_channels, int kernel_size, bool do_bias, int dilation_, int groups)
{
  check_groups(in_channels, out_channels, groups);

  num_groups = groups;
  dilation = dilation_;
  if (is_depthwise_layout(in_channels, out_channels, groups)) {
    is_depthwise = true;
    channels = in_channels;
    depthwise_weight.assign(std::size_t(kernel_size), Eigen::VectorXf::Zero(channels));
    weight.clear();
  } else {
    is_depthwise = false;
    channels = 0;
    weight.assign(std::size_t(kernel_size), Eigen::MatrixXf::Zero(out_channels, in_channels));
    depthwise_weight.clear();
  }
  if (do_bias)
    bias.setZero(out_channels);
  else
    bias.resize(0);
  cached_column.setZero(in_channels);
  has_cached_column = false;
}

int DilatedConv::GetInChannels() const
{
  if (is_depthwise)
    return channels;
  return weight.empty() ? 0 : int(weight[0].cols());
}

int DilatedConv::GetOutChannels() const
{
  if (is_depthwise)
    return channels;
  return weight.empty() ? 0 : int(weight[0].rows());
}

// Weight order (K taps, G groups, out_g = out / G, in_g = in / G):
//
//   depthwise:  for c in channels:            for k in taps:  depthwise_weight[k](c)
//   grouped:    for g in groups:
//                 for o in 0..out_g-1:
//                   for i in 0..in_g-1:      for k in taps:  weight[k](g*out_g + o, g*in_g + i)
//   then, with a bias:  bias(0) .. bias(out-1)
//
// With one group the grouped order is: per output channel, per input channel, the taps in order.
void DilatedConv::SetWeights(WeightIterator& weights)
{
  const int taps = GetKernelSize();
  if (is_depthwise) {
    for (int c = 0; c < channels; ++c)
      for (int k = 0; k < taps; ++k)
        depthwise_weight[std::size_t(k)](c) = *(weights++);
  } else if (taps > 0) {
    const int out_g = GetOutChannels() / num_groups;
    const int in_g = GetInChannels() / num_groups;
    for (int g = 0; g < num_groups; ++g)
      for (int o = 0; o < out_g; ++o)
        for (int i = 0; i < in_g; ++i)
          for (int k = 0; k < taps; ++k)
            weight[std::size_t(k)](g * out_g + o, g * in_g + i) = *(weights++);
  }
  for (Eigen::Index c = 0; c < bias.size(); ++c)
    bias(c) = *(weights++);
  has_cached_column = false;
}

void DilatedConv::SetMaximumBufferSize(int max_frames)
{
  max_buffer_size = max_frames;
  const int taps = GetKernelSize();
  const int lookback = taps > 0 ? (taps - 1) * dilation : 0;
  history.Reset(GetInChannels(), lookback, max_frames);
  output.setZero(GetOutChannels(), max_frames);
}

void DilatedConv::FillHistory(const Eigen::Ref<const Eigen::VectorXf>& column) { history.Fill(column); }

// Tap k of K reads the input (K - 1 - k) * dilation frames back, so the last tap sees the current
// frame: output(:, t) = bias + sum_k W_k x(:, t - (K - 1 - k) * dilation).
QOR_AUDIO_THREAD void DilatedConv::Process(const ConvInput& input, int num_frames)
{
  assert(num_frames <= max_buffer_size);
  history.Write(input, num_frames);

  const Eigen::MatrixXf& storage = history.GetStorage();
  const int taps = GetKernelSize();
  const int write_pos = history.GetWritePos();
  auto out = output.leftCols(num_frames);

  if (taps == 0)
    out.setZero();
  else if (is_depthwise) {
    for (int k = 0; k < taps; ++k) {
      const auto frames = storage.middleCols(write_pos + (k - (taps - 1)) * dilation, num_frames).array();
      const auto w = depthwise_weight[std::size_t(k)].array();
      if (k == 0)
        out.array() = frames.colwise() * w;
      else
        out.array() += frames.colwise() * w;
    }
  } else {
    // One dense product per tap; grouped weights are block-diagonal with zeros off the diagonal.
    for (int k = 0; k < taps; ++k) {
      const auto frames = storage.middleCols(write_pos + (k - (taps - 1)) * dilation, num_frames);
      if (k == 0)
        out.noalias() = weight[std::size_t(k)] * frames;
      else
        out.noalias() += weight[std::size_t(k)] * frames;
    }
  }
  if (bias.size() > 0)
    out.colwise() += bias;

  history.Advance(num_frames);
}

// ---- PointwiseConv ----

PointwiseConv::PointwiseConv(int in_channels, int out_channels, bool bias_, int groups)
{
  check_groups(in_channels, out_channels, groups);
  num_groups = groups;
  if (is_depthwise_layout(in_channels, out_channels, groups)) {
    is_depthwise = true;
    channels = in_channels;
    depthwise_weight.setZero(channels);
  } else
    weight.setZero(out_channels, in_channels);
  do_bias = bias_;
  if (do_bias)
    bias.setZero(out_channels);
}

// Weight order (G groups, out_g = out / G, in_g = in / G):
//
//   depthwise:  depthwise_weight(0) .. depthwise_weight(channels-1)
//   grouped:    for g in groups:  for o in 0..out_g-1:  for i in 0..in_g-1:  weight(g*out_g + o, g*in_g + i)
//   then, with a bias:  bias(0) .. bias(out-1)
void PointwiseConv::SetWeights(WeightIterator& weights)
{
  if (is_depthwise) {
    for (int c = 0; c < channels; ++c)
      depthwise_weight(c) = *(weights++);
  } else if (weight.size() > 0) {
    const int out_g = int(weight.rows()) / num_groups;
    const int in_g = int(weight.cols()) / num_groups;
    for (int g = 0; g < num_groups; ++g)
      for (int o = 0; o < out_g; ++o)
        for (int i = 0; i < in_g; ++i)
          weight(g * out_g + o, g * in_g + i) = *(weights++);
  }
  if (do_bias)
    for (Eigen::Index c = 0; c < bias.size(); ++c)
      bias(c) = *(weights++);
}

void PointwiseConv::SetMaximumBufferSize(int max_frames) { output.setZero(GetOutChannels(), max_frames); }

QOR_AUDIO_THREAD void PointwiseConv::Process(const ConvInput& input, int num_frames)
{
  assert(num_frames <= output.cols());
  assert(input.rows() == GetInChannels() && input.cols() >= num_frames);
  auto out = output.leftCols(num_frames);
  if (is_depthwise)
    out.array() = input.leftCols(num_frames).array().colwise() * depthwise_weight.array();
  else
    out.noalias() = weight * input.leftCols(num_frames);
  if (do_bias)
    out.colwise() += bias;
}

} // namespace qor
