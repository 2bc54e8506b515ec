// The convolution building blocks of the ConvNet and WaveNet models.
//
// DilatedConv is a causal 1-D convolution over time (any kernel size, a dilation, optional bias and
// channel groups) that keeps its own input history; PointwiseConv is the kernel-size-1 case with no
// history, a per-frame channel mix. Signals are column-major float matrices: one row per channel,
// one column per frame; a block of n frames is the first n columns.
//
// Phases: SetSize / the PointwiseConv constructor and SetWeights run while a model is built
// [loading thread]; SetMaximumBufferSize sizes every buffer and may allocate; Process [audio thread]
// allocates nothing and takes at most max_frames frames. One thread at a time.
//
// Layout rule: a convolution with in_channels = out_channels = groups is depthwise and keeps one
// weight per channel (and tap). Otherwise it keeps full out x in matrices; with several groups only
// the diagonal blocks carry weights and the rest stay zero, so each tap is one dense product.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "model/dsp.h"
#include "model/weights.h"

namespace qor {

// A block of input frames: any column-major float matrix or column block of one, bound without a
// copy (the outer stride may exceed the row count, so a row range of a taller matrix binds too).
using ConvInput = Eigen::Ref<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>;

// A product kernel specialised for one shape (chosen when the size is set; nullptr selects Eigen's
// general product). Arguments: the taps' weights, the tap count, tap 0's first input frame, the
// distance between taps' first frames and between frames (in floats), the bias (or nullptr), the
// output (column-major, one column per frame) and the frame count.
using ConvKernel = void (*)(const Eigen::MatrixXf* weights, int taps, const float* frames, Eigen::Index tap_step,
                            Eigen::Index stride, const float* bias, float* out, int num_frames);

// Multiply-adds per frame of a convolution of this shape in its layout (a grouped one multiplies
// its whole dense matrices), in 64 bits.
std::int64_t conv_frame_work(std::int64_t in_channels, std::int64_t out_channels, std::int64_t kernel_size,
                             std::int64_t groups);

// The group checks of both convolutions, with their messages, for callers that validate a whole
// configuration before building: a group count must be positive and divide both channel counts.
// Throws std::runtime_error.
void check_conv_groups(int in_channels, int out_channels, int groups);

// The input history of one DilatedConv: channels x (max_frames + 2 * lookback) columns. The current
// block is written at write_pos with its `lookback` past frames right before it; when a block would
// not fit, the last `lookback` columns move to the front first, so a rewind copies only lookback
// columns and every tap reads one contiguous run of columns.
class LookbackBuffer {
public:
  // Sizes and zeroes the storage; write_pos := lookback. May allocate.
  void Reset(int channels, int lookback, int max_frames);
  // Writes the first num_frames columns of input at write_pos, rewinding first when they would not
  // fit. write_pos is not advanced here. [audio thread] num_frames <= max_frames.
  QOR_AUDIO_THREAD void Write(const ConvInput& input, int num_frames);
  // write_pos += num_frames. [audio thread]
  void Advance(int num_frames) { write_pos += num_frames; }
  // Every column := column; write_pos := lookback. Adopts the column's row count when it differs.
  void Fill(const Eigen::Ref<const Eigen::VectorXf>& column);
  // Copies the most recently written column (the one before write_pos) into out, resizing out to
  // the channel count; before anything is written that is the uniform fill (zeros, or the column
  // of the last Fill).
  void CopyLastColumn(Eigen::VectorXf& out) const;

  const Eigen::MatrixXf& GetStorage() const { return storage; }
  Eigen::MatrixXf& GetStorage() { return storage; }
  int GetWritePos() const { return write_pos; }
  int GetLookback() const { return lookback; }
  int GetMaxFrames() const { return max_frames; }
  int GetChannels() const { return int(storage.rows()); }

private:
  Eigen::MatrixXf storage;
  int write_pos = 0;
  int lookback = 0;
  int max_frames = 0;
};

class DilatedConv {
public:
  DilatedConv() = default;
  DilatedConv(DilatedConv&&) = default;
  DilatedConv& operator=(DilatedConv&&) = default;
  DilatedConv(const DilatedConv&) = delete;
  DilatedConv& operator=(const DilatedConv&) = delete;

  // Chooses the layout and zeroes kernel_size taps, the bias (out_channels entries when do_bias)
  // and cached_column (in_channels entries); clears has_cached_column. Throws std::runtime_error
  //   "numGroups (" + groups + ") must be positive",
  //   "in_channels (" + in + ") must be divisible by numGroups (" + groups + ")",
  //   "out_channels (" + out + ") must be divisible by numGroups (" + groups + ")", in that order,
  // before changing anything. [loading thread]
  void SetSize(int in_channels, int out_channels, int kernel_size, bool do_bias, int dilation, int groups = 1);
  // Reads the weights (order in conv.cpp), then the bias; clears has_cached_column. The caller has
  // checked that enough values remain. [loading thread]
  void SetWeights(WeightIterator& weights);
  // Sizes and zeroes the history and the output for blocks of up to max_frames. May allocate.
  void SetMaximumBufferSize(int max_frames);
  // The bytes a convolution of this shape holds once sized for blocks of max_frames: weights in
  // its layout, bias, settled column, history and output. From the shape alone, in 64 bits.
  static std::int64_t MemoryFootprint(int in_channels, int out_channels, int kernel_size, bool do_bias, int dilation,
                                      int groups, int max_frames);
  // Makes the history hold `column` in every frame, as if that input had always been present.
  void FillHistory(const Eigen::Ref<const Eigen::VectorXf>& column);
  // Convolves the next num_frames frames of input (in_channels rows) into the first num_frames
  // columns of GetOutput(). [audio thread] No allocation; num_frames <= max_frames.
  QOR_AUDIO_THREAD void Process(const ConvInput& input, int num_frames);

