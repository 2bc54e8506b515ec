#include "model/wavenet/a2_fast_model.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace qor::wavenet::a2_fast {

namespace {

// Rings never grow past this many frames; a larger maximum block is a caller's mistake.
constexpr std::int64_t kMaxRingFrames = std::int64_t{1} << 28;

constexpr float kLeakySlope = 0.01f;

// The 3-channel layer kernel on W consecutive frames starting at frame t (W = 8 in the vector
// loop, 1 for the tail). Every lane runs the same chain of fused multiply-adds, so a frame's
// result does not depend on where the block boundaries fall.
//
//   z[o]  = bias[o] + sum over taps j (oldest first), inputs i of w_j(o, i) * x(t - (K-1-j)*d)[i]
//   z[o] += mixin[o] * condition[t]
//   a[o]  = z[o] >= 0 ? z[o] : 0.01 * z[o]
//   head[o]   += a[o]
//   stream[o] += bias1x1[o] + sum over i of w1x1(o, i) * a[i]
template <int K, int W, class Layer>
inline void layer_lanes_3(const Layer& layer, const float* ring, int ring_stride, const int (&start)[K], int t,
                          float* stream, float* head, int row_stride, const float* condition)
{
  float z[3][W];
  for (int o = 0; o < 3; ++o)
    for (int l = 0; l < W; ++l)
      z[o][l] = layer.conv_bias[o];
  for (int j = 0; j < K; ++j) {
    const float* w = layer.conv_weights[j].data(); // (o, i) at i * 3 + o
    for (int i = 0; i < 3; ++i) {
      const float* x = ring + i * ring_stride + start[j] + t;
      for (int o = 0; o < 3; ++o) {
        const float wio = w[i * 3 + o];
        for (int l = 0; l < W; ++l)
          z[o][l] = std::fma(wio, x[l], z[o][l]);
      }
    }
  }
  for (int o = 0; o < 3; ++o) {
    const float m = layer.mixin_weights[o];
    for (int l = 0; l < W; ++l) {
      const float v = std::fma(m, condition[t + l], z[o][l]);
      z[o][l] = v >= 0.0f ? v : kLeakySlope * v;
    }
  }
  const float* w1 = layer.layer1x1_weights.data();
  for (int o = 0; o < 3; ++o) {
    float* h = head + o * row_stride + t;
    float* s = stream + o * row_stride + t;
    float r[W];
    for (int l = 0; l < W; ++l) {
      h[l] += z[o][l];
      r[l] = layer.layer1x1_bias[o];
    }
    for (int i = 0; i < 3; ++i)
      for (int l = 0; l < W; ++l)
        r[l] = std::fma(w1[i * 3 + o], z[i][l], r[l]);
    for (int l = 0; l < W; ++l)
      s[l] += r[l];
  }
}

// The 3-channel head on W frames: out = scale * (bias + sum over taps j, channels c).
template <int W, class Weights>
inline void head_lanes_3(const Weights& weights, float bias, float scale, const float* ring, int ring_stride,
                         const int (&start)[kA2HeadKernelSize], int t, float* out)
{
  float acc[W];
  for (int l = 0; l < W; ++l)
    acc[l] = bias;
  for (int j = 0; j < kA2HeadKernelSize; ++j)
    for (int c = 0; c < 3; ++c) {
      const float w = weights(c, j);
      const float* h = ring + c * ring_stride + start[j] + t;
      for (int l = 0; l < W; ++l)
        acc[l] = std::fma(w, h[l], acc[l]);
    }
  for (int l = 0; l < W; ++l)
    out[t + l] = scale * acc[l];
}

} // namespace

// ---- Ring -------------------------------------------------------------------------------------

template <int C> void A2FastModel<C>::Ring::Resize(int max_frames, int lookback_)
{
  const std::int64_t needed = std::int64_t(std::max(0, max_frames)) + lookback_;
  if (needed > kMaxRingFrames)
    throw std::length_error("A2FastModel: maximum block of " + std::to_string(max_frames) + " frames is too large");
  std::int64_t length = 1;
  while (length < needed)
    length <<= 1;
  capacity = int(length);
  mask = capacity - 1;
  mirror = std::max(0, max_frames);
  lookback = lookback_;
  frames.setZero(C, capacity + mirror);
  write_position = lookback & mask;
}

