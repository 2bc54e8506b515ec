// The partitioned FFT convolution of qor::Linear; the records and the scheme are described in
// model/linear/fft_convolver.h.
#include "model/linear/fft_convolver.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#endif
#include <stdexcept>

#include "model/linear/linear.h"

namespace qor {

namespace {

long long positive_mod(long long value, long long modulus)
{
  const long long r = value % modulus;
  return r < 0 ? r + modulus : r;
}

long long ceil_div(long long a, long long b) { return (a + b - 1) / b; }

// to[i] += from[i] for i = 0 ... n - 1.
void add_into(float* to, const float* from, int n)
{
  for (int i = 0; i < n; ++i)
    to[i] += from[i];
}

// acc[b] += x[b] H[b] for b = b0 ... b1 - 1. Every bin is rounded the same way whichever path
// takes it (one fused multiply-add for each part, then the add), so how the products are cut
// into slices never changes the sums.
void multiply_accumulate(std::complex<float>* acc_bins, const std::complex<float>* x_bins,
                         const std::complex<float>* h_bins, int b0, int b1)
{
  float* acc = reinterpret_cast<float*>(acc_bins);
  const float* x = reinterpret_cast<const float*>(x_bins);
  const float* H = reinterpret_cast<const float*>(h_bins);
  int b = b0;
#if defined(__AVX2__) && defined(__FMA__)
  for (; b + 4 <= b1; b += 4) {
    const __m256 xv = _mm256_loadu_ps(x + 2 * b);
    const __m256 hv = _mm256_loadu_ps(H + 2 * b);
    // [xi hi, xi hr] per bin, then [xr hr - xi hi, xr hi + xi hr] in one rounding each.
    const __m256 cross = _mm256_mul_ps(_mm256_movehdup_ps(xv), _mm256_permute_ps(hv, 0xB1));
    const __m256 product = _mm256_fmaddsub_ps(_mm256_moveldup_ps(xv), hv, cross);
    _mm256_storeu_ps(acc + 2 * b, _mm256_add_ps(_mm256_loadu_ps(acc + 2 * b), product));
  }
  for (; b < b1; ++b) {
    const float xr = x[2 * b], xi = x[2 * b + 1], hr = H[2 * b], hi = H[2 * b + 1];
    const float re = std::fma(xr, hr, -(xi * hi));
    const float im = std::fma(xr, hi, xi * hr);
    acc[2 * b] += re;
    acc[2 * b + 1] += im;
  }
#else
  // Without fused multiply-adds the compiler cannot contract, so vector and scalar code agree.
  for (; b < b1; ++b) {
    const float xr = x[2 * b], xi = x[2 * b + 1], hr = H[2 * b], hi = H[2 * b + 1];
    acc[2 * b] += xr * hr - xi * hi;
    acc[2 * b + 1] += xr * hi + xi * hr;
  }
#endif
}

} // namespace

void Linear::BuildFftConvolver()
{
  const int R = receptive_field;
  const auto* row = linear::find_linear_dispatch_entry(R);
  if (row == nullptr)
    throw std::runtime_error("No Linear FFT dispatch entry for receptive field");

  // Built aside and swapped in whole, so that a failed build never leaves a half-made convolver.
  auto conv = std::make_unique<linear::FftConvolver>();
  conv->first_partition = std::min(row->first_partition, R);
  conv->frame_count = 0;
  const int head = conv->first_partition;

  std::vector<std::vector<float>> heads(impulse_responses.size());
  for (size_t n = 0; n < impulse_responses.size(); ++n)
    heads[n].assign(impulse_responses[n].rend() - head, impulse_responses[n].rend());

  const int M = row->max_partition;
  long long d = head;
  int h = head;
  int largest_block = 0;
  while (d < R) {
    long long P = ceil_div(R - d, h);
    if (conv->stage_list.empty())
      P = std::min<long long>(P, 3);
    else if (h != M)
      P = std::min<long long>(P, 2);

    linear::FftStage& stage = conv->stage_list.emplace_back();
    stage.fft.SetFlag(Eigen::FFT<float>::HalfSpectrum);
    stage.start = static_cast<int>(d);
    stage.block_size = h;
    stage.fft_size = 2 * h;
    stage.bins = h + 1;
    stage.partitions = static_cast<int>(P);
    stage.is_first = conv->stage_list.size() == 1;
    largest_block = std::max(largest_block, h);

    stage.impulse_spectra.resize(impulse_responses.size());
    stage.warm_up_steps.resize(impulse_responses.size());
    std::vector<float> padded(static_cast<size_t>(2 * h));
    std::vector<double> partition_sum(static_cast<size_t>(h));
    for (size_t n = 0; n < impulse_responses.size(); ++n) {
      const auto& ir = impulse_responses[n];
      std::fill(partition_sum.begin(), partition_sum.end(), 0.0);
      stage.impulse_spectra[n].assign(static_cast<size_t>(P), linear::Spectrum(static_cast<size_t>(h + 1)));
      for (long long p = 0; p < P; ++p) {
        // Partition p covers samples d + p h ... d + p h + h - 1, zeros past the end of the response.
        const long long from = d + p * h;
        const long long to = std::min<long long>(from + h, R);
        std::fill(padded.begin(), padded.end(), 0.0f);
        for (long long t = from; t < to; ++t) {
          padded[static_cast<size_t>(t - from)] = ir[static_cast<size_t>(t)];
          partition_sum[static_cast<size_t>(t - from)] += ir[static_cast<size_t>(t)];
        }
        stage.fft.fwd(stage.impulse_spectra[n][static_cast<size_t>(p)].data(), padded.data(), 2 * h);
      }
      // The stage's output for one block of h ones: a box filter of width h over the summed
      // partitions, from prefix sums Q.
      std::vector<double> Q(static_cast<size_t>(h + 1), 0.0);
      for (int m = 0; m < h; ++m)
        Q[static_cast<size_t>(m + 1)] = Q[static_cast<size_t>(m)] + partition_sum[static_cast<size_t>(m)];
      auto& steps = stage.warm_up_steps[n];
      steps.resize(static_cast<size_t>(2 * h - 1));
      for (int t = 0; t < 2 * h - 1; ++t)
        steps[static_cast<size_t>(t)] =
            Q[static_cast<size_t>(std::min(h, t + 1))] - Q[static_cast<size_t>(std::max(0, t + 1 - h))];
    }

    d += P * h;
    if (h < M)
      h = std::min(2 * h, M);
  }

  const int routed = RoutedChannels();
  for (auto& stage : conv->stage_list) {
    const size_t bins = static_cast<size_t>(stage.bins);
    stage.stage_channels.resize(static_cast<size_t>(routed));
    for (auto& ch : stage.stage_channels) {
      ch.block.assign(static_cast<size_t>(stage.fft_size), 0.0f);
      ch.input_spectra.assign(static_cast<size_t>(stage.partitions), linear::Spectrum(bins));
      ch.accumulator.assign(bins, {});
      ch.output_block.assign(static_cast<size_t>(stage.fft_size), 0.0f);
      // Later stages start half a block in, so their transforms fall on other frames than the
      // first stage's.
      ch.fill = stage.is_first ? 0 : stage.block_size / 2;
    }
  }

  conv->ring_size = 4 * std::max(head, largest_block);
  conv->output_rings.assign(static_cast<size_t>(routed), std::vector<float>(static_cast<size_t>(conv->ring_size)));

  // Both directions once, so that the transform tables exist before the first Process.
  for (auto& stage : conv->stage_list) {
    auto& ch = stage.stage_channels[0];
    stage.fft.fwd(ch.accumulator.data(), ch.block.data(), stage.fft_size);
    stage.fft.inv(ch.output_block.data(), ch.accumulator.data(), stage.fft_size);
    std::fill(ch.accumulator.begin(), ch.accumulator.end(), std::complex<float>{});
    std::fill(ch.output_block.begin(), ch.output_block.end(), 0.0f);
  }

  reversed_head_impulse_responses = std::move(heads);
  fft_convolver = std::move(conv);
}

void Linear::StartStageBlock(int stage_index, int k, long long block_start)
{
  auto& stage = fft_convolver->stage_list[static_cast<size_t>(stage_index)];
  auto& ch = stage.stage_channels[static_cast<size_t>(k)];
  ch.newest_spectrum = ch.next_spectrum;
  stage.fft.fwd(ch.input_spectra[static_cast<size_t>(ch.newest_spectrum)].data(), ch.block.data(), stage.fft_size);
  std::fill(ch.accumulator.begin(), ch.accumulator.end(), std::complex<float>{});
  ch.products_done = 0;
  ch.calls_left = stage.is_first ? 1 : stage.block_size;
  ch.block_start = block_start;
  ch.pending = true;
  ch.next_spectrum = (ch.next_spectrum + 1) % stage.partitions;
  std::fill_n(ch.block.begin(), stage.block_size, 0.0f);
  if (stage.is_first)
    AccumulateStage(stage_index, k);
}

void Linear::AccumulateStage(int stage_index, int k, int calls)
{
  auto& stage = fft_convolver->stage_list[static_cast<size_t>(stage_index)];
  auto& ch = stage.stage_channels[static_cast<size_t>(k)];
  if (!ch.pending)
    return;
  // Products are indexed c = partition x bins + bin; every count fits in int (at most 2^28
  // samples of response), so the index arithmetic runs in 32 bits. The calls share what is left
  // evenly: after these, (calls_left - calls) / calls_left of it remains, none after the last.
  const int bins = stage.bins;
  const int total = bins * stage.partitions;
  const int done = static_cast<int>(ch.products_done);
  const int left = std::max(1, ch.calls_left);
  const int made = std::min(calls, left);
  // One call (every frame of one-frame blocks) takes the 32-bit way: its share rounded up.
  const int target = made == 1 ? std::min(done + (total - done + left - 1) / left, total)
                               : total - static_cast<int>(static_cast<long long>(total - done) * (left - made) / left);
  const auto& spectra = stage.impulse_spectra[static_cast<size_t>(ResponseOf(k))];
  int g = done / bins; // partition, and how many blocks back its input is
  int b0 = done - g * bins;
  int spectrum = ch.newest_spectrum - g;
  if (spectrum < 0)
    spectrum += stage.partitions;
  for (int c = done; c < target;) {
    const int b1 = std::min(bins, b0 + (target - c));
    multiply_accumulate(ch.accumulator.data(), ch.input_spectra[static_cast<size_t>(spectrum)].data(),
                        spectra[static_cast<size_t>(g)].data(), b0, b1);
    c += b1 - b0;
    b0 = 0;
    ++g;
    if (--spectrum < 0)
      spectrum += stage.partitions;
  }
  ch.products_done = target;
  ch.calls_left -= made;
  if (ch.products_done != total)
    return;

  stage.fft.inv(ch.output_block.data(), ch.accumulator.data(), stage.fft_size);
  auto& ring = fft_convolver->output_rings[static_cast<size_t>(k)];
  const long long ring_size = fft_convolver->ring_size;
  // The 2h - 1 samples wrap around the ring at most once: two straight runs of adds.
  const int at = static_cast<int>(positive_mod(ch.block_start + stage.start, ring_size));
  const int count = stage.fft_size - 1;
  const int before_wrap = std::min(count, static_cast<int>(ring_size) - at);
  add_into(ring.data() + at, ch.output_block.data(), before_wrap);
  add_into(ring.data(), ch.output_block.data() + before_wrap, count - before_wrap);
  ch.pending = false;
}

void Linear::ProcessFft(double** input, double** output, int num_frames)
{
  UpdateInputBuffers(input, num_frames);
  for (int j = 0; j < out_channels; ++j)
    std::fill_n(output[j], num_frames, static_cast<double>(biases[static_cast<size_t>(j)]));
  // Channels share nothing but the output they add to, and they add in channel order for every
  // frame either way.
  for (int k = 0; k < RoutedChannels(); ++k)
    ProcessFftChannel(k, output[OutputOf(k)], num_frames);
  fft_convolver->frame_count += num_frames;
  input_buffer_offset += num_frames;
}

void Linear::ProcessFftChannel(int k, double* y, int num_frames)
{
  auto& conv = *fft_convolver;
  const int head = conv.first_partition;
  const int stages = static_cast<int>(conv.stage_list.size());
  const float* x = input_buffers[static_cast<size_t>(InputOf(k))].data() + input_buffer_offset;
  const float* h = reversed_head_impulse_responses[static_cast<size_t>(ResponseOf(k))].data();
  float* ring = conv.output_rings[static_cast<size_t>(k)].data();
  const int ring_size = conv.ring_size;
  // The frames go in runs that end where a stage block fills (its transform follows the run's
  // last frame) or before the frame whose call finishes a stage's products (that call opens the
  // next run, ahead of the frame's output). Within a run no stage event falls, so its frames are
  // collected, convolved and gathered in bulk, and the run's product calls are made together at
  // its start: the results reach the rings in the same order as one frame at a time.
  for (int i = 0; i < num_frames;) {
    int run = num_frames - i;
    for (const auto& stage : conv.stage_list) {
      const auto& ch = stage.stage_channels[static_cast<size_t>(k)];
      run = std::min(run, stage.block_size - ch.fill);
      if (ch.pending && ch.calls_left > 1)
        run = std::min(run, ch.calls_left - 1);
    }
    for (int s = 0; s < stages; ++s)
      AccumulateStage(s, k, run);

    int slot = static_cast<int>((conv.frame_count + i) % ring_size);
    for (int t = i; t < i + run; ++t) {
      const float e = ring[slot];
      ring[slot] = 0.0f;
      if (++slot == ring_size)
        slot = 0;
      const float s_head =
          Eigen::Map<const Eigen::VectorXf>(h, head).dot(Eigen::Map<const Eigen::VectorXf>(x + t - head + 1, head));
      y[t] += s_head + e;
    }

    for (int s = 0; s < stages; ++s) {
      auto& stage = conv.stage_list[static_cast<size_t>(s)];
      auto& ch = stage.stage_channels[static_cast<size_t>(k)];
      if (run == 1) // one-frame blocks: no library call per stage and frame
        ch.block[static_cast<size_t>(ch.fill)] = x[i];
      else
        std::copy_n(x + i, run, ch.block.begin() + ch.fill);
      ch.fill += run;
      if (ch.fill == stage.block_size) {
        StartStageBlock(s, k, conv.frame_count + i + run - stage.block_size);
        ch.fill = 0;
      }
    }
    i += run;
  }
}

void Linear::PrefillFftConvolver()
{
  auto& conv = *fft_convolver;
  conv.frame_count = 0;
  for (auto& ring : conv.output_rings)
    std::fill(ring.begin(), ring.end(), 0.0f);
  const long long ring_size = conv.ring_size;
  for (auto& stage : conv.stage_list) {
    const int h = stage.block_size;
    for (int k = 0; k < RoutedChannels(); ++k) {
      auto& ch = stage.stage_channels[static_cast<size_t>(k)];
      const float x = input_buffers[static_cast<size_t>(InputOf(k))][0];
      std::fill(ch.block.begin(), ch.block.end(), 0.0f);
      std::fill(ch.accumulator.begin(), ch.accumulator.end(), std::complex<float>{});
      std::fill(ch.output_block.begin(), ch.output_block.end(), 0.0f);
      ch.fill = stage.is_first ? 0 : h / 2;
      ch.next_spectrum = ch.newest_spectrum = 0;
      ch.products_done = 0;
      ch.calls_left = 0;
      ch.block_start = 0;
      ch.pending = false;
      if (x == 0.0f) {
        for (auto& spectrum : ch.input_spectra)
          std::fill(spectrum.begin(), spectrum.end(), std::complex<float>{});
        continue;
      }
      // Every past block was the constant.
      std::fill_n(ch.block.begin(), h, x);
      stage.fft.fwd(ch.input_spectra[0].data(), ch.block.data(), stage.fft_size);
      for (size_t p = 1; p < ch.input_spectra.size(); ++p)
        ch.input_spectra[p] = ch.input_spectra[0];
      // The outputs that past blocks have still to deliver, newest block first: the most recent
      // complete block started fill + h frames ago.
      const auto& steps = stage.warm_up_steps[static_cast<size_t>(ResponseOf(k))];
      auto& ring = conv.output_rings[static_cast<size_t>(k)];
      for (long long r = static_cast<long long>(stage.start) - h - ch.fill; r + (2 * h - 1) > 0; r -= h)
        for (long long t = std::max(0LL, -r); t <= 2 * h - 2; ++t)
          ring[static_cast<size_t>(positive_mod(r + t, ring_size))] +=
              static_cast<float>(static_cast<double>(x) * steps[static_cast<size_t>(t)]);
    }
  }
}

} // namespace qor
