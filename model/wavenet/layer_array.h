// A WaveNet layer array: an input rechannel, a chain of layers and a head rechannel.
//
//   input --rechannel--> layer 0 --> layer 1 --> ... --> last layer output (next array's input)
//                           |           |                    |
//   head input (or 0) ----> + --------> + ----> ... -------> + = head_accumulator --head_rechannel--> head output
//
// Phases: the constructor and SetWeights run on the loading thread; SetMaximumBufferSize sizes every
// buffer (may allocate); Process / ProcessChained [audio thread] allocate nothing.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "model/conv.h"
#include "model/wavenet/layer.h"
#include "model/wavenet/wavenet_config.h"

namespace qor::wavenet {

class LayerArray {
public:
  // Builds the rechannel, the head rechannel, then the layers in order. The layers' checks pass
  // through.
  explicit LayerArray(const LayerArrayParams& params);
  LayerArray(LayerArray&&) = default;
  LayerArray& operator=(LayerArray&&) = default;

  // The constructor's checks, without building anything.
  static void Validate(const LayerArrayParams& params);
  // Values SetWeights reads, from the parameters alone (64-bit).
  static std::int64_t WeightCount(const LayerArrayParams& params);
  // The bytes an array of these parameters holds once sized for blocks of frames (64-bit).
  static std::int64_t MemoryFootprint(const LayerArrayParams& params, int frames);
  // Multiply-adds per frame of an array of these parameters (64-bit).
  static std::int64_t FrameWork(const LayerArrayParams& params);

  // Weights: rechannel, each layer in order, then head_rechannel (taps, then biases when head_bias).
  void SetWeights(qor::WeightIterator& weights);
  void SetMaximumBufferSize(int frames);

  // [audio thread] Zeroes the first num_frames columns of the head accumulator (first array).
  void ClearHeadAccumulator(int num_frames);
  // [audio thread] Runs the array, adding the layers' head outputs into the head accumulator.
  // input: input_size rows; condition: condition_size rows.
  void Process(const qor::ConvInput& input, const qor::ConvInput& condition, int num_frames);
  // [audio thread] The head accumulator starts from head_input (HeadWidth() rows), then Process.
  void ProcessChained(const qor::ConvInput& input, const qor::ConvInput& condition, const qor::ConvInput& head_input,
                      int num_frames);

  // The last layer's output: the next array's input (channels rows).
  const Eigen::MatrixXf& GetLayerOutput() const { return layers.back().GetOutput(); }
  // The array's head output (head_size rows).
  const Eigen::MatrixXf& GetHeadOutput() const { return head_rechannel.GetOutput(); }

  int HeadWidth() const { return head_width; }
  std::vector<Layer>& GetLayers() { return layers; }
  const std::vector<Layer>& GetLayers() const { return layers; }
  qor::DilatedConv& GetHeadRechannel() { return head_rechannel; }
  const qor::DilatedConv& GetHeadRechannel() const { return head_rechannel; }

private:
  qor::PointwiseConv rechannel;
  std::vector<Layer> layers;
  Eigen::MatrixXf head_accumulator;
  qor::DilatedConv head_rechannel;
  int head_width;
};

} // namespace qor::wavenet