template <int C> void A2FastModel<C>::Ring::Write(const Frames& block, int n)
{
  assert(n <= mirror);
  // Only the frames that land in the first `mirror` columns need a second copy past the end; the
  // rest of the mirror still matches what it mirrors.
  const int wp = write_position;
  const int first = std::min(n, capacity - wp);
  frames.middleCols(wp, first) = block.leftCols(first);
  if (wp < mirror) {
    const int mirrored = std::min(first, mirror - wp);
    frames.middleCols(capacity + wp, mirrored) = block.leftCols(mirrored);
  }
  const int rest = n - first;
  if (rest > 0) {
    frames.leftCols(rest) = block.middleCols(first, rest);
    frames.middleCols(capacity, rest) = block.middleCols(first, rest);
  }
  write_position = (wp + n) & mask;
}

template <int C> void A2FastModel<C>::Ring::Fill(const Frame& frame)
{
  frames.colwise() = frame;
  write_position = lookback & mask;
}

// ---- Construction -----------------------------------------------------------------------------

template <int C>
A2FastModel<C>::A2FastModel(std::vector<float> weights, double expected_sample_rate)
    : qor::DSP(1, 1, expected_sample_rate)
{
  for (int l = 0; l < kA2LayerCount; ++l) {
    A2Layer& layer = layers[l];
    layer.kernel_size = kA2KernelSizes[l];
    layer.dilation = kA2Dilations[l];
    layer.lookback = (layer.kernel_size - 1) * layer.dilation;
    layer.conv_weights.assign(std::size_t(layer.kernel_size), Square::Zero());
  }
  head_conv_weights.setZero();
  LoadWeights(weights);
  warm_up_sample_count = kA2LayerLookbackSum + kA2HeadKernelSize;
}

template <int C> void A2FastModel<C>::LoadWeights(const std::vector<float>& weights)
{
  // The stream, front to back (the general WaveNet's order for this shape):
  //
  //   rechannel                C          input -> channel c
  //   per layer 0..22:
  //     conv                   o, i, tap  k*C*C  (tap 0 the oldest)
  //     conv bias              o          C
  //     input mixin            o          C
  //     layer 1x1              o, i       C*C
  //     layer 1x1 bias         o          C
  //   head conv                c, tap     16*C
  //   head bias                           1
  //   head scale                          1
  std::size_t position = 0;
  const auto next = [&]() {
    if (position >= weights.size())
      throw std::runtime_error("A2FastModel: weight stream exhausted");
    return weights[position++];
  };
  for (int c = 0; c < C; ++c)
    rechannel_weights[c] = next();
  for (A2Layer& layer : layers) {
    for (int o = 0; o < C; ++o)
      for (int i = 0; i < C; ++i)
        for (int j = 0; j < layer.kernel_size; ++j)
          layer.conv_weights[std::size_t(j)](o, i) = next();
    for (int o = 0; o < C; ++o)
      layer.conv_bias[o] = next();
    for (int o = 0; o < C; ++o)
      layer.mixin_weights[o] = next();
    for (int o = 0; o < C; ++o)
      for (int i = 0; i < C; ++i)
        layer.layer1x1_weights(o, i) = next();
    for (int o = 0; o < C; ++o)
      layer.layer1x1_bias[o] = next();
  }
  for (int c = 0; c < C; ++c)
    for (int j = 0; j < kA2HeadKernelSize; ++j)
      head_conv_weights(c, j) = next();
  head_conv_bias = next();
  head_scale = next();
  if (position < weights.size())
    throw std::runtime_error("A2FastModel: weight stream has " + std::to_string(weights.size() - position) +
                             " trailing bytes");
}

template <int C> void A2FastModel<C>::SetMaximumBufferSize(int max_buffer_size_)
{
  const int n = std::max(0, max_buffer_size_);
  for (A2Layer& layer : layers)
    layer.history.Resize(n, layer.lookback);
  head_history.Resize(n, kA2HeadKernelSize - 1);
  max_buffer_size = n;
  stream.setZero(C, n);
  head_sums.setZero(C, n);
  if constexpr (C == 8)
    conv_sums.setZero(C, n);
  condition.setZero(n);
  output.setZero(n);
}

// ---- Processing -------------------------------------------------------------------------------

template <int C> void A2FastModel<C>::Process(double** input, double** output_channels, int num_frames)
{
  if (num_frames <= 0)
    return;
  if (num_frames > max_buffer_size)
    SetMaximumBufferSize(num_frames); // outside steady state: the engine never exceeds its block
  const int n = num_frames;
  const double* in = input[0];
  for (int t = 0; t < n; ++t) {
    const float x = float(in[t]);
    condition[t] = x;
    stream.col(t) = x * rechannel_weights;
  }
  head_sums.leftCols(n).setZero();
  for (A2Layer& layer : layers)
    ProcessLayer(layer, n);
  ProcessHead(n);
  double* out = output_channels[0];
  for (int t = 0; t < n; ++t)
    out[t] = double(output[t]);
}

