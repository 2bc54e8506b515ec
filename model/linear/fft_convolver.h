// The state of the Linear model's latency-free, non-uniformly partitioned FFT convolution.
//
// The first `first_partition` samples of each response (the head) are convolved directly. The
// rest is cut into stages of equal partitions whose length h doubles from stage to stage up to a
// maximum:
//
//   response: [ head | stage 0: 3 x h0 | stage 1: 2 x 2h0 | stage 2: 2 x 4h0 | ... | last: P x M ]
//
// Each stage gathers input blocks of h samples, transforms each (zero-padded to 2h) once, and
// multiplies a frequency-domain delay line of the last P block spectra with the P partition
// spectra. The first stage does its products and inverse transform in the frame that completes
// its block; every later stage spreads them evenly over the next h frames and finishes one frame
// before its output is due. Results go into per-channel output rings ahead of time and are
// collected frame by frame, so the sum equals the direct convolution with no added delay.
//
// Process walks each channel through the block in runs of frames between stage events (a block
// filling, a stage's products finishing): within a run the input is gathered and the rings are
// collected in bulk, and the product slices of the run's frames are made in one go at its start.
// Events happen in the same order as frame by frame, so the rings receive the same sums.
//
// Plain records owned by qor::Linear; the operations are Linear's (model/linear/fft_convolver.cpp).
// Built on the main thread (every vector and transform table exists afterwards); used by Process
// on the audio thread without allocating.
#pragma once

#include <complex>
#include <unsupported/Eigen/FFT>
#include <vector>

namespace qor::linear {

using Spectrum = std::vector<std::complex<float>>;

struct FftStageChannel {
  std::vector<float> block;            // 2h: the block being gathered in 0 ... h-1, zeros after
  std::vector<Spectrum> input_spectra; // ring of the last P block spectra
  Spectrum accumulator;                // sum of products of the pending block
  std::vector<float> output_block;     // 2h: inverse transform of the accumulator
  int fill = 0;
  int next_spectrum = 0;
  int newest_spectrum = 0;
  long long products_done = 0;
  int calls_left = 0;
  long long block_start = 0; // frame_count of the pending block's first sample
  bool pending = false;
};

struct FftStage {
  Eigen::FFT<float> fft; // HalfSpectrum set; caches the tables of the size it has run
  int start = 0;         // first response sample the stage covers
  int block_size = 0;    // h
  int fft_size = 0;      // 2h
  int bins = 0;          // h + 1
  int partitions = 0;    // P; the stage covers start ... start + P h - 1
  bool is_first = false;
  std::vector<std::vector<Spectrum>> impulse_spectra; // [response][partition]: bins each
  std::vector<std::vector<double>> warm_up_steps;     // [response]: 2h - 1, output for h ones
  std::vector<FftStageChannel> stage_channels;        // one per routed channel
};

struct FftConvolver {
  int first_partition = 0;
  int ring_size = 0;
  long long frame_count = 0;
  std::vector<FftStage> stage_list;
  std::vector<std::vector<float>> output_rings; // one of ring_size per routed channel
};

} // namespace qor::linear
