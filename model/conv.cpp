#include "model/conv.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "model/memory_budget.h"

namespace qor {

namespace {

bool is_depthwise_layout(int in_channels, int out_channels, int groups)
{
  return in_channels == groups && out_channels == groups;
}

// ---- Product kernels ----
//
// At the small channel counts the models use, a general matrix product spends much of its time
// packing its operands. These kernels keep R output rows of several frames in
// registers, broadcast one input value at a time against a column of the tap's weights, and sum
// all taps before one store per frame. Frames are columns of `stride` floats; tap k's frames
// start `tap_step` floats after tap k-1's.
//
//   for each group of kFrames frames j:
//     acc[f] = sum over taps k, inputs i of W_k(:, i) * x_k(i, j + f)     (R rows: R/8 packets)
//     out(:, j + f) = acc[f] (+ bias)
template <int R, int C>
void dense_kernel(const Eigen::MatrixXf* weights, int taps, const float* frames, Eigen::Index tap_step,
                  Eigen::Index stride, const float* bias, float* out, int num_frames)
{
  using Vec = Eigen::Matrix<float, R, 1>;
  // Enough independent sums to hide the multiply-add latency without spilling registers.
  constexpr int kFrames = R <= 16 ? 4 : 2;
  auto run = [&](auto frame_count, int j) {
    constexpr int F = decltype(frame_count)::value;
    Vec acc[F];
    for (int f = 0; f < F; ++f)
      acc[f].setZero();
    for (int k = 0; k < taps; ++k) {
      const float* w = weights[k].data();
      const float* x = frames + k * tap_step + j * stride;
      for (int i = 0; i < C; ++i) {
        const Vec column = Eigen::Map<const Vec>(w + i * R);
        for (int f = 0; f < F; ++f)
          acc[f].noalias() += column * x[f * stride + i];
      }
    }
    for (int f = 0; f < F; ++f) {
      if (bias != nullptr)
        acc[f].noalias() += Eigen::Map<const Vec>(bias);
      Eigen::Map<Vec>(out + (j + f) * Eigen::Index(R)) = acc[f];
    }
  };
  int j = 0;
  for (; j + kFrames <= num_frames; j += kFrames)
    run(std::integral_constant<int, kFrames>{}, j);
  for (; j < num_frames; ++j)
    run(std::integral_constant<int, 1>{}, j);
}

template <int R> ConvKernel pick_kernel_for_rows(int in_channels)
{
  switch (in_channels) {
  case 4:
    return &dense_kernel<R, 4>;
  case 8:
    return &dense_kernel<R, 8>;
  case 16:
    return &dense_kernel<R, 16>;
  case 32:
    return &dense_kernel<R, 32>;
  default:
    return nullptr;
  }
}

// A register kernel for the common shapes, or nullptr for Eigen's general product.
ConvKernel pick_dense_kernel(int out_channels, int in_channels)
{
  switch (out_channels) {
  case 4:
    return pick_kernel_for_rows<4>(in_channels);
  case 8:
    return pick_kernel_for_rows<8>(in_channels);
  case 16:
    return pick_kernel_for_rows<16>(in_channels);
  case 32:
    return pick_kernel_for_rows<32>(in_channels);
  default:
    return nullptr;
  }
}

// out (+)= w * x through Eigen's general product, in tiles whose packed operands (depth x tile
// floats each) stay under the 128 KB that Eigen takes from the stack; a larger product would take
// its packing space from the heap. Products of the usual sizes run as one tile.
template <class Out, class In> void tiled_product(Out out, const Eigen::MatrixXf& w, const In& x, bool accumulate)
{
  constexpr Eigen::Index kPackedFloats = 24576; // 96 KB: a margin below the stack limit
  const Eigen::Index tile = std::max<Eigen::Index>(8, kPackedFloats / std::max<Eigen::Index>(1, w.cols()));
  for (Eigen::Index r = 0; r < out.rows(); r += tile) {
    const Eigen::Index h = std::min(tile, out.rows() - r);
    for (Eigen::Index c = 0; c < out.cols(); c += tile) {
      const Eigen::Index n = std::min(tile, out.cols() - c);
      auto block = out.block(r, c, h, n);
      if (accumulate)
        block.noalias() += w.middleRows(r, h) * x.middleCols(c, n);
      else
        block.noalias() = w.middleRows(r, h) * x.middleCols(c, n);
    }
  }
}

// Depthwise taps: out(c, j) = sum_k w_k(c) * x_k(c, j) (+ bias(c)), frames `stride` floats apart.
// C > 0 fixes the channel count at compile time (whole packets); C = 0 takes it at run time.
template <int C>
void depthwise_kernel(const Eigen::VectorXf* weights, int taps, const float* frames, Eigen::Index tap_step,
                      Eigen::Index stride, const float* bias, float* out, int channels, int num_frames)
{
  using Vec = Eigen::Array<float, C == 0 ? Eigen::Dynamic : C, 1>;
  using Map = Eigen::Map<const Vec>;
  const int rows = C == 0 ? channels : C;
  for (int j = 0; j < num_frames; ++j) {
    Eigen::Map<Vec> o(out + Eigen::Index(j) * rows, rows);
    const float* x = frames + j * stride;
    o = Map(weights[0].data(), rows) * Map(x, rows);
    for (int k = 1; k < taps; ++k)
      o += Map(weights[k].data(), rows) * Map(x + k * tap_step, rows);
    if (bias != nullptr)
      o += Map(bias, rows);
  }
}

using DepthwiseKernel = void (*)(const Eigen::VectorXf*, int, const float*, Eigen::Index, Eigen::Index, const float*,
                                 float*, int, int);

DepthwiseKernel pick_depthwise_kernel(int channels)
{
  switch (channels) {
  case 4:
    return &depthwise_kernel<4>;
  case 8:
    return &depthwise_kernel<8>;
  case 16:
    return &depthwise_kernel<16>;
  case 32:
    return &depthwise_kernel<32>;
  default:
    return &depthwise_kernel<0>;
  }
}

} // namespace

// A group count of 0 would divide by zero below, and a negative one has no meaning.
void check_conv_groups(int in_channels, int out_channels, int groups)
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
  // Plain copies: Eigen copies a view with a run-time outer stride column by column with a packet
  // loop each, several times slower than one memcpy for the short columns used here.
  const Eigen::Index rows = storage.rows();
  float* dst = storage.data() + Eigen::Index(write_pos) * rows;
  if (input.outerStride() == rows)
    std::copy_n(input.data(), rows * num_frames, dst);
  else
    for (int j = 0; j < num_frames; ++j)
      std::copy_n(input.data() + j * input.outerStride(), rows, dst + j * rows);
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
  check_conv_groups(in_channels, out_channels, groups);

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
  kernel = is_depthwise ? nullptr : pick_dense_kernel(out_channels, in_channels);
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

std::int64_t conv_frame_work(std::int64_t in_channels, std::int64_t out_channels, std::int64_t kernel_size,
                             std::int64_t groups)
{
  const bool depthwise = in_channels == groups && out_channels == groups;
  return MemoryTally()
      .Add(kernel_size, depthwise ? in_channels : MemoryTally().Add(out_channels, in_channels).Bytes())
      .Add(out_channels)
      .Bytes();
}

std::int64_t DilatedConv::MemoryFootprint(int in_channels, int out_channels, int kernel_size, bool do_bias,
                                          int dilation, int groups, int max_frames)
{
  const std::int64_t in = in_channels, out = out_channels, taps = std::max(kernel_size, 0);
  MemoryTally bytes;
  bytes.Add(sizeof(DilatedConv));
  if (is_depthwise_layout(in_channels, out_channels, groups))
    bytes.Block(taps, sizeof(Eigen::VectorXf)).Add(taps, MemoryTally().Block(in, 4).Bytes());
  else
    bytes.Block(taps, sizeof(Eigen::MatrixXf)).Add(taps, MemoryTally().FloatMatrix(out, in).Bytes());
  if (do_bias)
    bytes.Block(out, 4);
  const std::int64_t lookback = taps > 0 ? (taps - 1) * std::int64_t(dilation) : 0;
  return bytes.Block(in, 4)
      .FloatMatrix(in, std::int64_t(max_frames) + 2 * lookback)
      .FloatMatrix(out, max_frames)
      .Bytes();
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
  const int first = history.GetWritePos() - (taps - 1) * dilation; // column tap 0 reads for frame 0
  const Eigen::Index rows = storage.rows();
  const float* bias_data = bias.size() > 0 ? bias.data() : nullptr;
  auto out = output.leftCols(num_frames);

  if (taps == 0) {
    out.setZero();
    if (bias_data != nullptr)
      out.colwise() += bias;
  } else if (is_depthwise) {
    pick_depthwise_kernel(channels)(depthwise_weight.data(), taps, storage.data() + first * rows, dilation * rows, rows,
                                    bias_data, output.data(), channels, num_frames);
  } else if (kernel != nullptr) {
    kernel(weight.data(), taps, storage.data() + first * rows, dilation * rows, rows, bias_data, output.data(),
           num_frames);
  } else {
    // One dense product per tap; grouped weights are block-diagonal with zeros off the diagonal.
    for (int k = 0; k < taps; ++k)
      tiled_product(out, weight[std::size_t(k)], storage.middleCols(first + k * dilation, num_frames), k > 0);
    if (bias_data != nullptr)
      out.colwise() += bias;
  }

  history.Advance(num_frames);
}

// ---- PointwiseConv ----

PointwiseConv::PointwiseConv(int in_channels, int out_channels, bool bias_, int groups)
{
  check_conv_groups(in_channels, out_channels, groups);
  num_groups = groups;
  if (is_depthwise_layout(in_channels, out_channels, groups)) {
    is_depthwise = true;
    channels = in_channels;
    depthwise_weight.setZero(channels);
  } else {
    weight.setZero(out_channels, in_channels);
    kernel = pick_dense_kernel(out_channels, in_channels);
  }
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

std::int64_t PointwiseConv::MemoryFootprint(int in_channels, int out_channels, bool bias, int groups, int max_frames)
{
  MemoryTally bytes;
  bytes.Add(sizeof(PointwiseConv));
  if (is_depthwise_layout(in_channels, out_channels, groups))
    bytes.Block(in_channels, 4);
  else
    bytes.FloatMatrix(out_channels, in_channels);
  if (bias)
    bytes.Block(out_channels, 4);
  return bytes.FloatMatrix(out_channels, max_frames).Bytes();
}

QOR_AUDIO_THREAD void PointwiseConv::Process(const ConvInput& input, int num_frames)
{
  assert(num_frames <= output.cols());
  assert(input.rows() == GetInChannels() && input.cols() >= num_frames);
  const float* bias_data = do_bias ? bias.data() : nullptr;
  if (is_depthwise) {
    pick_depthwise_kernel(channels)(&depthwise_weight, 1, input.data(), 0, input.outerStride(), bias_data,
                                    output.data(), channels, num_frames);
  } else if (kernel != nullptr) {
    kernel(&weight, 1, input.data(), 0, input.outerStride(), bias_data, output.data(), num_frames);
  } else {
    auto out = output.leftCols(num_frames);
    tiled_product(out, weight, input.leftCols(num_frames), false);
    if (do_bias)
      out.colwise() += bias;
  }
}

} // namespace qor
