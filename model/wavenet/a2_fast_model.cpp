#include "model/wavenet/a2_fast_model.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace qor::wavenet::a2_fast {

namespace {

namespace ei = Eigen::internal;
using Packet = ei::packet_traits<float>::type;

// Rings never grow past this many frames; a larger maximum block is a caller's mistake.
constexpr std::int64_t kMaxRingFrames = std::int64_t{1} << 28;

constexpr float kLeakySlope = 0.01f;

int round_up_to_lanes(int n, int lanes) { return (n + lanes - 1) / lanes * lanes; }

// One layer on the kLanes frames starting at frame t, one vector lane per frame. Every frame runs
// the same chain of operations whatever its lane, so the result does not depend on where the
// block boundaries fall.
//
//   z[o]  = bias[o] + sum over taps j (oldest first), inputs i of w_j(o, i) * x(t - (K-1-j)*d)[i]
//   z[o] += mixin[o] * condition[t]
//   a[o]  = z[o] >= 0 ? z[o] : 0.01 * z[o]
//   head[o]   += a[o]
//   stream[o] += bias1x1[o] + sum over i of w1x1(o, i) * a[i]
//
// Each of the C input rows of a tap is one contiguous load: the ring is stored channel by channel
// and its mirror makes a run of frames contiguous across the wrap.
template <int C, int K, class Layer>
EIGEN_ALWAYS_INLINE void layer_lanes(const Layer& layer, const float* ring, int ring_stride, const int (&start)[K],
                                     int t, float* stream, float* head, int row_stride, const float* condition)
{
  Packet z[C];
  for (int o = 0; o < C; ++o)
    z[o] = ei::pset1<Packet>(layer.conv_bias[o]);
  for (int j = 0; j < K; ++j) {
    const float* w = layer.conv_weights[std::size_t(j)].data(); // (o, i) at i * C + o
    const float* x_tap = ring + start[j] + t;
    for (int i = 0; i < C; ++i) {
      const Packet x = ei::ploadu<Packet>(x_tap + i * ring_stride);
      for (int o = 0; o < C; ++o)
        z[o] = ei::pmadd(ei::pset1<Packet>(w[i * C + o]), x, z[o]);
    }
  }
  const Packet cond = ei::ploadu<Packet>(condition + t);
  const Packet zero = ei::pzero(cond);
  const Packet slope = ei::pset1<Packet>(kLeakySlope);
  for (int o = 0; o < C; ++o) {
    const Packet v = ei::pmadd(ei::pset1<Packet>(layer.mixin_weights[o]), cond, z[o]);
    z[o] = ei::pselect(ei::pcmp_le(zero, v), v, ei::pmul(slope, v)); // a NaN takes the second branch
    float* h = head + o * row_stride + t;
    ei::pstoreu(h, ei::padd(ei::ploadu<Packet>(h), z[o]));
  }
  const float* w1 = layer.layer1x1_weights.data();
  for (int o = 0; o < C; ++o) {
    Packet r = ei::pset1<Packet>(layer.layer1x1_bias[o]);
    for (int i = 0; i < C; ++i)
      r = ei::pmadd(ei::pset1<Packet>(w1[i * C + o]), z[i], r);
    float* s = stream + o * row_stride + t;
    ei::pstoreu(s, ei::padd(ei::ploadu<Packet>(s), r));
  }
}

// The head on kLanes frames: out = scale * (bias + sum over taps j (oldest first), channels c).
template <int C, class Weights>
EIGEN_ALWAYS_INLINE void head_lanes(const Weights& weights, float bias, float scale, const float* ring, int ring_stride,
                                    const int (&start)[kA2HeadKernelSize], int t, float* out)
{
  Packet acc = ei::pset1<Packet>(bias);
  for (int j = 0; j < kA2HeadKernelSize; ++j)
    for (int c = 0; c < C; ++c)
      acc = ei::pmadd(ei::pset1<Packet>(weights(c, j)), ei::ploadu<Packet>(ring + c * ring_stride + start[j] + t), acc);
  ei::pstoreu(out + t, ei::pmul(ei::pset1<Packet>(scale), acc));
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
  // kLanes spare columns: the last vector of a block may read past the mirror into lanes whose
  // results are never stored.
  frames.setZero(C, capacity + mirror + kLanes);
  write_position = lookback & mask;
}

template <int C> void A2FastModel<C>::Ring::Write(const Frames& block, int n)
{
  assert(n <= mirror);
  // Only the frames that land in the first `mirror` columns need a second copy past the end; the
  // rest of the mirror still matches what it mirrors.
  const int wp = write_position;
  const int first = std::min(n, capacity - wp);
  const int mirrored = wp < mirror ? std::min(first, mirror - wp) : 0;
  const int rest = n - first;
  const std::ptrdiff_t stride = frames.cols(), block_stride = block.cols();
  for (int c = 0; c < C; ++c) {
    const float* src = block.data() + c * block_stride;
    float* row = frames.data() + c * stride;
    std::memcpy(row + wp, src, sizeof(float) * std::size_t(first));
    if (mirrored > 0)
      std::memcpy(row + capacity + wp, src, sizeof(float) * std::size_t(mirrored));
    if (rest > 0) {
      std::memcpy(row, src + first, sizeof(float) * std::size_t(rest));
      std::memcpy(row + capacity, src + first, sizeof(float) * std::size_t(rest));
    }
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
  // Scratch is rounded up to whole vectors; the lanes past a block's end carry finite filler.
  const int padded = round_up_to_lanes(n, kLanes);
  stream.setZero(C, padded);
  head_sums.setZero(C, padded);
  condition.setZero(padded);
  output.setZero(padded);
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
  const int padded = round_up_to_lanes(n, kLanes);
  for (int t = n; t < padded; ++t) {
    condition[t] = 0.0f;
    stream.col(t).setZero();
  }
  head_sums.leftCols(padded).setZero();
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
  const float* base = ring.frames.data();
  const int ring_stride = int(ring.frames.cols());
  const int row_stride = int(stream.cols());
  for (int t = 0; t < n; t += kLanes)
    layer_lanes<C, K>(layer, base, ring_stride, start, t, stream.data(), head_sums.data(), row_stride,
                      condition.data());
}

template <int C> void A2FastModel<C>::ProcessHead(int n)
{
  head_history.Write(head_sums, n);
  int start[kA2HeadKernelSize];
  for (int j = 0; j < kA2HeadKernelSize; ++j)
    start[j] = head_history.Start(n, kA2HeadKernelSize - 1 - j);
  const float* base = head_history.frames.data();
  const int ring_stride = int(head_history.frames.cols());
  for (int t = 0; t < n; t += kLanes)
    head_lanes<C>(head_conv_weights, head_conv_bias, head_scale, base, ring_stride, start, t, output.data());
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
