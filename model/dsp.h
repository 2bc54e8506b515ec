// qor::DSP: the interface and base class of every model, and qor::Buffer, a model with a
// per-channel input history.
//
// A model is reset to a processing rate and a largest block, optionally warmed up, then processes
// blocks of 64-bit samples, one array per channel. One thread uses a model at a time; the caller
// serialises Reset, WarmUp and Process.
//
// Phases: the constructor, Reset and SetMaximumBufferSize size every buffer and may allocate.
// Process [audio thread] writes only into storage that already exists for blocks up to
// max_buffer_size frames.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "realtime/realtime.h"

namespace qor {

// Per-thread default copied into every new model's warm_up_on_reset.
extern thread_local bool default_warm_up_on_reset;

class DSP {
public:
  // Throws std::runtime_error "Channel counts must be positive" for a count of 0 or less.
  DSP(int in_channels, int out_channels, double expected_sample_rate);
  virtual ~DSP() = default;
  DSP(const DSP&) = delete;
  DSP& operator=(const DSP&) = delete;

  // Runs the model on a constant input (0.0 per channel when constant_input is null) for at least
  // WarmUpSampleCount() frames in whole blocks of max_buffer_size; writes the last output frame to
  // settled_output when it is not null. Allocates its input blocks once per call.
  virtual void WarmUp(const double* constant_input, double* settled_output);
  virtual void WarmUp();
  // True when WarmUp with a constant input reaches the settled state without running frames.
  virtual bool HasDirectWarmUp() const;
  // [audio thread] input: in_channels arrays, output: out_channels arrays, each >= num_frames.
  // The base copies the common channels (arrays may overlap) and zeroes the others.
  QOR_AUDIO_THREAD virtual void Process(double** input, double** output, int num_frames);
  // True when Reset handles any processing rate itself (no resampling needed around it).
  virtual bool AdaptsToSampleRate() const;
  // Frames of constant input that bring the model to its settled state.
  virtual int WarmUpSampleCount() const;
  // Stores the rate, calls SetMaximumBufferSize, then WarmUp when warm_up_on_reset is set.
  virtual void Reset(double sample_rate, int max_buffer_size);
  virtual void SetWarmUpOnReset(bool warm_up);
  // Largest num_frames that Process will be given afterwards. May allocate.
  virtual void SetMaximumBufferSize(int max_buffer_size);
  // The bytes the model holds once Reset(sample_rate, max_buffer_size) has sized it: weights,
  // buffers and nested models, estimated from its configuration without allocating [any thread].
  // Loads and resets check it against the memory budget (model/memory_budget.h) before they
  // allocate. The base counts only the object itself.
  virtual std::int64_t MemoryFootprint(double sample_rate, int max_buffer_size) const;
  // Multiply-adds one frame of Process costs, from the configuration [any thread]; the base
  // counts nothing.
  virtual std::int64_t FrameWork() const;
  // Multiply-adds the warm-up of a Reset costs, from the configuration [any thread]. The base
  // counts the generic warm-up: FrameWork() for WarmUpSampleCount() frames and one more block.
  // Loads refuse a model whose warm-up exceeds kMaxWarmUpWork (model/memory_budget.h).
  virtual std::int64_t WarmUpWork() const;

  double ExpectedSampleRate() const { return expected_sample_rate; }
  int InChannels() const { return in_channels; }
  int OutChannels() const { return out_channels; }
  std::optional<double> Loudness() const { return loudness; }
  std::optional<float> InputLevelDbu() const { return input_level_dbu; }
  std::optional<float> OutputLevelDbu() const { return output_level_dbu; }
  void SetLoudness(double value) { loudness = value; }
  void SetInputLevelDbu(float value) { input_level_dbu = value; }
  void SetOutputLevelDbu(float value) { output_level_dbu = value; }

  bool HasProcessingSampleRate() const { return has_processing_sample_rate; }
  double ProcessingSampleRate() const { return processing_sample_rate; }
  int MaxBufferSize() const { return max_buffer_size; }
  bool WarmUpOnReset() const { return warm_up_on_reset; }

protected:
  std::optional<double> loudness;
  double expected_sample_rate;
  bool has_processing_sample_rate = false;
  double processing_sample_rate = -1.0;
  int max_buffer_size = 0;
  bool warm_up_on_reset;
  int in_channels;
  int out_channels;
  std::optional<float> input_level_dbu;
  std::optional<float> output_level_dbu;
};

// The footprint a load budgets a built model at: blocks of kBudgetBlockFrames at the model's own
// rate (48 kHz when it has none).
std::int64_t load_footprint(const DSP& model);

// A model with a per-channel float input history of fixed look-back (the receptive field).
//
// Between calls: receptive_field <= input_buffer_offset <= buffer length, and the receptive_field
// samples before input_buffer_offset are the most recent inputs (zeros before enough input, and
// after a growth). Subclasses call UpdateInputBuffers at the start of Process, read the block at
// input_buffer_offset, and end Process by advancing input_buffer_offset by num_frames.
class Buffer : public DSP {
public:
  // Sizes the history to 32 x receptive_field samples per input channel.
  Buffer(int in_channels, int out_channels, int receptive_field, double expected_sample_rate);

  // Stores the receptive field, resizes and zeroes every input buffer to input_buffer_size samples,
  // resizes the output list to out_channels entries and rewinds the offset to receptive_field.
  // Throws std::length_error when a buffer would exceed kMaxHistorySamples. May allocate.
  void SetReceptiveField(int receptive_field, long long input_buffer_size);

  // The largest history, in samples per channel, that a Buffer will allocate.
  static constexpr long long kMaxHistorySamples = 1LL << 28;

protected:
  // [audio thread] Grows (zeroing the history) only for a block larger than any seen before;
  // rewinds when the block would run past the end; writes the block at input_buffer_offset;
  // sizes and zeroes the output buffers to num_frames.
  virtual void UpdateInputBuffers(double** input, int num_frames);
  // Copies the receptive_field samples before the offset to the front; offset := receptive_field.
  virtual void RewindInputBuffers();

  int receptive_field = 0;
  int input_buffer_offset = 0;
  std::vector<std::vector<float>> input_buffers;
  std::vector<std::vector<float>> output_buffers;
};

// The second interface of models that can switch to a smaller configuration while they play.
// A model offering it derives from DSP first; callers find it with a dynamic cast.
class SlimmableModel {
public:
  virtual ~SlimmableModel() = default;
  // Chooses the configuration for value in [0, 1] (0 smallest, 1 full size). May be called on
  // another thread than the one running Process; each implementation says how it hands over.
  virtual void SetSlimmableSize(double value) = 0;
  // The values at which the configuration changes, ascending.
  virtual std::vector<double> GetSlimmableBoundaries() = 0;
};

} // namespace qor
