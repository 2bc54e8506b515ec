// A2FastModel<C>: the WaveNet of the fixed A2 shape (see a2_shape.h) with C = 3 or 8 channels,
// specialised so that every size is a compile-time constant.
//
// It computes the same function as the general WaveNet built from the same file and reads the same
// weight stream; only the order of the sums differs, so the two agree to float rounding. One
// input and one output channel.
//
// Phases: the constructor loads the weights [loading thread]; Reset / SetMaximumBufferSize size
// every ring and scratch buffer and may allocate [main thread]; Process [audio thread] allocates
// nothing for blocks of at most max_buffer_size frames. WarmUp keeps a cache of the settled state,
// so the warm-up that every Reset runs at the same level costs one pass over the rings.
#pragma once

#include <Eigen/Dense>
#include <array>
#include <vector>

#include "model/dsp.h"
#include "model/wavenet/a2_shape.h"

namespace qor::wavenet::a2_fast {

template <int C> class A2FastModel : public qor::DSP {
  static_assert(C == 3 || C == 8, "the A2 shape exists with 3 and 8 channels only");

public:
  // A frame is one column of C floats. Frames are stored channel by channel (one contiguous row per
  // channel), so the kernels run kLanes consecutive frames at once, one per vector lane, and each
  // tap is a fixed-size C x C product on C row vectors. Both channel counts share that layout.
  using Frame = Eigen::Matrix<float, C, 1>;
  using Square = Eigen::Matrix<float, C, C>; // (o, i): input channel i to output channel o
  using Frames = Eigen::Matrix<float, C, Eigen::Dynamic, Eigen::RowMajor>;
  // Frames per vector: 8 with AVX, 4 in baseline x86-64 builds.
  static constexpr int kLanes = Eigen::internal::packet_traits<float>::size;
  // Frames per step of the layer kernels (three vectors).
  static constexpr int kStep = 3 * kLanes;

  // A ring of past frames. Its length is a power of two, and the first `mirror` frames are
  // repeated past the end, so a tap reads any run of up to `mirror` frames as one contiguous run.
  struct Ring {
    // Zeroes everything: capacity = next power of two >= max_frames + lookback + kStep.
    void Resize(int max_frames, int lookback);
    // Appends the first n columns of block (n <= mirror), keeping the mirror in step.
    QOR_AUDIO_THREAD void Write(const Frames& block, int n);
    // Appends the n frames already written as one run from the write position (into columns up
    // to write_position + n, past `capacity` if need be), keeping the mirror in step.
    QOR_AUDIO_THREAD void Commit(int n);
    // Every frame, the mirror included, := frame; the write position restarts at the look-back.
    void Fill(const Frame& frame);
    Frame LastFrame() const { return frames.col((write_position - 1) & mask); }
    // Column of the frame `back` frames before the first frame of the block of n just written.
    int Start(int n, int back) const { return (write_position - n - back) & mask; }

    Frames frames; // capacity + mirror + kStep columns
    int capacity = 0;
    int mask = 0;
    int mirror = 0;
    int lookback = 0;
    int write_position = 0;
  };

  struct A2Layer {
    int kernel_size = 0;
    int dilation = 0;
    int lookback = 0;
    std::vector<Square> conv_weights; // one per tap, tap 0 the oldest frame
    Frame conv_bias = Frame::Zero();
    Frame mixin_weights = Frame::Zero();
    Square layer1x1_weights = Square::Zero();
    Frame layer1x1_bias = Frame::Zero();
    Ring history;
    Frame steady_frame = Frame::Zero();
  };

  // Consumes the weight stream (1871 values for 3 channels, 12146 for 8). Throws
  // std::runtime_error "A2FastModel: weight stream exhausted" when it is short, and
  // "A2FastModel: weight stream has <n> trailing bytes" (n values) when it is long.
  A2FastModel(std::vector<float> weights, double expected_sample_rate);

  using qor::DSP::WarmUp;
  // Settles the model to a constant input; a repeat at the cached level only refills the rings.
  void WarmUp(const double* constant_input, double* settled_output) override;
  bool HasDirectWarmUp() const override { return true; }
  // [audio thread] A block larger than max_buffer_size resizes first (allocating, history lost).
  QOR_AUDIO_THREAD void Process(double** input, double** output, int num_frames) override;
  // 6347: the layers' look-backs plus the head's 16 taps.
  int WarmUpSampleCount() const override { return warm_up_sample_count; }
  // Sizes and zeroes every ring and scratch buffer [main thread]; may allocate.
  void SetMaximumBufferSize(int max_buffer_size) override;

  // Read-only views for tests and diagnostics.
  const std::array<A2Layer, kA2LayerCount>& Layers() const { return layers; }
  const Ring& HeadHistory() const { return head_history; }

  // Length of the weight stream: 1871 for 3 channels, 12146 for 8.
  static constexpr int kWeightCount =
      C + kA2LayerCount * (3 * C + C * C) + kA2TapSum * C * C + kA2HeadKernelSize * C + 2;

protected:
  void LoadWeights(const std::vector<float>& weights);
  // Takes in the n frames the previous step wrote into the layer's ring, then runs its kernel,
  // which writes the layer's output into the next layer's ring.
  QOR_AUDIO_THREAD void ProcessLayer(int index, int n);
  template <int K, bool kLast> QOR_AUDIO_THREAD void RunLayerKernel(A2Layer& layer, Ring* next, int n);
  // Writes n frames of `head_sums` into the head ring and computes n output samples.
  QOR_AUDIO_THREAD void ProcessHead(int n);

private:
  std::array<A2Layer, kA2LayerCount> layers;
  Frame rechannel_weights = Frame::Zero();
  Eigen::Matrix<float, C, kA2HeadKernelSize> head_conv_weights; // (channel, tap), tap 0 the oldest
  float head_conv_bias = 0.0f;
  float head_scale = 1.0f;
  Ring head_history;
  Frame head_steady_frame = Frame::Zero();
  Frames head_sums; // sum over the layers of their activation outputs
  Eigen::VectorXf condition;
  Eigen::VectorXf output;
  bool has_warm_up_cache = false;
  double cached_level = 0.0;
  double cached_output = 0.0;
  int warm_up_sample_count = 0;
};

extern template class A2FastModel<3>;
extern template class A2FastModel<8>;

} // namespace qor::wavenet::a2_fast
