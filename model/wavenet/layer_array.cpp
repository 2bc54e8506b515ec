/*
 * Runs one stage of a WaveNet on blocks of frames: the input is widened to the channel count,
 * passed through the layers in turn, and the layers' head outputs are summed and projected to the
 * head size. Weights are loaded and buffers sized before the first block. The sum persists between
 * calls, so each block has to start by clearing or seeding it. The static functions work out cost
 * from the parameters alone, mirroring the same chain.
 */
#include "model/wavenet/layer_array.h"

#include "model/memory_budget.h"

namespace qor::wavenet {

LayerArray::LayerArray(const LayerArrayParams& params)
    : rechannel(params.input_size, params.channels, false, 1)
    , head_width(params.HeadWidth())
{
  head_rechannel.SetSize(head_width, params.head_size, params.head_kernel_size, params.head_bias, params.head_dilation,
                         1);
  layers.reserve(params.dilations.size());
  for (int i = 0; i < params.NumLayers(); ++i)
    layers.emplace_back(LayerParams::FromArray(params, i));
}

void LayerArray::Validate(const LayerArrayParams& params)
{
  for (int i = 0; i < params.NumLayers(); ++i)
    Layer::Validate(LayerParams::FromArray(params, i));
}

std::int64_t LayerArray::WeightCount(const LayerArrayParams& params)
{
  // The rechannel has no bias, so input size 1 and 16 channels give 16 values.
  std::int64_t n = conv_weight_count(params.input_size, params.channels, 1, false, 1);
  for (int i = 0; i < params.NumLayers(); ++i)
    n += Layer::WeightCount(LayerParams::FromArray(params, i));
  // Dilation spaces the taps without adding any, so it plays no part here. Head width 8, head size
  // 1, kernel 1 and a bias give 8 + 1 = 9.
  n += conv_weight_count(params.HeadWidth(), params.head_size, params.head_kernel_size, params.head_bias, 1);
  return n;
}

std::int64_t LayerArray::MemoryFootprint(const LayerArrayParams& params, int frames)
{
  qor::MemoryTally bytes;
  bytes.Add(sizeof(LayerArray))
      .Add(qor::PointwiseConv::MemoryFootprint(params.input_size, params.channels, false, 1, frames));
  for (int i = 0; i < params.NumLayers(); ++i)
    bytes.Add(Layer::MemoryFootprint(LayerParams::FromArray(params, i), frames));
  bytes.Add(qor::DilatedConv::MemoryFootprint(params.HeadWidth(), params.head_size, params.head_kernel_size,
                                              params.head_bias, params.head_dilation, 1, frames));
  return bytes.FloatMatrix(params.HeadWidth(), frames).Bytes();
}

std::int64_t LayerArray::FrameWork(const LayerArrayParams& params)
{
  qor::MemoryTally work;
  work.Add(qor::conv_frame_work(params.input_size, params.channels, 1, 1));
  // The extra HeadWidth() is the cost of adding one layer's head output into the accumulator: one
  // addition per row and frame.
  for (int i = 0; i < params.NumLayers(); ++i)
    work.Add(Layer::FrameWork(LayerParams::FromArray(params, i))).Add(params.HeadWidth());
  return work.Add(qor::conv_frame_work(params.HeadWidth(), params.head_size, params.head_kernel_size, 1)).Bytes();
}

void LayerArray::SetWeights(qor::WeightIterator& weights)
{
  // All parts advance the same iterator, so this order is the weight layout; swapping two calls
  // would load values into the wrong tensors.
  rechannel.SetWeights(weights);
  for (Layer& layer : layers)
    layer.SetWeights(weights);
  head_rechannel.SetWeights(weights);
}

void LayerArray::SetMaximumBufferSize(int frames)
{
  rechannel.SetMaximumBufferSize(frames);
  head_rechannel.SetMaximumBufferSize(frames);
  for (Layer& layer : layers)
    layer.SetMaximumBufferSize(frames);
  // Fixes the column capacity: later blocks may not exceed this many frames.
  head_accumulator.setZero(head_width, frames);
}

QOR_AUDIO_THREAD void LayerArray::ClearHeadAccumulator(int num_frames)
{
  head_accumulator.leftCols(num_frames).setZero();
}

QOR_AUDIO_THREAD void LayerArray::Process(const qor::ConvInput& input, const qor::ConvInput& condition, int num_frames)
{
  rechannel.Process(input, num_frames);
  // Points at the buffer of the previous stage, so no block is copied between layers.
  const Eigen::MatrixXf* layer_input = &rechannel.GetOutput();
  for (Layer& layer : layers) {
    layer.Process(*layer_input, condition, num_frames);
    // Adds to what the accumulator already holds; Process itself never zeroes it.
    add_columns(head_accumulator, layer.GetHeadOutput(), num_frames);
    layer_input = &layer.GetOutput();
  }
  head_rechannel.Process(head_accumulator, num_frames);
}

QOR_AUDIO_THREAD void LayerArray::ProcessChained(const qor::ConvInput& input, const qor::ConvInput& condition,
                                                 const qor::ConvInput& head_input, int num_frames)
{
  // Overwrites the old sum, so no clear is needed first. Assigning to a block cannot resize it, so
  // head_input's rows must equal head_width.
  head_accumulator.leftCols(num_frames) = head_input.leftCols(num_frames);
  Process(input, condition, num_frames);
}

} // namespace qor::wavenet
