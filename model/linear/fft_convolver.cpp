// The partitioned FFT convolution of qor::Linear; the records and the scheme are described in
// model/linear/fft_convolver.h.
#include "model/linear/fft_convolver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "model/linear/convolution_kernels.h"
#include "model/linear/linear.h"

namespace qor {

namespace linear {

namespace {

constexpr int kSmallestBlock = RealFft::kMinSize / 2;
constexpr int kBlockSizes = 9; // 32 ... 8192, the partition lengths a plan may use
// Stages up to this long may work in bursts even when the calls are shorter: one burst then costs
// about a microsecond, a small share of any call's period.
constexpr int kBurstLimit = 1024;
constexpr std::array<int, 4> kHeadLengths = {32, 64, 128, 256};

// Measured on an x86-64-v3 machine (ns per frame of the stage, per partition or per tap):
// a zero-padded forward and an inverse transform of 2h, the products of one partition, a
// direct tap, and what each stage costs beside its transforms and products (collecting its
// ring, adding a block into it, its bookkeeping per block).
constexpr std::array<double, kBlockSizes> kTransformPairCost = {3.3, 2.3, 2.25, 2.3, 2.2, 2.6, 2.6, 3.3, 4.9};
constexpr double kPartitionCost = 0.09;
constexpr double kPartitionCostBeyondCache = 0.18; // once a stage's spectra outgrow the core's cache
constexpr double kStageOverhead = 0.15;
constexpr double kBlockOverhead = 40.0; // ns per block
constexpr double kTapCost = 0.022;
constexpr double kFrameOverhead = 0.2;
constexpr double kCoreCacheBytes = 1 << 20;

double stage_cost(int block_size, long long partitions)
{
  int index = 0;
  while ((kSmallestBlock << index) < block_size)
    ++index;
  // Input ring and partition spectra, real and imaginary parts.
  const double bytes = 4.0 * 2.0 * 2.0 * (block_size + 8) * static_cast<double>(partitions);
  const double partition = bytes > kCoreCacheBytes ? kPartitionCostBeyondCache : kPartitionCost;
  return kTransformPairCost[static_cast<size_t>(index)] + static_cast<double>(partitions) * partition + kStageOverhead +
         kBlockOverhead / block_size;
}

long long ceil_div(long long a, long long b) { return (a + b - 1) / b; }

long long positive_mod(long long value, long long modulus)
{
  const long long r = value % modulus;
  return r < 0 ? r + modulus : r;
}

// ring[(at + i) mod size] += from[i] for i < count, the ring a power of two long.
void add_into_ring(float* ring, int ring_size, long long at, const float* from, int count)
{
  const int slot = static_cast<int>(at & (ring_size - 1));
  const int before_wrap = std::min(count, ring_size - slot);
  float* to = ring + slot;
  for (int i = 0; i < before_wrap; ++i)
    to[i] += from[i];
  for (int i = before_wrap; i < count; ++i)
    ring[i - before_wrap] += from[i];
}

// y[i] += ring[(at + i) mod size] and the slot is cleared, for i < count.
void collect_from_ring(float* ring, int ring_size, long long at, float* y, int count)
{
  int slot = static_cast<int>(at & (ring_size - 1));
  for (int done = 0; done < count;) {
    const int run = std::min(count - done, ring_size - slot);
    float* from = ring + slot;
    float* to = y + done;
    for (int i = 0; i < run; ++i) {
      to[i] += from[i];
      from[i] = 0.0f;
    }
    done += run;
    slot = 0;
  }
}

} // namespace

double direct_convolution_cost(int taps) { return kFrameOverhead + kTapCost * taps; }

double fft_plan_cost(const FftPlan& plan)
{
  double cost = direct_convolution_cost(plan.head);
  for (const auto& stage : plan.stages)
    cost += stage_cost(stage.block_size, stage.partitions);
  return cost;
}

FftPlan plan_fft_partitions(int receptive_field, int max_block)
{
  const long long R = receptive_field;
  if (R <= kSmallestBlock)
    return {receptive_field, {}};
  const int burst_limit = std::max(max_block, kBurstLimit);
  FftPlan best{receptive_field, {}};
  double best_cost = std::numeric_limits<double>::infinity();
  if (R <= kHeadLengths.back())
    best_cost = fft_plan_cost(best); // the whole response as head

  // Every head and every increasing set of block sizes: each stage takes as few partitions as
  // let the next one start (its start must be at least its block, or twice that to spread),
  // and the last covers the rest.
  std::vector<FftStagePlan> stages;
  for (const int head : kHeadLengths) {
    if (head >= R)
      break;
    for (int mask = 1; mask < (1 << kBlockSizes); ++mask) {
      stages.clear();
      long long start = head;
      bool usable = true;
      for (int i = 0; i < kBlockSizes && usable; ++i) {
        if ((mask & (1 << i)) == 0)
          continue;
        const int h = kSmallestBlock << i;
        const bool spread = h > burst_limit;
        if (start < (spread ? 2LL * h : h) || start >= R) {
          usable = false;
          break;
        }
        // The next stage in the set, if any, decides how far this one must reach.
        int next = 0;
        for (int j = i + 1; j < kBlockSizes && next == 0; ++j)
          if ((mask & (1 << j)) != 0)
            next = kSmallestBlock << j;
        long long reach = R;
        if (next != 0)
          reach = std::min(R, next > burst_limit ? 2LL * next : static_cast<long long>(next));
        const long long partitions = std::max(1LL, ceil_div(reach - start, h));
        stages.push_back({static_cast<int>(start), h, static_cast<int>(partitions), spread});
        start += partitions * h;
      }
      if (!usable || start < R)
        continue;
      const FftPlan plan{head, stages};
      const double cost = fft_plan_cost(plan);
      if (cost < best_cost) {
        best_cost = cost;
        best = plan;
      }
    }
  }
  return best;
}

long long stage_ring_size(long long piece, const FftStagePlan& stage)
{
  const long long least = piece + stage.start + 2LL * stage.block_size;
  long long size = 1;
  while (size < least)
    size *= 2;
  return size;
}

} // namespace linear

void Linear::BuildFftConvolver()
{
  const int R = receptive_field;
  const linear::FftPlan plan = linear::plan_fft_partitions(R, std::max(1, max_buffer_size));

  // Built aside and swapped in whole, so that a failed build never leaves a half-made convolver.
  auto conv = std::make_unique<linear::FftConvolver>();
  conv->first_partition = plan.head;
  conv->frame_count = 0;
  conv->path = simd_path;
  const int head = plan.head;

  std::vector<std::vector<float>> heads(impulse_responses.size());
  for (size_t n = 0; n < impulse_responses.size(); ++n)
    heads[n].assign(impulse_responses[n].rend() - head, impulse_responses[n].rend());

  const int routed = RoutedChannels();
  conv->stage_list.reserve(plan.stages.size());
  for (const auto& shape : plan.stages) {
    const int h = shape.block_size;
    const int P = shape.partitions;
    linear::FftStage& stage = conv->stage_list.emplace_back(2 * h, conv->path);
    stage.start = shape.start;
    stage.block_size = h;
    stage.fft_size = 2 * h;
    stage.bins = h + 1;
    stage.partitions = P;
    stage.ring_entries = P + 1;
    stage.spread = shape.spread;
    // Bins 0 ... h, zeros to the end of the last group of eight, and a whole number of cache lines.
    stage.stride = h + 16;
    // A call is processed in pieces of block_output's length.
    stage.ring_size = static_cast<int>(linear::stage_ring_size(static_cast<long long>(block_output.size()), shape));
    const size_t entry = 2 * static_cast<size_t>(stage.stride);

    // The partition spectra carry the inverse transform's 1 / 2h (a power of two, so exact).
    const float scale = 1.0f / static_cast<float>(2 * h);
    std::vector<float> partition(static_cast<size_t>(h));
    std::vector<double> partition_sum(static_cast<size_t>(h));
    stage.impulse_spectra.resize(impulse_responses.size());
    stage.warm_up_steps.resize(impulse_responses.size());
    for (size_t n = 0; n < impulse_responses.size(); ++n) {
      const auto& ir = impulse_responses[n];
      auto& spectra = stage.impulse_spectra[n];
      spectra.assign(static_cast<size_t>(P) * entry, 0.0f);
      std::fill(partition_sum.begin(), partition_sum.end(), 0.0);
      for (int p = 0; p < P; ++p) {
        // Partition p covers samples start + p h ... start + p h + h - 1, zeros past the end.
        const long long from = shape.start + static_cast<long long>(p) * h;
        const long long to = std::min<long long>(from + h, R);
        std::fill(partition.begin(), partition.end(), 0.0f);
        for (long long t = from; t < to; ++t) {
          partition[static_cast<size_t>(t - from)] = ir[static_cast<size_t>(t)];
          partition_sum[static_cast<size_t>(t - from)] += ir[static_cast<size_t>(t)];
        }
        float* re = spectra.data() + static_cast<size_t>(p) * entry;
        float* im = re + stage.stride;
        stage.fft.ForwardZeroPadded(partition.data(), re, im);
        for (int b = 0; b < stage.bins; ++b) {
          re[b] *= scale;
          im[b] *= scale;
        }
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

    stage.stage_channels.resize(static_cast<size_t>(routed));
    for (auto& ch : stage.stage_channels) {
      ch.input_spectra.assign(static_cast<size_t>(stage.ring_entries) * entry, 0.0f);
      ch.sums.assign(entry, 0.0f);
      ch.second_sums.assign(entry, 0.0f);
      ch.output_block.assign(static_cast<size_t>(2 * h), 0.0f);
      ch.ring.assign(static_cast<size_t>(stage.ring_size), 0.0f);
      // Spread stages start half a block in, so that their transforms fall on other frames than
      // the blocks of the stages before them.
      ch.fill = stage.spread ? h / 2 : 0;
    }
  }

  reversed_head_impulse_responses = std::move(heads);
  fft_convolver = std::move(conv);
}

namespace {

float* spectrum_at(linear::FftStageChannel& ch, const linear::FftStage& stage, int index)
{
  return ch.input_spectra.data() + static_cast<size_t>(index) * 2 * static_cast<size_t>(stage.stride);
}

int next_entry(const linear::FftStage& stage, int index) { return index + 1 == stage.ring_entries ? 0 : index + 1; }

// Transforms a block of h samples (zero-padded) into the next entry of the channel's spectrum
// ring, which becomes the newest.
void push_spectrum(linear::FftStage& stage, linear::FftStageChannel& ch, const float* block)
{
  ch.newest_spectrum = next_entry(stage, ch.newest_spectrum);
  float* re = spectrum_at(ch, stage, ch.newest_spectrum);
  stage.fft.ForwardZeroPadded(block, re, re + stage.stride);
}

} // namespace

void Linear::FinishBlock(int stage_index, int k, float* sums, long long block_start)
{
  auto& stage = fft_convolver->stage_list[static_cast<size_t>(stage_index)];
  auto& ch = stage.stage_channels[static_cast<size_t>(k)];
  stage.fft.Inverse(sums, sums + stage.stride, ch.output_block.data());
  linear::add_into_ring(ch.ring.data(), stage.ring_size, block_start + stage.start, ch.output_block.data(),
                        stage.fft_size - 1);
}

void Linear::CompleteBlock(int stage_index, int k, const float* block, long long block_start)
{
  auto& stage = fft_convolver->stage_list[static_cast<size_t>(stage_index)];
  auto& ch = stage.stage_channels[static_cast<size_t>(k)];
  push_spectrum(stage, ch, block);
  linear::spectral_products(fft_convolver->path, ch.input_spectra.data(), stage.ring_entries, ch.newest_spectrum,
                            stage.partitions, stage.impulse_spectra[static_cast<size_t>(ResponseOf(k))].data(),
                            stage.stride, ch.sums.data(), 0, stage.bins);
  FinishBlock(stage_index, k, ch.sums.data(), block_start);
}

void Linear::CompleteBlockPair(int stage_index, int k, const float* block, long long block_start)
{
  auto& stage = fft_convolver->stage_list[static_cast<size_t>(stage_index)];
  auto& ch = stage.stage_channels[static_cast<size_t>(k)];
  const int h = stage.block_size;
  push_spectrum(stage, ch, block);
  push_spectrum(stage, ch, block + h);
  linear::spectral_products_pair(fft_convolver->path, ch.input_spectra.data(), stage.ring_entries, ch.newest_spectrum,
                                 stage.partitions, stage.impulse_spectra[static_cast<size_t>(ResponseOf(k))].data(),
                                 stage.stride, ch.sums.data(), ch.second_sums.data(), 0, stage.bins);
  FinishBlock(stage_index, k, ch.sums.data(), block_start);
  FinishBlock(stage_index, k, ch.second_sums.data(), block_start + h);
}

void Linear::RunBurstStage(int stage_index, int k, const float* x, long long first_frame, float* y, int num_frames)
{
  auto& stage = fft_convolver->stage_list[static_cast<size_t>(stage_index)];
  auto& ch = stage.stage_channels[static_cast<size_t>(k)];
  const int h = stage.block_size;
  // Every block that completes in the piece first, in order and two at a time where they can,
  // then the whole piece from the ring: a block's output begins after the frame that completes
  // it, and the ring is long enough that the blocks' writes beyond the piece never meet it.
  int end = h - ch.fill; // one past the first completing block's last frame
  for (; end + h <= num_frames; end += 2 * h)
    CompleteBlockPair(stage_index, k, x + end - h, first_frame + end - h);
  if (end <= num_frames)
    CompleteBlock(stage_index, k, x + end - h, first_frame + end - h);
  linear::collect_from_ring(ch.ring.data(), stage.ring_size, first_frame, y, num_frames);
  ch.fill = (ch.fill + num_frames) % h;
}

void Linear::StartStageBlock(int stage_index, int k, const float* block, long long block_start)
{
  auto& stage = fft_convolver->stage_list[static_cast<size_t>(stage_index)];
  auto& ch = stage.stage_channels[static_cast<size_t>(k)];
  push_spectrum(stage, ch, block);
  ch.bins_done = 0;
  ch.calls_left = stage.block_size;
  ch.block_start = block_start;
  ch.pending = true;
}

void Linear::AccumulateStage(int stage_index, int k, int calls)
{
  auto& stage = fft_convolver->stage_list[static_cast<size_t>(stage_index)];
  auto& ch = stage.stage_channels[static_cast<size_t>(k)];
  if (!ch.pending)
    return;
  // The calls share what is left evenly: after these, (calls_left - calls) / calls_left of it
  // remains, none after the last. Slices end on whole groups of 16 bins, the kernel's widest.
  const int total = stage.bins;
  const int done = ch.bins_done;
  const int left = std::max(1, ch.calls_left);
  const int made = std::min(calls, left);
  int target = total - static_cast<int>(static_cast<long long>(total - done) * (left - made) / left);
  if (made < left)
    target = std::min(total, (target + 15) & ~15);
  if (target > done)
    linear::spectral_products(fft_convolver->path, ch.input_spectra.data(), stage.ring_entries, ch.newest_spectrum,
                              stage.partitions, stage.impulse_spectra[static_cast<size_t>(ResponseOf(k))].data(),
                              stage.stride, ch.sums.data(), done, target);
  ch.bins_done = target;
  ch.calls_left -= made;
  if (ch.bins_done != total)
    return;
  FinishBlock(stage_index, k, ch.sums.data(), ch.block_start);
  ch.pending = false;
}

void Linear::RunSpreadStage(int stage_index, int k, const float* x, long long first_frame, float* y, int num_frames)
{
  auto& stage = fft_convolver->stage_list[static_cast<size_t>(stage_index)];
  auto& ch = stage.stage_channels[static_cast<size_t>(k)];
  const int h = stage.block_size;
  // Runs end where the stage's block fills (its transform follows the run's last frame) and,
  // while products are pending, at the end of their spread; a run's product slices are made at
  // its start, before its frames are collected.
  for (int i = 0; i < num_frames;) {
    int run = std::min(num_frames - i, h - ch.fill);
    if (ch.pending) {
      run = std::min(run, ch.calls_left);
      AccumulateStage(stage_index, k, run);
    }
    linear::collect_from_ring(ch.ring.data(), stage.ring_size, first_frame + i, y + i, run);
    ch.fill += run;
    i += run;
    if (ch.fill == h) {
      StartStageBlock(stage_index, k, x + i - h, first_frame + i - h);
      ch.fill = 0;
    }
  }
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
  // x[t] is the input of frame frame_count + t; the history before it holds at least R samples.
  const float* x = input_buffers[static_cast<size_t>(InputOf(k))].data() + input_buffer_offset;
  const float* h = reversed_head_impulse_responses[static_cast<size_t>(ResponseOf(k))].data();
  float* out = block_output.data();
  const int chunk = static_cast<int>(block_output.size());
  for (int c0 = 0; c0 < num_frames; c0 += chunk) {
    const int n = std::min(chunk, num_frames - c0);
    linear::fir_block(conv.path, h, head, x + c0 - head + 1, out, n);
    for (int s = 0; s < stages; ++s) {
      if (conv.stage_list[static_cast<size_t>(s)].spread)
        RunSpreadStage(s, k, x + c0, conv.frame_count + c0, out, n);
      else
        RunBurstStage(s, k, x + c0, conv.frame_count + c0, out, n);
    }
    for (int t = 0; t < n; ++t)
      y[c0 + t] += out[t];
  }
}

void Linear::PrefillFftConvolver()
{
  auto& conv = *fft_convolver;
  conv.frame_count = 0;
  for (auto& stage : conv.stage_list) {
    const int h = stage.block_size;
    const size_t entry = 2 * static_cast<size_t>(stage.stride);
    for (int k = 0; k < RoutedChannels(); ++k) {
      auto& ch = stage.stage_channels[static_cast<size_t>(k)];
      const float x = input_buffers[static_cast<size_t>(InputOf(k))][0];
      std::fill(ch.ring.begin(), ch.ring.end(), 0.0f);
      std::fill(ch.sums.begin(), ch.sums.end(), 0.0f);
      ch.fill = stage.spread ? h / 2 : 0;
      ch.newest_spectrum = 0;
      ch.bins_done = 0;
      ch.calls_left = 0;
      ch.block_start = 0;
      ch.pending = false;
      if (x == 0.0f) {
        std::fill(ch.input_spectra.begin(), ch.input_spectra.end(), 0.0f);
        continue;
      }
      // Every past block was the constant.
      std::fill_n(ch.output_block.begin(), h, x);
      stage.fft.ForwardZeroPadded(ch.output_block.data(), ch.input_spectra.data(),
                                  ch.input_spectra.data() + stage.stride);
      for (int e = 1; e < stage.ring_entries; ++e)
        std::copy_n(ch.input_spectra.begin(), entry, ch.input_spectra.begin() + static_cast<std::ptrdiff_t>(e * entry));
      // The outputs that past blocks have still to deliver, newest block first: the most recent
      // complete block started fill + h frames ago.
      const auto& steps = stage.warm_up_steps[static_cast<size_t>(ResponseOf(k))];
      for (long long r = static_cast<long long>(stage.start) - h - ch.fill; r + (2 * h - 1) > 0; r -= h)
        for (long long t = std::max(0LL, -r); t <= 2 * h - 2; ++t)
          ch.ring[static_cast<size_t>(linear::positive_mod(r + t, stage.ring_size))] +=
              static_cast<float>(static_cast<double>(x) * steps[static_cast<size_t>(t)]);
    }
  }
}

} // namespace qor
