// The memory a Linear model holds, from its shape alone. The model checks its exact footprint
// (Linear::MemoryFootprint, which follows the FFT plan it will build) against the memory budget;
// the WAV reader, in the core library, checks a file's frame count against the upper bound here
// before it reads the samples. Header-only, so that the reader needs no part of the Linear family.
//
// The bound of the partitioned FFT convolution (model/linear/fft_convolver.h) rests on the plans
// it makes: partitions of 32 to 8192 samples, one stage per size at most, each stage starting
// where the one before reaches, spectra of 2 x (h + 16) floats per partition of h samples.
#pragma once

#include <algorithm>
#include <cstdint>

#include "model/memory_budget.h"

namespace qor::linear {

// The parts of a Linear model that do not depend on its implementation: the responses at the
// training rate, in use and reversed, the biases, the input history and the outputs.
inline std::int64_t linear_base_footprint(std::int64_t in_channels, std::int64_t out_channels,
                                          std::int64_t training_length, std::int64_t receptive_field,
                                          std::int64_t max_buffer_size)
{
  const std::int64_t responses = in_channels == out_channels ? 1 : std::max(in_channels, out_channels);
  const std::int64_t frames = std::max<std::int64_t>(0, max_buffer_size);
  return MemoryTally()
      .Add(1024)
      .Add(responses, MemoryTally().Block(training_length, 4).Add(24).Bytes())
      .Add(responses, MemoryTally().Block(receptive_field, 4).Add(24).Bytes())
      .Add(responses, MemoryTally().Block(receptive_field, 4).Add(24 + 8).Bytes())
      .Block(out_channels, 4)
      .Add(in_channels, MemoryTally().Block(receptive_field + 32 * frames, 4).Add(24).Bytes())
      .Add(out_channels, MemoryTally().Block(frames, 4).Add(24).Bytes())
      .Block(std::max<std::int64_t>(frames, 256), 4) // the output piece
      .Bytes();
}

// An upper bound of the FFT convolution's bytes for responses of receptive_field samples and
// blocks of max_buffer_size frames, whatever plan it chooses.
inline std::int64_t fft_convolver_bound(std::int64_t receptive_field, std::int64_t responses, std::int64_t routed,
                                        std::int64_t max_buffer_size)
{
  // The stages' partition lengths are distinct powers of two, none longer than the response (a
  // stage starts at least one partition in), so they add up to less than twice the largest, L.
  // A stage starts where the one before it reaches the next one's least start, so within about
  // 3 of its own partitions (and the longest head): its output ring, a power of two of at most
  // twice the piece, the start and 2 partitions, is below 2 x (piece + 512 + 5 partitions).
  constexpr std::int64_t kStages = 9;
  const std::int64_t R = std::max<std::int64_t>(receptive_field, 1);
  const std::int64_t L = std::min<std::int64_t>(8192, R);
  const std::int64_t piece = std::max<std::int64_t>(max_buffer_size, 256);
  // Spectra of 2 x (h + 16) floats for h samples: at most 12 bytes a sample, and one partition of
  // overrun per stage; per response, and per routed channel as its input ring.
  const std::int64_t spectra = MemoryTally().Add(12, R + 2 * L).Add(kStages, kHeapBlockBytes + 24).Bytes();
  // Per channel: the rings, and the sums, the second sums and the output block of each stage.
  const std::int64_t channel = MemoryTally()
                                   .Add(8, kStages * (piece + 512) + 10 * L)
                                   .Add(4, 6 * 2 * L + kStages * 96)
                                   .Add(kStages, 4 * kHeapBlockBytes + 256)
                                   .Bytes();
  return MemoryTally()
      .Add(responses, spectra)
      .Add(routed, spectra)
      .Add(routed, channel)
      .Add(responses,
           MemoryTally().Block(256, 4).Add(8, 2 * 2 * L).Add(kStages, kHeapBlockBytes).Bytes()) // heads, warm-up steps
      .Add(96, 2 * L)                                                                           // transform tables
      .Add(kStages * 1024 + 1024)
      .Bytes();
}

// linear_base_footprint with the FFT convolution's bound: at least what any Linear model of this
// shape holds, whichever implementation it runs.
inline std::int64_t linear_memory_bound(std::int64_t in_channels, std::int64_t out_channels,
                                        std::int64_t training_length, std::int64_t receptive_field,
                                        std::int64_t max_buffer_size)
{
  const std::int64_t responses = in_channels == out_channels ? 1 : std::max(in_channels, out_channels);
  return MemoryTally()
      .Add(linear_base_footprint(in_channels, out_channels, training_length, receptive_field, max_buffer_size))
      .Add(fft_convolver_bound(receptive_field, responses, std::max(in_channels, out_channels), max_buffer_size))
      .Bytes();
}

} // namespace qor::linear