  // out_channels x max_frames; the first num_frames columns hold the last Process's result.
  const Eigen::MatrixXf& GetOutput() const { return output; }
  Eigen::MatrixXf& GetOutput() { return output; }

  int GetInChannels() const;
  int GetOutChannels() const;
  int GetKernelSize() const { return int(is_depthwise ? depthwise_weight.size() : weight.size()); }
  int GetDilation() const { return dilation; }
  int GetNumGroups() const { return num_groups; }
  bool IsDepthwise() const { return is_depthwise; }
  bool HasBias() const { return bias.size() > 0; }
  int GetMaxBufferSize() const { return max_buffer_size; }

  // Per-tap weights: out x in matrices (grouped layout) or per-channel vectors (depthwise).
  const std::vector<Eigen::MatrixXf>& GetWeight() const { return weight; }
  const std::vector<Eigen::VectorXf>& GetDepthwiseWeight() const { return depthwise_weight; }
  const Eigen::VectorXf& GetBias() const { return bias; }

  // The input history, for the WaveNet warm-up (last written column, storage, write position).
  const LookbackBuffer& GetHistory() const { return history; }
  LookbackBuffer& GetHistory() { return history; }

  // The settled input column slot of the WaveNet warm-up.
  const Eigen::VectorXf& GetCachedColumn() const { return cached_column; }
  Eigen::VectorXf& GetCachedColumn() { return cached_column; }
  bool HasCachedColumn() const { return has_cached_column; }
  void SetHasCachedColumn(bool value) { has_cached_column = value; }

private:
  std::vector<Eigen::MatrixXf> weight;
  std::vector<Eigen::VectorXf> depthwise_weight;
  bool is_depthwise = false;
  int channels = 0;
  Eigen::VectorXf bias;
  int dilation = 1;
  int num_groups = 1;
  LookbackBuffer history;
  Eigen::VectorXf cached_column;
  bool has_cached_column = false;
  Eigen::MatrixXf output;
  int max_buffer_size = 0;
  ConvKernel kernel = nullptr;
};

class PointwiseConv {
public:
  PointwiseConv() = default;
  // Same checks, messages and layout rule as DilatedConv::SetSize; weights and bias zeroed.
  PointwiseConv(int in_channels, int out_channels, bool bias, int groups = 1);
  PointwiseConv(PointwiseConv&&) = default;
  PointwiseConv& operator=(PointwiseConv&&) = default;
  PointwiseConv(const PointwiseConv&) = delete;
  PointwiseConv& operator=(const PointwiseConv&) = delete;

  // Reads the weights (order in conv.cpp), then the bias when it has one. [loading thread]
  void SetWeights(WeightIterator& weights);
  // Sizes the output to out_channels x max_frames (zeroed). May allocate.
  void SetMaximumBufferSize(int max_frames);
  // The bytes a convolution of this shape holds once sized for blocks of max_frames (weights,
  // bias, output). From the shape alone, in 64 bits.
  static std::int64_t MemoryFootprint(int in_channels, int out_channels, bool bias, int groups, int max_frames);
  // Writes the first num_frames columns of GetOutput() from the first num_frames columns of input.
  // [audio thread] No allocation; num_frames <= max_frames.
  QOR_AUDIO_THREAD void Process(const ConvInput& input, int num_frames);

  const Eigen::MatrixXf& GetOutput() const { return output; }
  Eigen::MatrixXf& GetOutput() { return output; }

  int GetInChannels() const { return is_depthwise ? channels : int(weight.cols()); }
  int GetOutChannels() const { return is_depthwise ? channels : int(weight.rows()); }
  int GetNumGroups() const { return num_groups; }
  bool IsDepthwise() const { return is_depthwise; }
  bool HasBias() const { return do_bias; }

  const Eigen::MatrixXf& GetWeight() const { return weight; }
  const Eigen::VectorXf& GetDepthwiseWeight() const { return depthwise_weight; }
  const Eigen::VectorXf& GetBias() const { return bias; }

private:
  Eigen::MatrixXf weight;
  Eigen::VectorXf depthwise_weight;
  bool is_depthwise = false;
  int channels = 0;
  Eigen::VectorXf bias;
  int num_groups = 1;
  Eigen::MatrixXf output;
  bool do_bias = false;
  ConvKernel kernel = nullptr;
};

} // namespace qor
