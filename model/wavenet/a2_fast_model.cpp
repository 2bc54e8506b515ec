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

// The kernels' loops over outputs and vectors of frames must unroll so that their accumulators
// stay in registers; their loops over input rows must not: unrolled, the rows' addresses and the
// compiler's scheduling of them spill accumulators.
#if defined(__clang__)
#define KESTRANE_UNROLL _Pragma("unroll")
#elif defined(__GNUC__)
#define KESTRANE_UNROLL _Pragma("GCC unroll 8")
#else
#define KESTRANE_UNROLL
#endif
#if defined(__clang__)
#define KESTRANE_NO_UNROLL _Pragma("nounroll")
#elif defined(__GNUC__)
#define KESTRANE_NO_UNROLL _Pragma("GCC unroll 1")
#else
#define KESTRANE_NO_UNROLL
#endif

int round_up_to_lanes(int n, int lanes) { return (n + lanes - 1) / lanes * lanes; }

// One layer on the P vectors of frames starting at frame t, one vector lane per frame. Every frame
// runs the same chain of operations whatever its lane and whatever P, so the result does not
// depend on where the block boundaries fall.
//
//   z[o]  = bias[o] + sum over taps j (oldest first), inputs i of w_j(o, i) * x(t - (K-1-j)*d)[i]
//   z[o] += mixin[o] * condition[t]
//   a[o]  = z[o] >= 0 ? z[o] : 0.01 * z[o]
//   head[o]  += a[o]
//   next[o]   = x(t)[o] + bias1x1[o] + sum over i of w1x1(o, i) * a[i]   (not for the last layer)
//
// Each of the C input rows of a tap is one contiguous load: the ring is stored channel by channel
// and its mirror makes a run of frames contiguous across the wrap. The residual output goes
// straight into the next layer's ring (`next`, at its write position), so no layer copies its
// input in.
//
// Outputs are taken kOut at a time (8 channels in two halves of 4) with P = 3 vectors of frames:
// each broadcast weight serves P vectors and each loaded input row kOut outputs, and the 3 * kOut
// accumulators are independent chains, enough to keep both multiply-add pipes busy through their
// latency, while they, the P input rows and a weight still fit the 16 vector registers.
template <int C, int K, int P, bool kLast, class Layer>
EIGEN_ALWAYS_INLINE void layer_lanes(const Layer& layer, const float* ring, std::ptrdiff_t ring_stride,
                                     const int (&start)[K], int t, float* next, std::ptrdiff_t next_stride, float* head,
                                     std::ptrdiff_t head_stride, const float* condition)
{
  constexpr int kOut = C == 8 ? 4 : C;
  constexpr int L = Eigen::internal::packet_traits<float>::size;
  // The activations, P vectors per channel. Kept in memory: held in registers, the first half's
  // would crowd out the second half's accumulators.
  alignas(EIGEN_MAX_ALIGN_BYTES) float a[C][P * L];
  const float* conv = layer.conv_weights.front().data(); // tap j at j * C * C, (o, i) at i * C + o
  for (int block = 0; block < C; block += kOut) {
    Packet z[kOut][P];
    KESTRANE_UNROLL
    for (int o = 0; o < kOut; ++o)
      for (int p = 0; p < P; ++p)
        z[o][p] = ei::pset1<Packet>(layer.conv_bias[block + o]);
    // One (tap, input row) pair per pass, walking the weights and the ring rows by pointer: fully
    // unrolled, the C row offsets would need more integer registers than there are.
    const float* w = conv + block;
    for (int j = 0; j < K; ++j) {
      const float* x_row = ring + start[j] + t;
      KESTRANE_NO_UNROLL
      for (int i = 0; i < C; ++i, w += C, x_row += ring_stride) {
        Packet x[P];
        KESTRANE_UNROLL
        for (int p = 0; p < P; ++p)
          x[p] = ei::ploadu<Packet>(x_row + p * L);
        KESTRANE_UNROLL
        for (int o = 0; o < kOut; ++o) {
          const Packet wio = ei::pset1<Packet>(w[o]);
          KESTRANE_UNROLL
          for (int p = 0; p < P; ++p)
            z[o][p] = ei::pmadd(wio, x[p], z[o][p]);
        }
      }
    }
    // Loaded only now: live through the convolution, these would push accumulators out of the
    // registers.
    const Packet zero = ei::pset1<Packet>(0.0f);
    const Packet slope = ei::pset1<Packet>(kLeakySlope);
    KESTRANE_UNROLL
    for (int o = 0; o < kOut; ++o) {
      const Packet m = ei::pset1<Packet>(layer.mixin_weights[block + o]);
      float* h = head + (block + o) * head_stride + t;
      for (int p = 0; p < P; ++p) {
        const Packet v = ei::pmadd(m, ei::ploadu<Packet>(condition + t + p * L), z[o][p]);
        const Packet activated = ei::pselect(ei::pcmp_le(zero, v), v, ei::pmul(slope, v)); // NaN: second branch
        ei::pstore(a[block + o] + p * L, activated);
        ei::pstoreu(h + p * L, ei::padd(ei::ploadu<Packet>(h + p * L), activated));
      }
    }
  }
  if constexpr (!kLast) {                            // the last layer's residual output feeds nothing
    const float* w1 = layer.layer1x1_weights.data(); // (o, i) at i * C + o
    const float* current = ring + start[K - 1] + t;  // tap K - 1 is the frame itself
    for (int block = 0; block < C; block += kOut) {
      Packet r[kOut][P];
      KESTRANE_UNROLL
      for (int o = 0; o < kOut; ++o)
        for (int p = 0; p < P; ++p)
          r[o][p] = ei::pset1<Packet>(layer.layer1x1_bias[block + o]);
      KESTRANE_NO_UNROLL
      for (int i = 0; i < C; ++i) {
        Packet x[P];
        KESTRANE_UNROLL
        for (int p = 0; p < P; ++p)
          x[p] = ei::pload<Packet>(a[i] + p * L);
        KESTRANE_UNROLL
        for (int o = 0; o < kOut; ++o) {
          const Packet wio = ei::pset1<Packet>(w1[i * C + block + o]);
          KESTRANE_UNROLL
          for (int p = 0; p < P; ++p)
            r[o][p] = ei::pmadd(wio, x[p], r[o][p]);
        }
      }
      KESTRANE_UNROLL
      for (int o = 0; o < kOut; ++o)
        for (int p = 0; p < P; ++p)
          ei::pstoreu(next + (block + o) * next_stride + t + p * L,
                      ei::padd(ei::ploadu<Packet>(current + (block + o) * ring_stride + p * L), r[o][p]));
    }
  }
}