template <int C> void A2FastModel<C>::ProcessLayer(A2Layer& layer, int n)
{
  layer.history.Write(stream, n);
  switch (layer.kernel_size) {
  case 6:
    RunLayerKernel<6>(layer, n);
    break;
  case 15:
    RunLayerKernel<15>(layer, n);
    break;
  default:
    assert(false && "the A2 table holds kernel sizes 6 and 15 only");
  }
}

template <int C> template <int K> void A2FastModel<C>::RunLayerKernel(A2Layer& layer, int n)
{
  const Ring& ring = layer.history;
  int start[K];
  for (int j = 0; j < K; ++j)
    start[j] = ring.Start(n, (K - 1 - j) * layer.dilation);

  if constexpr (C == 3) {
    const float* base = ring.frames.data();
    const int ring_stride = int(ring.frames.cols());
    const int row_stride = int(stream.cols());
    int t = 0;
    for (; t + 8 <= n; t += 8)
      layer_lanes_3<K, 8>(layer, base, ring_stride, start, t, stream.data(), head_sums.data(), row_stride,
                          condition.data());
    for (; t < n; ++t)
      layer_lanes_3<K, 1>(layer, base, ring_stride, start, t, stream.data(), head_sums.data(), row_stride,
                          condition.data());
  } else {
    // One fixed-size 8 x 8 product per tap over the whole block; each tap's frames are one
    // contiguous run of ring columns.
    auto z = conv_sums.leftCols(n);
    z.colwise() = layer.conv_bias;
    for (int j = 0; j < K; ++j) {
      const Eigen::Map<const Frames> x(ring.frames.data() + std::ptrdiff_t(start[j]) * C, C, n);
      z.noalias() += layer.conv_weights[std::size_t(j)].lazyProduct(x);
    }
    for (int t = 0; t < n; ++t) {
      const Frame v = z.col(t) + layer.mixin_weights * condition[t];
      const Frame a = (v.array() >= 0.0f).select(v.array(), kLeakySlope * v.array()).matrix();
      head_sums.col(t) += a;
      Frame r = layer.layer1x1_bias;
      r.noalias() += layer.layer1x1_weights * a;
      stream.col(t) += r;
    }
  }
}

template <int C> void A2FastModel<C>::ProcessHead(int n)
{
  head_history.Write(head_sums, n);
  int start[kA2HeadKernelSize];
  for (int j = 0; j < kA2HeadKernelSize; ++j)
    start[j] = head_history.Start(n, kA2HeadKernelSize - 1 - j);

  if constexpr (C == 3) {
    const float* base = head_history.frames.data();
    const int ring_stride = int(head_history.frames.cols());
    int t = 0;
    for (; t + 8 <= n; t += 8)
      head_lanes_3<8>(head_conv_weights, head_conv_bias, head_scale, base, ring_stride, start, t, output.data());
    for (; t < n; ++t)
      head_lanes_3<1>(head_conv_weights, head_conv_bias, head_scale, base, ring_stride, start, t, output.data());
  } else {
    for (int t = 0; t < n; ++t) {
      Frame acc = head_conv_weights.col(0).cwiseProduct(head_history.frames.col(start[0] + t));
      for (int j = 1; j < kA2HeadKernelSize; ++j)
        acc += head_conv_weights.col(j).cwiseProduct(head_history.frames.col(start[j] + t));
      output[t] = head_scale * (head_conv_bias + acc.sum());
    }
  }
}

// ---- Warm-up ----------------------------------------------------------------------------------

template <int C> void A2FastModel<C>::WarmUp(const double* constant_input, double* settled_output)
{
  if (max_buffer_size == 0)
    SetMaximumBufferSize(4096);
  const double level = constant_input != nullptr ? constant_input[0] : 0.0;
  if (has_warm_up_cache && level == cached_level) { // a NaN level never hits
    for (A2Layer& layer : layers)
      layer.history.Fill(layer.steady_frame);
    head_history.Fill(head_steady_frame);
  } else {
    qor::DSP::WarmUp(&level, &cached_output);
    for (A2Layer& layer : layers)
      layer.steady_frame = layer.history.LastFrame();
    head_steady_frame = head_history.LastFrame();
    cached_level = level;
    has_warm_up_cache = true;
  }
  if (settled_output != nullptr)
    settled_output[0] = cached_output;
}

template class A2FastModel<3>;
template class A2FastModel<8>;

} // namespace qor::wavenet::a2_fast
