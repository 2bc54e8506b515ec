// The state of the Linear model's latency-free, non-uniformly partitioned FFT convolution.
//
// The first `first_partition` samples of each response (the head) are convolved directly. The
// rest is cut into stages of equal partitions; each stage's partitions are longer than the
// previous stage's:
//
//   response: [ head | stage 0: P0 x h0 | stage 1: P1 x h1 | ... | last: P x h ]     h0 < h1 < ...
//
// A stage gathers input blocks of h samples, transforms each (zero-padded to 2h) once when it
// completes, and multiplies a frequency-domain delay line of the last block spectra with the P
// partition spectra. Its result, 2h - 1 samples, goes into the stage's own output ring ahead of
// time, and each frame collects head + stage 0 + stage 1 + ... in that order.
//
// A block's output is due `start` frames after its first sample, so a stage has start - h + 1
// frames from the one that completes the block until the first output is collected:
// - burst stages (start >= h) do their products and inverse transform when the block completes;
//   where a call completes two consecutive blocks, their products are made together, each
//   partition spectrum loaded once for both;
// - spread stages (start >= 2h) spread their products evenly over the h frames after the block
//   and finish one frame before the output is due, so that no call carries a whole large stage.
// Either way the sum equals the direct convolution with no added delay.
//
// The partitioning is chosen from the response length and the largest block the model will be
// given (plan_fft_partitions), by the modelled cost per frame. Stages no longer than that block
// work in bursts, since a call of that size holds their whole block anyway; so do stages short
// enough that a burst costs little; longer ones spread.
//
// Every sum is formed in a fixed order (ring slots in block order, bins in partition order, the
// output in stage order), and a call only decides when a piece is computed, never how: the split
// of the input into blocks changes no bit of the output.
//
// Plain records owned by qor::Linear; the operations are Linear's (model/linear/fft_convolver.cpp).
// Built on the main thread (every vector and transform table exists afterwards); used by Process
// on the audio thread without allocating.
#pragma once

#include <vector>

#include "model/linear/real_fft.h"

namespace qor::linear {

// One stage of a partitioning: partitions of block_size samples covering response samples
// start ... start + partitions x block_size - 1.
struct FftStagePlan {
  int start;
  int block_size;
  int partitions;
  bool spread; // products spread over the frames after the block (start >= 2 block_size)
  bool operator==(const FftStagePlan&) const = default;
};

struct FftPlan {
  int head; // directly convolved samples
  std::vector<FftStagePlan> stages;
};

// The cheapest latency-free partitioning of a response of receptive_field samples for calls of
// at most max_block frames, by a cost model of the kernels. Heads are 32 to 256 samples (or the
// whole response when it is shorter than 33); block sizes are powers of two from 32 to 8192, and a
// stage starts at least its block size (bursts) or twice that (spread) into the response.
FftPlan plan_fft_partitions(int receptive_field, int max_block);

// The modelled cost, in nanoseconds per frame, of a direct convolution of `taps` samples and of
// a plan; the Linear model's "auto" choice compares the two.
double direct_convolution_cost(int taps);
double fft_plan_cost(const FftPlan& plan);

// The length of a stage's output ring when calls are processed in pieces of `piece` frames: a
// power of two of at least piece + start + 2h, since a burst stage writes the blocks that complete
// in a piece, up to start + 2h beyond it, before it collects the piece.
long long stage_ring_size(long long piece, const FftStagePlan& stage);

struct FftStageChannel {
  AlignedFloats input_spectra; // ring of the last ring_entries block spectra, each [re: stride | im: stride]
  AlignedFloats sums;          // [re | im] of the pending block's products
  AlignedFloats second_sums;   // the same for the second of two blocks made together
  AlignedFloats output_block;  // 2h: inverse transform of the sums
  AlignedFloats ring;          // ring_size: the stage's output ahead of time, slot = frame mod ring_size
  int fill = 0;                // samples of the block being gathered
  int newest_spectrum = 0;     // ring index of the newest block spectrum
  int bins_done = 0;           // bins of the pending block's products made
  int calls_left = 0;          // frames over which the remaining products are spread
  long long block_start = 0;   // frame_count of the pending block's first sample
  bool pending = false;
};

struct FftStage {
  RealFft fft;          // size 2h
  int start = 0;        // first response sample the stage covers
  int block_size = 0;   // h
  int fft_size = 0;     // 2h
  int bins = 0;         // h + 1
  int partitions = 0;   // P
  int ring_entries = 0; // P + 1: two blocks made together need one spectrum more than the partitions
  bool spread = false;
  int stride = 0;    // floats from a spectrum's real parts to its imaginary parts; zeros after bin h
  int ring_size = 0; // a power of two of at least a call's piece + start + 2h
  std::vector<AlignedFloats> impulse_spectra;     // [response]: P spectra of stride x 2, scaled by 1 / 2h
  std::vector<std::vector<double>> warm_up_steps; // [response]: 2h - 1, output for a block of h ones
  std::vector<FftStageChannel> stage_channels;    // one per routed channel

  explicit FftStage(int size, SimdPath path)
      : fft(size, path)
  {
  }
};

struct FftConvolver {
  int first_partition = 0;
  long long frame_count = 0;
  SimdPath path = SimdPath::Portable;
  std::vector<FftStage> stage_list;
};

} // namespace qor::linear