// The head on P vectors of frames: out = scale * (bias + sum over taps j (oldest first), channels
// c). Each vector is one chain of 16 C multiply-adds; P of them side by side keep the pipes busy.
template <int C, int P, class Weights>
EIGEN_ALWAYS_INLINE void head_lanes(const Weights& weights, float bias, float scale, const float* ring, int ring_stride,
                                    const int (&start)[kA2HeadKernelSize], int t, float* out)
{
  constexpr int L = Eigen::internal::packet_traits<float>::size;
  Packet acc[P];
  for (int p = 0; p < P; ++p)
    acc[p] = ei::pset1<Packet>(bias);
  for (int j = 0; j < kA2HeadKernelSize; ++j)
    for (int c = 0; c < C; ++c) {
      const Packet w = ei::pset1<Packet>(weights(c, j));
      const float* h = ring + c * ring_stride + start[j] + t;
      KESTRANE_UNROLL
      for (int p = 0; p < P; ++p)
        acc[p] = ei::pmadd(w, ei::ploadu<Packet>(h + p * L), acc[p]);
    }
  for (int p = 0; p < P; ++p)
    ei::pstoreu(out + t + p * L, ei::pmul(ei::pset1<Packet>(scale), acc[p]));
}

} // namespace

// ---- Ring -------------------------------------------------------------------------------------

