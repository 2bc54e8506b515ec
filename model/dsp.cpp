/*
 * Supplies the default life cycle of a model and the input staging that buffered models build on.
 * Reset stores the rate, sizes the buffers and may then warm up, which feeds constant blocks
 * through the virtual Process until enough frames have run. Buffer keeps one float history per
 * input channel, with receptive_field past samples right before input_buffer_offset. A derived
 * Process calls UpdateInputBuffers, reads from that offset, then advances it itself.
 */
#include "model/dsp.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "model/memory_budget.h"

namespace qor {

// Copied into each model at construction, so a later change affects only models built afterwards
// on the same thread.
thread_local bool default_warm_up_on_reset = true;

DSP::DSP(int in_channels_, int out_channels_, double expected_sample_rate_)
    : expected_sample_rate(expected_sample_rate_)
    , warm_up_on_reset(default_warm_up_on_reset)
    , in_channels(in_channels_)
    , out_channels(out_channels_)
{
  if (in_channels <= 0 || out_channels <= 0)
    throw std::runtime_error("Channel counts must be positive");
}

void DSP::WarmUp(const double* constant_input, double* settled_output)
{
  if (max_buffer_size == 0)
    SetMaximumBufferSize(4096);
  int remaining = std::max(0, WarmUpSampleCount());
  // With nothing to warm up but an output requested, a single frame still runs to produce it.
  if (remaining == 0 && settled_output == nullptr)
    return;
  const int block = remaining > 0 ? std::max(1, max_buffer_size) : 1;

  std::vector<std::vector<double>> inputs(in_channels), outputs(out_channels);
  std::vector<double*> in_ptrs(in_channels), out_ptrs(out_channels);
  for (int c = 0; c < in_channels; ++c) {
    inputs[c].assign(block, constant_input != nullptr ? constant_input[c] : 0.0);
    in_ptrs[c] = inputs[c].data();
  }
  for (int c = 0; c < out_channels; ++c) {
    outputs[c].assign(block, 0.0);
    out_ptrs[c] = outputs[c].data();
  }
  // Whole blocks run, so the count rounds up: 5000 samples in blocks of 4096 process 8192 frames.
  do {
    Process(in_ptrs.data(), out_ptrs.data(), block);
    remaining -= block;
  } while (remaining > 0);

  if (settled_output != nullptr)
    for (int c = 0; c < out_channels; ++c)
      settled_output[c] = outputs[c][block - 1];
}

void DSP::WarmUp() { WarmUp(nullptr, nullptr); }

bool DSP::HasDirectWarmUp() const { return false; }

void DSP::Process(double** input, double** output, int num_frames)
{
  const int common = std::min(in_channels, out_channels);
  // Buffers may be shared for in-place use; surplus inputs are ignored and surplus outputs become
  // silence.
  for (int c = 0; c < common; ++c)
    if (input[c] != output[c])
      std::memmove(output[c], input[c], sizeof(double) * static_cast<size_t>(num_frames));
  for (int c = common; c < out_channels; ++c)
    std::fill_n(output[c], num_frames, 0.0);
}

bool DSP::AdaptsToSampleRate() const { return false; }

int DSP::WarmUpSampleCount() const { return 0; }

void DSP::Reset(double sample_rate, int max_buffer_size_)
{
  processing_sample_rate = sample_rate;
  has_processing_sample_rate = true;
  // Must precede the warm-up, which takes its block length from max_buffer_size.
  SetMaximumBufferSize(max_buffer_size_);
  if (warm_up_on_reset)
    WarmUp();
}

void DSP::SetWarmUpOnReset(bool warm_up) { warm_up_on_reset = warm_up; }

void DSP::SetMaximumBufferSize(int max_buffer_size_) { max_buffer_size = max_buffer_size_; }

std::int64_t DSP::MemoryFootprint(double, int) const { return MemoryTally().Block(1, sizeof(DSP)).Bytes(); }

std::int64_t DSP::FrameWork() const { return 0; }

std::int64_t DSP::WarmUpWork() const
{
  // The extra block covers the warm-up loop's rounding for blocks up to kBudgetBlockFrames.
  return MemoryTally().Add(std::int64_t(std::max(0, WarmUpSampleCount())) + kBudgetBlockFrames, FrameWork()).Bytes();
}

std::int64_t load_footprint(const DSP& model)
{
  const double rate = model.ExpectedSampleRate();
  return model.MemoryFootprint(rate > 0.0 ? rate : 48000.0, kBudgetBlockFrames);
}

Buffer::Buffer(int in_channels_, int out_channels_, int receptive_field_, double expected_sample_rate_)
    : DSP(in_channels_, out_channels_, expected_sample_rate_)
{
  // The 64-bit product cannot wrap before the length limit is checked.
  SetReceptiveField(receptive_field_, 32LL * receptive_field_);
}

void Buffer::SetReceptiveField(int receptive_field_, long long input_buffer_size)
{
  // Both checks come before any member changes, so a rejected size leaves the existing history
  // usable.
  if (receptive_field_ < 0 || input_buffer_size < receptive_field_)
    throw std::length_error("Buffer history shorter than its receptive field");
  if (input_buffer_size > kMaxHistorySamples)
    throw std::length_error("Buffer history of " + std::to_string(input_buffer_size) + " samples is too long");
  receptive_field = receptive_field_;
  input_buffers.resize(in_channels);
  for (auto& buffer : input_buffers)
    buffer.assign(static_cast<size_t>(input_buffer_size), 0.0f);
  output_buffers.resize(out_channels);
  input_buffer_offset = receptive_field;
}

void Buffer::UpdateInputBuffers(double** input, int num_frames)
{
  // 64-bit: 32 x a large block plus a long receptive field must not wrap.
  const long long minimum = 32LL * num_frames + receptive_field;
  for (auto& buffer : input_buffers) {
    if (static_cast<long long>(buffer.size()) < minimum) {
      // Growth is a fallback for a block larger than any prepared for; it loses the history.
      long long length = 2;
      // For 64 frames and a receptive field of 512, the minimum is 2560 and the length becomes
      // 4096.
      while (length < minimum)
        length *= 2;
      buffer.assign(static_cast<size_t>(length), 0.0f);
    }
  }
  // Channels share one length and offset, so checking the first suffices. After a rewind the block
  // fits, because the length is at least receptive_field + 32 * num_frames.
  if (static_cast<long long>(input_buffer_offset) + num_frames > static_cast<long long>(input_buffers[0].size()))
    RewindInputBuffers();
  for (int c = 0; c < in_channels; ++c) {
    float* dst = input_buffers[c].data() + input_buffer_offset;
    for (int i = 0; i < num_frames; ++i)
      dst[i] = static_cast<float>(input[c][i]);
  }
  for (auto& buffer : output_buffers)
    buffer.assign(static_cast<size_t>(num_frames), 0.0f);
}

void Buffer::RewindInputBuffers()
{
  // With length 4096, receptive field 512 and blocks of 64, this runs after 56 blocks and moves
  // samples 3584 to 4095 to the front. The destination starts before the source, so a forward copy
  // tolerates overlap.
  for (auto& buffer : input_buffers)
    std::copy(buffer.begin() + (input_buffer_offset - receptive_field), buffer.begin() + input_buffer_offset,
              buffer.begin());
  input_buffer_offset = receptive_field;
}

} // namespace qor