template <int C> void A2FastModel<C>::Ring::Resize(int max_frames, int lookback_)
{
  // kStep frames of slack: the last step of a block writes up to kLanes - 1 frames past the
  // block's end, into slots that must hold nothing a tap still reads.
  const std::int64_t needed = std::int64_t(std::max(0, max_frames)) + lookback_ + kStep;
  if (needed > kMaxRingFrames)
    throw std::length_error("A2FastModel: maximum block of " + std::to_string(max_frames) + " frames is too large");
  std::int64_t length = 1;
  while (length < needed)
    length <<= 1;
  capacity = int(length);
  mask = capacity - 1;
  mirror = std::max(0, max_frames);
  lookback = lookback_;
  // kStep spare columns: the last step of a block may read past the mirror into lanes whose
  // results are never used.
  frames.setZero(C, capacity + mirror + kStep);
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

template <int C> void A2FastModel<C>::Ring::Commit(int n)
{
  assert(n <= mirror);
  // The block was written as one run from the write position, so its frames past `capacity` sit
  // in the mirror: copy them to the ring's start. Frames that landed in the first `mirror`
  // columns get their second copy past the end. Nothing else of the mirror changed.
  const int wp = write_position;
  const int end = wp + n;
  const int wrapped = std::max(0, end - capacity);
  const int mirrored = wp < mirror ? std::min(end, mirror) - wp : 0;
  const std::ptrdiff_t stride = frames.cols();
  for (int c = 0; c < C; ++c) {
    float* row = frames.data() + c * stride;
    if (wrapped > 0)
      std::memcpy(row, row + capacity, sizeof(float) * std::size_t(wrapped));
    if (mirrored > 0)
      std::memcpy(row + capacity + wp, row + wp, sizeof(float) * std::size_t(mirrored));
  }
  write_position = end & mask;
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
  const int padded = round_up_to_lanes(n, kStep);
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
  // The rechannelled input goes straight into layer 0's ring.
  Ring& first = layers[0].history;
  const std::ptrdiff_t stride = first.frames.cols();
  float* ring0 = first.frames.data() + first.write_position;
  for (int t = 0; t < n; ++t) {
    const float x = float(in[t]);
    condition[t] = x;
    for (int c = 0; c < C; ++c)
      ring0[c * stride + t] = x * rechannel_weights[c];
  }
  const int padded = round_up_to_lanes(n, kStep);
  for (int t = n; t < padded; ++t)
    condition[t] = 0.0f;
  head_sums.leftCols(padded).setZero();
  for (int l = 0; l < kA2LayerCount; ++l)
    ProcessLayer(l, n);
  ProcessHead(n);
  double* out = output_channels[0];
  for (int t = 0; t < n; ++t)
    out[t] = double(output[t]);
}

template <int C> void A2FastModel<C>::ProcessLayer(int index, int n)
{
  A2Layer& layer = layers[std::size_t(index)];
  layer.history.Commit(n);
  Ring* next = index + 1 < kA2LayerCount ? &layers[std::size_t(index) + 1].history : nullptr;
  if (next == nullptr) {
    assert(layer.kernel_size == 6);
    RunLayerKernel<6, true>(layer, nullptr, n);
    return;
  }
  switch (layer.kernel_size) {
  case 6:
    RunLayerKernel<6, false>(layer, next, n);
    break;
  case 15:
    RunLayerKernel<15, false>(layer, next, n);
    break;
  default:
    assert(false && "the A2 table holds kernel sizes 6 and 15 only");
  }
}

template <int C> template <int K, bool kLast> void A2FastModel<C>::RunLayerKernel(A2Layer& layer, Ring* next, int n)
{
  const Ring& ring = layer.history;
  int start[K];
  for (int j = 0; j < K; ++j)
    start[j] = ring.Start(n, (K - 1 - j) * layer.dilation);
  const float* base = ring.frames.data();
  const int ring_stride = int(ring.frames.cols());
  float* next_base = next != nullptr ? next->frames.data() + next->write_position : nullptr;
  const int next_stride = next != nullptr ? int(next->frames.cols()) : 0;
  const int head_stride = int(head_sums.cols());
  int t = 0;
  for (; t + kStep <= n; t += kStep)
    layer_lanes<C, K, 3, kLast>(layer, base, ring_stride, start, t, next_base, next_stride, head_sums.data(),
                                head_stride, condition.data());
  // The rest of the block in one step of just enough vectors; lanes past the block's end compute
  // values nobody reads.
  const int rest = n - t;
  if (rest > 2 * kLanes)
    layer_lanes<C, K, 3, kLast>(layer, base, ring_stride, start, t, next_base, next_stride, head_sums.data(),
                                head_stride, condition.data());
  else if (rest > kLanes)
    layer_lanes<C, K, 2, kLast>(layer, base, ring_stride, start, t, next_base, next_stride, head_sums.data(),
                                head_stride, condition.data());
  else if (rest > 0)
    layer_lanes<C, K, 1, kLast>(layer, base, ring_stride, start, t, next_base, next_stride, head_sums.data(),
                                head_stride, condition.data());
}

template <int C> void A2FastModel<C>::ProcessHead(int n)
{
  head_history.Write(head_sums, n);
  int start[kA2HeadKernelSize];
  for (int j = 0; j < kA2HeadKernelSize; ++j)
    start[j] = head_history.Start(n, kA2HeadKernelSize - 1 - j);
  const float* base = head_history.frames.data();
  const int ring_stride = int(head_history.frames.cols());
  // As in the layers: whole steps, then one step of just enough vectors.
  float* out = output.data();
  int t = 0;
  for (; t + kStep <= n; t += kStep)
    head_lanes<C, 3>(head_conv_weights, head_conv_bias, head_scale, base, ring_stride, start, t, out);
  const int rest = n - t;
  if (rest > 2 * kLanes)
    head_lanes<C, 3>(head_conv_weights, head_conv_bias, head_scale, base, ring_stride, start, t, out);
  else if (rest > kLanes)
    head_lanes<C, 2>(head_conv_weights, head_conv_bias, head_scale, base, ring_stride, start, t, out);
  else if (rest > 0)
    head_lanes<C, 1>(head_conv_weights, head_conv_bias, head_scale, base, ring_stride, start, t, out);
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
