/*
 * Runs a neural audio model: a chain of dilated-convolution layer arrays, optionally followed by a
 * stack of activation-plus-convolution stages, and optionally steered by a second model that
 * computes the conditioning signal. The constructor checks shapes, weight count, memory and
 * warm-up cost, then builds the layers and loads their weights from one flat list.
 * SetMaximumBufferSize must size the buffers before audio can flow; Process then cuts blocks into
 * pieces, and each piece passes through input conversion, conditioning, the arrays and the final
 * scaling or head. WarmUp brings the convolution histories to the state that a constant input
 * would leave, replaying cached columns when the level is unchanged and the model has no condition
 * model.
 */
#include "model/wavenet/wavenet.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <stdexcept>
#include <string>
#include <utility>

#include "model/memory_budget.h"

namespace qor::wavenet {

using qor::activations::make_activation;

namespace {

std::string str(std::int64_t v) { return std::to_string(v); }

// A throw from the factory and a null result both end in the same error, so callers get either a
// usable activation or one consistent message.
std::shared_ptr<qor::activations::Activation> make_head_activation(const ActivationConfig& config)
{
  std::shared_ptr<qor::activations::Activation> activation;
  try {
    activation = make_activation(config);
  } catch (const std::exception&) {
    activation.reset();
  }
  if (!activation)
    throw std::runtime_error("WaveNet Head: unsupported activation for post-stack head");
  return activation;
}

// Stage s reads in_channels (first) or channels, and writes out_channels (last) or channels.
int stage_in(const HeadParams& p, std::size_t s) { return s == 0 ? p.in_channels : p.channels; }
// With kernel_sizes of length 3, in_channels 8, channels 16 and out_channels 1, the stages map 8
// to 16, 16 to 16 and 16 to 1. A single stage is both first and last, so it maps 8 straight to 1
// and channels is not used.
int stage_out(const HeadParams& p, std::size_t s)
{
  return s + 1 == p.kernel_sizes.size() ? p.out_channels : p.channels;
}

// The out channel count the base class is built with; the missing-array case is reported here
// because the base needs it before any other check can run.
int wavenet_out_channels(const std::vector<LayerArrayParams>& arrays, bool with_head,
                         const std::optional<HeadParams>& head)
{
  if (arrays.empty())
    throw std::runtime_error("WaveNet requires at least one layer array");
  // If with_head is set but the head is absent, this falls back to the last array's width so that
  // the base class can still be built; the constructor body then throws the specific error.
  return with_head && head ? head->out_channels : arrays.back().head_size;
}

} // namespace

void copy_last_column(const qor::LookbackBuffer& history, Eigen::VectorXf& column) { history.CopyLastColumn(column); }

// ---- Head ----

void Head::Validate(const HeadParams& params)
{
  // An empty list would leave no stage to produce an output, and stage_out relies on the list's
  // length to recognise the last stage.
  if (params.kernel_sizes.empty())
    throw std::runtime_error("WaveNet Head: kernel_sizes must be non-empty");
  for (const int k : params.kernel_sizes)
    if (k < 1)
      throw std::runtime_error("WaveNet Head: kernel_sizes entries must be >= 1");
  (void)make_head_activation(params.activation);
}

Head::Head(const HeadParams& params)
{
  // Validation comes first so that bad parameters throw before the stages are sized.
  Validate(params);
  stages.resize(params.kernel_sizes.size());
  for (std::size_t s = 0; s < stages.size(); ++s) {
    stages[s].activation = make_head_activation(params.activation);
    stages[s].conv.SetSize(stage_in(params, s), stage_out(params, s), params.kernel_sizes[s], true, 1, 1);
  }
}

// Has to mirror the shapes and the bias flag that the constructor passes to SetSize, because the
// model compares this count with the supplied weights before any stage exists.
std::int64_t Head::WeightCount(const HeadParams& params)
{
  std::int64_t n = 0;
  for (std::size_t s = 0; s < params.kernel_sizes.size(); ++s)
    n += conv_weight_count(stage_in(params, s), stage_out(params, s), params.kernel_sizes[s], true, 1);
  return n;
}

std::int64_t Head::MemoryFootprint(const HeadParams& params, int frames)
{
  qor::MemoryTally bytes;
  bytes.Add(sizeof(Head)).Block(std::int64_t(params.kernel_sizes.size()), sizeof(Stage));
  for (std::size_t s = 0; s < params.kernel_sizes.size(); ++s)
    bytes.Add(64).Add(qor::DilatedConv::MemoryFootprint(stage_in(params, s), stage_out(params, s),
                                                        params.kernel_sizes[s], true, 1, 1, frames));
  return bytes.Bytes();
}

std::int64_t Head::FrameWork(const HeadParams& params)
{
  // The tally serves as a plain accumulator here, so Bytes() returns operations per frame, not
  // bytes. Each stage adds one unit per input channel on top of its convolution.
  qor::MemoryTally work;
  for (std::size_t s = 0; s < params.kernel_sizes.size(); ++s)
    work.Add(qor::conv_frame_work(stage_in(params, s), stage_out(params, s), params.kernel_sizes[s], 1))
        .Add(stage_in(params, s));
  return work.Bytes();
}

// Stages consume the shared iterator in processing order and leave it just past the head's last
// weight, where the caller goes on reading.
void Head::SetWeights(qor::WeightIterator& weights)
{
  for (Stage& stage : stages)
    stage.conv.SetWeights(weights);
}

void Head::SetMaximumBufferSize(int frames)
{
  for (Stage& stage : stages)
    stage.conv.SetMaximumBufferSize(frames);
}

// Each stage activates its input in place and then convolves it, so the caller's matrix is
// overwritten, as is the output of every stage but the last. Callers must pass a matrix they can
// afford to lose.
QOR_AUDIO_THREAD void Head::Process(Eigen::MatrixXf& input, int num_frames)
{
  Eigen::MatrixXf* stage_input = &input;
  for (Stage& stage : stages) {
    stage.activation->Apply(stage_input->leftCols(num_frames));
    stage.conv.Process(*stage_input, num_frames);
    // The next stage works directly on this convolution's output buffer, which avoids a copy
    // between stages.
    stage_input = &stage.conv.GetOutput();
  }
}

// ---- WaveNet ----

// Construction checks, in this order (j is the array's index):
//   1. "WaveNet requires at least one layer array"
//   2. "input channels of WaveNet (i) don't match input channels of condition DSP (c)!\n"
//   3. with_head: "WaveNet: with_head is true but head configuration is missing",
//      "WaveNet head in_channels (h) must match last layer array head_size (s)", the head's checks;
//      without: "WaveNet: head configuration provided but with_head is false"
//   4. per array: "condition_size of layer j (k) doesn't match output channels of condition DSP (c)!\n",
//      the layers' checks, "channels of layer j (c) doesn't match head_size of preceding layer (h)!\n"
//   5. the sizes that chain the arrays together (input, condition and head widths), so that no
//      block reads or writes outside its matrices
//   6. the weight count, before anything large is allocated or any weight is read.
WaveNet::WaveNet(int in_channels_, const std::vector<LayerArrayParams>& arrays, float head_scale_, bool with_head,
                 std::optional<HeadParams> head_params, std::vector<float> weights,
                 std::unique_ptr<qor::DSP> condition_dsp_, double expected_sample_rate_)
    : qor::DSP(in_channels_, wavenet_out_channels(arrays, with_head, head_params), expected_sample_rate_)
    , condition_dsp(std::move(condition_dsp_))
    , head_scale(head_scale_)
    , cached_input_levels(std::size_t(in_channels), 0.0)
    , cached_output_levels(std::size_t(out_channels), 0.0)
    , piece_input(std::size_t(in_channels), nullptr)
    , piece_output(std::size_t(out_channels), nullptr)
{
  // The condition model is fed the same input channels as this model, so the two counts must
  // agree.
  if (condition_dsp && condition_dsp->InChannels() != in_channels)
    throw std::runtime_error("input channels of WaveNet (" + str(in_channels) +
                             ") don't match input channels of condition DSP (" + str(condition_dsp->InChannels()) +
                             ")!\n");
  if (with_head) {
    if (!head_params)
      throw std::runtime_error("WaveNet: with_head is true but head configuration is missing");
    if (head_params->in_channels != arrays.back().head_size)
      throw std::runtime_error("WaveNet head in_channels (" + str(head_params->in_channels) +
                               ") must match last layer array head_size (" + str(arrays.back().head_size) + ")");
    Head::Validate(*head_params);
  } else if (head_params)
    throw std::runtime_error("WaveNet: head configuration provided but with_head is false");

  // This loop finishes for all arrays before the next one starts, so a fault found here in a late
  // array is reported ahead of an input_size mismatch in array 0.
  for (std::size_t j = 0; j < arrays.size(); ++j) {
    const LayerArrayParams& p = arrays[j];
    if (condition_dsp && p.condition_size != condition_dsp->OutChannels())
      throw std::runtime_error("condition_size of layer " + str(std::int64_t(j)) + " (" + str(p.condition_size) +
                               ") doesn't match output channels of condition DSP (" +
                               str(condition_dsp->OutChannels()) + ")!\n");
    LayerArray::Validate(p);
    if (j >= 1 && p.channels != arrays[j - 1].head_size)
      throw std::runtime_error("channels of layer " + str(std::int64_t(j)) + " (" + str(p.channels) +
                               ") doesn't match head_size of preceding layer (" + str(arrays[j - 1].head_size) +
                               ")!\n");
  }

  // Without a condition model the input itself serves as the condition signal, so its width is the
  // input's channel count.
  const int condition_rows = condition_dsp ? condition_dsp->OutChannels() : in_channels;
  for (std::size_t j = 0; j < arrays.size(); ++j) {
    const LayerArrayParams& p = arrays[j];
    const std::string layer = "layer " + str(std::int64_t(j));
    // The first array reads the model input; each later one reads the layer output of its
    // predecessor, which is as wide as that predecessor's channels.
    const int expected_input = j == 0 ? in_channels : arrays[j - 1].channels;
    if (p.input_size != expected_input)
      throw std::runtime_error("input_size of " + layer + " (" + str(p.input_size) + ") doesn't match " +
                               (j == 0 ? "input channels of WaveNet (" : "channels of preceding layer (") +
                               str(expected_input) + ")!\n");
    // With a condition model this mismatch was already thrown in the loop above, which is why the
    // message speaks of the input channels.
    if (p.condition_size != condition_rows)
      throw std::runtime_error("condition_size of " + layer + " (" + str(p.condition_size) +
                               ") doesn't match input channels of WaveNet (" + str(condition_rows) + ")!\n");
    // A later array receives its predecessor's head output through ProcessChained, so the head
    // widths must line up as well as the layer widths.
    if (j >= 1 && p.HeadWidth() != arrays[j - 1].head_size)
      throw std::runtime_error("head width of " + layer + " (" + str(p.HeadWidth()) +
                               ") doesn't match head_size of preceding layer (" + str(arrays[j - 1].head_size) +
                               ")!\n");
  }

  // Counting first keeps a file that asks for huge layers but carries few weights from allocating
  // them, and guarantees SetWeights never reads past the end.
  std::int64_t expected = 1; // the output scale
  for (const LayerArrayParams& p : arrays)
    expected += LayerArray::WeightCount(p);
  if (with_head)
    expected += Head::WeightCount(*head_params);
  // Only a shortage is rejected here. Surplus weights pass this point and are reported by
  // SetWeights, once it knows how many were assigned.
  if (expected > std::int64_t(weights.size()))
    throw std::runtime_error("Weight mismatch: provided " + str(std::int64_t(weights.size())) +
                             " weights, but the model expects more.");
  expected_weight_count = expected;

  // Stacked causal convolutions add their reach: each looks back (kernel - 1) * dilation frames.
  // Three layers with kernel 3 and dilations 1, 2 and 4 give 2 + 4 + 8 = 14, and a head rechannel
  // with kernel 1 adds nothing.
  std::int64_t field = 0;
  for (const LayerArrayParams& p : arrays) {
    for (int i = 0; i < p.NumLayers(); ++i)
      field += (std::int64_t(p.kernel_sizes[std::size_t(i)]) - 1) * p.dilations[std::size_t(i)];
    field += (std::int64_t(p.head_kernel_size) - 1) * p.head_dilation;
  }
  // Head stages are built with a dilation of 1, so each adds just its kernel size minus one.
  if (with_head)
    for (const int k : head_params->kernel_sizes)
      field += k - 1;
  // The sum is kept in 64 bits and clamped before narrowing, so huge dilations saturate instead of
  // wrapping to a negative int.
  field = std::min<std::int64_t>(field, INT_MAX);
  stack_receptive_field = int(field);
  // Without a condition model the extra frame is the current one, so a reach of 14 gives a
  // receptive field of 15. With one, its warm-up length is added instead: 14 + 100 = 114.
  // stack_receptive_field keeps the 14 for the case where the condition model settles by itself.
  const std::int64_t extra = condition_dsp ? std::max(0, condition_dsp->WarmUpSampleCount()) : 1;
  receptive_field = int(std::min<std::int64_t>(field + extra, INT_MAX));

  // The memory the model will hold (which grows linearly with the block size, budgeted for the
  // blocks a load is budgeted at) and the warm-up's work are checked here, before any layer is
  // built.
  qor::MemoryTally work;
  for (const LayerArrayParams& p : arrays)
    work.Add(LayerArray::FrameWork(p));
  if (with_head)
    work.Add(Head::FrameWork(*head_params));
  own_frame_work = work.Bytes();
  const int condition_channels = condition_dsp ? condition_dsp->OutChannels() : 0;
  // Two samples fix the straight line of bytes against block size. If one frame needs 1500 bytes
  // and two need 1900, the slope is 400 and the fixed part 1100, so 64 frames are estimated at
  // 1100 + 64 * 400 = 26700.
  const std::int64_t at_one = OwnMemoryFootprint(in_channels, arrays, head_params, condition_channels, 1);
  const std::int64_t at_two = OwnMemoryFootprint(in_channels, arrays, head_params, condition_channels, 2);
  own_footprint_per_frame = std::max<std::int64_t>(0, at_two - at_one);
  own_footprint_fixed = std::max<std::int64_t>(0, at_one - own_footprint_per_frame);
  // MemoryFootprint and WarmUpWork read members assigned above (the footprint pair, own_frame_work
  // and both receptive fields), so these checks cannot move earlier in the constructor.
  qor::check_memory_budget(MemoryFootprint(48000.0, qor::kBudgetBlockFrames),
                           "the WaveNet at blocks of " + str(qor::kBudgetBlockFrames) + " frames");
  qor::check_warm_up_work(WarmUpWork(), "the WaveNet (receptive field " + str(receptive_field) + " frames, " +
                                            str(FrameWork()) + " multiply-adds a frame)");

  if (with_head)
    head.emplace(*head_params);
  // Reserving up front keeps emplace_back from relocating arrays that are already built.
  layer_arrays.reserve(arrays.size());
  for (const LayerArrayParams& p : arrays)
    layer_arrays.emplace_back(p);
  SetWeights(weights);
}

WaveNet::~WaveNet() = default;

// The flat list is ordered as every layer array in turn, then the head if there is one, then a
// single final value for the output scale. Changing the order in which parts consume the iterator
// would misread existing weight files.
void WaveNet::SetWeights(const std::vector<float>& weights)
{
  if (expected_weight_count > std::int64_t(weights.size()))
    throw std::runtime_error("Weight mismatch: provided " + str(std::int64_t(weights.size())) +
                             " weights, but the model expects more.");
  qor::WeightIterator it = weights.begin();
  for (LayerArray& array : layer_arrays)
    array.SetWeights(it);
  if (head)
    head->SetWeights(it);
  // One weight must be left at this point, the scale. The assertion vanishes in builds with
  // NDEBUG, while the check below still prevents reading past the end.
  assert(it - weights.begin() == expected_weight_count - 1);
  if (it == weights.end())
    throw std::runtime_error("Weight mismatch: provided " + str(std::int64_t(weights.size())) +
                             " weights, but the model expects more.");
  head_scale = *(it++);
  const std::int64_t assigned = it - weights.begin();
  // Leftover weights mean that the configuration and the list describe different models, so the
  // load fails rather than dropping them.
  if (it != weights.end())
    throw std::runtime_error("Weight mismatch: assigned " + str(assigned) + " weights, but " +
                             str(std::int64_t(weights.size())) + " were provided.");
}

// Visits the layer convolutions, the head rechannels and the head stages, but nothing inside the
// condition model. The cached warm-up saves and restores histories through this walk, so a
// convolution left out of it would keep stale history on a cache hit.
template <class F> void WaveNet::ForEachConv(F&& f)
{
  for (LayerArray& array : layer_arrays) {
    for (Layer& layer : array.GetLayers())
      f(layer.GetConv());
    f(array.GetHeadRechannel());
  }
  if (head)
    for (Head::Stage& stage : head->GetStages())
      f(stage.conv);
}

// Without a condition model WarmUp handles the settling itself; otherwise the answer depends on
// whether the condition model can do so, and nested models pass the question down.
bool WaveNet::HasDirectWarmUp() const { return condition_dsp ? condition_dsp->HasDirectWarmUp() : true; }

void WaveNet::SetWarmUpOnReset(bool warm_up)
{
  qor::DSP::SetWarmUpOnReset(warm_up);
  if (condition_dsp)
    condition_dsp->SetWarmUpOnReset(warm_up);
}

// Covers what this model holds itself; the condition model's own memory is added in
// MemoryFootprint. It takes parameters instead of built layers so that the constructor can call it
// before allocating them. A condition_channels of 0 means there is no condition model.
std::int64_t WaveNet::OwnMemoryFootprint(int in_channels, const std::vector<LayerArrayParams>& arrays,
                                         const std::optional<HeadParams>& head, int condition_channels, int frames)
{
  const std::int64_t F = std::max(frames, 0);
  const int condition_rows = condition_channels > 0 ? condition_channels : in_channels;
  qor::MemoryTally bytes;
  bytes.Add(sizeof(WaveNet)).FloatMatrix(in_channels, F).FloatMatrix(condition_rows, F);
  // These are the double-precision buffers that carry the signal to and from the condition model,
  // one of F samples per channel on each side.
  if (condition_channels > 0)
    bytes.Add(in_channels, qor::MemoryTally().Block(F, 8).Bytes())
        .Add(condition_channels, qor::MemoryTally().Block(F, 8).Bytes());
  bytes.Block(std::int64_t(arrays.size()), sizeof(LayerArray));
  for (const LayerArrayParams& p : arrays)
    bytes.Add(LayerArray::MemoryFootprint(p, frames));
  if (head)
    bytes.Add(Head::MemoryFootprint(*head, frames)).FloatMatrix(arrays.empty() ? 0 : arrays.back().head_size, F);
  return bytes.Block(in_channels, 16).Block(arrays.empty() ? 0 : arrays.back().head_size, 16).Bytes();
}

std::int64_t WaveNet::FrameWork() const
{
  return qor::MemoryTally().Add(own_frame_work).Add(condition_dsp ? condition_dsp->FrameWork() : 0).Bytes();
}

std::int64_t WaveNet::WarmUpWork() const
{
  // Whole blocks: up to one more block than the frames (see WarmUp).
  const std::int64_t block = qor::kBudgetBlockFrames;
  // A condition model that settles by itself is charged its own cost once, and the frames run
  // afterwards cover only the stack's reach. Otherwise the full receptive field is run through
  // both models together.
  if (condition_dsp && condition_dsp->HasDirectWarmUp())
    return qor::MemoryTally()
        .Add(condition_dsp->WarmUpWork())
        .Add(std::int64_t(stack_receptive_field) + block, FrameWork())
        .Bytes();
  return qor::MemoryTally().Add(std::int64_t(receptive_field) + block, FrameWork()).Bytes();
}

std::int64_t WaveNet::MemoryFootprint(double sample_rate, int max_buffer_size_) const
{
  const std::int64_t frames = std::max(max_buffer_size_, 0);
  qor::MemoryTally bytes;
  bytes.Add(own_footprint_fixed).Add(frames, own_footprint_per_frame);
  if (condition_dsp) {
    // A condition model that declares a rate is measured at that rate; zero or a negative value
    // means unknown, and the caller's rate is used.
    const double own_rate = condition_dsp->ExpectedSampleRate();
    bytes.Add(condition_dsp->MemoryFootprint(own_rate > 0.0 ? own_rate : sample_rate, max_buffer_size_));
  }
  return bytes.Bytes();
}

void WaveNet::SetMaximumBufferSize(int frames)
{
  // The budget is checked before any buffer is resized, so a refused block size throws with the
  // current buffers still in place.
  qor::check_memory_budget(MemoryFootprint(has_processing_sample_rate ? processing_sample_rate : 48000.0, frames),
                           "the WaveNet at blocks of " + str(frames) + " frames");
  qor::DSP::SetMaximumBufferSize(frames);
  const int input_rows = GetInputArrayChannels();
  input_array.setZero(input_rows, frames);
  if (condition_dsp) {
    // A Reset, not only SetMaximumBufferSize: composite condition models size their children only
    // there. It runs at the condition model's own rate (equal to this model's), without its
    // warm-up, which this model's WarmUp drives.
    const double own_rate = condition_dsp->ExpectedSampleRate();
    const double rate = own_rate > 0.0 ? own_rate : (has_processing_sample_rate ? processing_sample_rate : 48000.0);
    const bool condition_warm_up = condition_dsp->WarmUpOnReset();
    condition_dsp->SetWarmUpOnReset(false);
    condition_dsp->Reset(rate, frames);
    condition_dsp->SetWarmUpOnReset(condition_warm_up);

    const int rows = condition_dsp->OutChannels();
    condition.setZero(rows, frames);
    condition_input.assign(std::size_t(input_rows), std::vector<double>(std::size_t(std::max(frames, 0)), 0.0));
    condition_output.assign(std::size_t(rows), std::vector<double>(std::size_t(std::max(frames, 0)), 0.0));
    // The assignments above may have moved the sample storage, so the pointer tables are rebuilt
    // on each resize; Process hands them straight to the condition model.
    condition_input_ptrs.clear();
    for (auto& buffer : condition_input)
      condition_input_ptrs.push_back(buffer.data());
    condition_output_ptrs.clear();
    for (auto& buffer : condition_output)
      condition_output_ptrs.push_back(buffer.data());
  } else
    condition.setZero(input_rows, frames);
  for (LayerArray& array : layer_arrays)
    array.SetMaximumBufferSize(frames);
  if (head) {
    head->SetMaximumBufferSize(frames);
    // The head overwrites its input, so it gets a matrix of its own, as wide as the last array's
    // head output.
    head_input.setZero(layer_arrays.back().GetHeadOutput().rows(), frames);
  }
}

// Narrows the host's double samples to float, one row per channel, and writes the first num_frames
// columns. The caller must keep num_frames within the size set by SetMaximumBufferSize.
QOR_AUDIO_THREAD void WaveNet::SetInputArray(double** input, int num_frames)
{
  for (int c = 0; c < in_channels; ++c)
    input_array.row(c).head(num_frames) = Eigen::Map<const Eigen::RowVectorXd>(input[c], num_frames).cast<float>();
}

// Fills the condition matrix that every layer array reads, so it must run after SetInputArray and
// before the arrays.
QOR_AUDIO_THREAD void WaveNet::PrepareCondition(int num_frames)
{
  if (!condition_dsp) {
    condition.leftCols(num_frames) = input_array.leftCols(num_frames);
    return;
  }
  // The condition model takes double samples, so the input that was already rounded to float is
  // widened again. It therefore sees the rounded values, which WarmUp has to reproduce.
  for (std::size_t c = 0; c < condition_input.size(); ++c)
    Eigen::Map<Eigen::RowVectorXd>(condition_input[c].data(), num_frames) =
        input_array.row(Eigen::Index(c)).head(num_frames).cast<double>();
  condition_dsp->Process(condition_input_ptrs.data(), condition_output_ptrs.data(), num_frames);
  for (std::size_t c = 0; c < condition_output.size(); ++c)
    condition.row(Eigen::Index(c)).head(num_frames) =
        Eigen::Map<const Eigen::RowVectorXd>(condition_output[c].data(), num_frames).cast<float>();
}

QOR_AUDIO_THREAD void WaveNet::Process(double** input, double** output, int num_frames)
{
  // Long blocks run in pieces: a piece's signals then stay in the core's caches from layer to
  // layer, which is faster than streaming whole large blocks through every layer. The pieces also
  // keep a block longer than the buffers from writing past them. The model is causal, so the
  // split is invisible in the output.
  const int piece = std::min(max_buffer_size, kPieceFrames);
  if (num_frames <= piece) {
    ProcessBlock(input, output, num_frames);
    return;
  }
  if (piece <= 0) { // not sized yet: silence rather than unwritten output
    for (int c = 0; c < out_channels; ++c)
      std::fill_n(output[c], num_frames, 0.0);
    return;
  }
  // With pieces of 64 frames, a block of 150 runs as 64, 64 and 22, starting at 0, 64 and 128. The
  // offset pointers go into member vectors sized in the constructor, so the audio thread allocates
  // nothing for them.
  for (int start = 0; start < num_frames; start += piece) {
    const int n = std::min(piece, num_frames - start);
    for (int c = 0; c < in_channels; ++c)
      piece_input[std::size_t(c)] = input[c] + start;
    for (int c = 0; c < out_channels; ++c)
      piece_output[std::size_t(c)] = output[c] + start;
    ProcessBlock(piece_input.data(), piece_output.data(), n);
  }
}

QOR_AUDIO_THREAD void WaveNet::ProcessBlock(double** input, double** output, int num_frames)
{
  const int n = num_frames;
  SetInputArray(input, n);
  PrepareCondition(n);

  // The first array has no predecessor to supply a head signal, so its accumulator is cleared;
  // each later array continues from the head output of the one before it.
  layer_arrays.front().ClearHeadAccumulator(n);
  layer_arrays.front().Process(input_array, condition, n);
  for (std::size_t j = 1; j < layer_arrays.size(); ++j)
    layer_arrays[j].ProcessChained(layer_arrays[j - 1].GetLayerOutput(), condition, layer_arrays[j - 1].GetHeadOutput(),
                                   n);

  const Eigen::MatrixXf& y = layer_arrays.back().GetHeadOutput();
  if (!head) {
    // Without a head, out_channels equals the last array's head_size, so the rows of y match the
    // outputs one to one.
    for (int c = 0; c < out_channels; ++c)
      Eigen::Map<Eigen::RowVectorXd>(output[c], n) = (head_scale * y.row(c).head(n)).cast<double>();
    return;
  }
  // Here the scale is applied before the head, not after it. The head begins with an activation,
  // so moving the scale past it would generally change the sound. Writing to head_input also
  // leaves the array's own output intact.
  head_input.leftCols(n).noalias() = head_scale * y.leftCols(n);
  head->Process(head_input, n);
  const Eigen::MatrixXf& out = head->GetOutput();
  for (int c = 0; c < out_channels; ++c)
    Eigen::Map<Eigen::RowVectorXd>(output[c], n) = out.row(c).head(n).cast<double>();
}

// Takes one of three routes: settle the condition model directly and then the stack, run the base
// class warm-up for both together, or, with no condition model, reuse cached columns where
// possible. Null constant_input means silence, and null settled_output means the caller doesn't
// need the final levels.
void WaveNet::WarmUp(const double* constant_input, double* settled_output)
{
  if (condition_dsp && condition_dsp->HasDirectWarmUp()) {
    // The level conversion below needs at least one column in input_array, and the later run takes
    // its chunk length from max_buffer_size, so an unsized model is sized first.
    if (max_buffer_size == 0)
      SetMaximumBufferSize(4096);
    // The condition model sees the levels rounded to float, as it does in Process.
    std::vector<double> levels(static_cast<std::size_t>(in_channels), 0.0);
    std::vector<double*> level_ptrs(static_cast<std::size_t>(in_channels));
    for (int c = 0; c < in_channels; ++c) {
      if (constant_input != nullptr)
        levels[std::size_t(c)] = constant_input[c];
      level_ptrs[std::size_t(c)] = &levels[std::size_t(c)];
    }
    // Column 0 of input_array is borrowed to round the levels exactly as Process would; the
    // warm-up run that follows overwrites it when it processes frames.
    SetInputArray(level_ptrs.data(), 1);
    std::vector<double> rounded(static_cast<std::size_t>(GetInputArrayChannels()));
    for (std::size_t c = 0; c < rounded.size(); ++c)
      rounded[c] = double(input_array(Eigen::Index(c), 0));
    // The condition model must settle before the stack runs, because the frames run next cover
    // only the stack's reach and would otherwise record a condition signal that is still moving.
    condition_dsp->WarmUp(rounded.data(), nullptr);
    WarmUpSteadyState(constant_input, settled_output);
    return;
  }
  if (condition_dsp) {
    qor::DSP::WarmUp(constant_input, settled_output);
    return;
  }

  if (max_buffer_size == 0)
    SetMaximumBufferSize(4096);
  // The cache counts only if every channel has the same level as last time and every convolution
  // holds a saved column. The negated comparison makes a NaN level a miss, since NaN equals
  // nothing.
  bool hit = true;
  for (int c = 0; c < in_channels; ++c) {
    const double level = constant_input != nullptr ? constant_input[c] : 0.0;
    if (!(cached_input_levels[std::size_t(c)] == level))
      hit = false;
  }
  ForEachConv([&](qor::DilatedConv& conv) { hit = hit && conv.HasCachedColumn(); });

  // A hit rebuilds the histories without running any audio through the layers, and the output
  // levels saved by the earlier run are still the right answer.
  if (hit)
    FillConvHistories();
  else {
    qor::DSP::WarmUp(constant_input, cached_output_levels.data());
    for (int c = 0; c < in_channels; ++c)
      cached_input_levels[std::size_t(c)] = constant_input != nullptr ? constant_input[c] : 0.0;
    // Once a constant input has settled, the columns of a history are alike, so the last one is
    // enough to rebuild the whole history later.
    ForEachConv([](qor::DilatedConv& conv) {
      copy_last_column(conv.GetHistory(), conv.GetCachedColumn());
      conv.SetHasCachedColumn(true);
    });
  }
  if (settled_output != nullptr)
    std::copy(cached_output_levels.begin(), cached_output_levels.end(), settled_output);
}

void WaveNet::FillConvHistories()
{
  ForEachConv([](qor::DilatedConv& conv) { conv.FillHistory(conv.GetCachedColumn()); });
}

// Runs the constant input through Process for at least the stack's reach, on the assumption that
// the condition model has already settled.
void WaveNet::WarmUpSteadyState(const double* constant_input, double* settled_output)
{
  const int frames = std::max(0, stack_receptive_field);
  // A stack without any reach has no history to fill, so there is work to do only if the caller
  // wants the output level; that case runs a single frame.
  if (frames == 0 && settled_output == nullptr)
    return;
  const int chunk = frames > 0 ? std::max(1, max_buffer_size) : 1;
  std::vector<std::vector<double>> inputs(static_cast<std::size_t>(in_channels));
  std::vector<std::vector<double>> outputs(static_cast<std::size_t>(out_channels));
  std::vector<double*> in_ptrs(static_cast<std::size_t>(in_channels));
  std::vector<double*> out_ptrs(static_cast<std::size_t>(out_channels));
  for (int c = 0; c < in_channels; ++c) {
    inputs[std::size_t(c)].assign(std::size_t(chunk), constant_input != nullptr ? constant_input[c] : 0.0);
    in_ptrs[std::size_t(c)] = inputs[std::size_t(c)].data();
  }
  for (int c = 0; c < out_channels; ++c) {
    outputs[std::size_t(c)].assign(std::size_t(chunk), 0.0);
    out_ptrs[std::size_t(c)] = outputs[std::size_t(c)].data();
  }
  // Whole chunks are run, so the total may overshoot: 100 frames in chunks of 64 take two passes,
  // 128 frames. The extra frames are harmless to the result because the input is constant.
  int remaining = frames;
  do {
    Process(in_ptrs.data(), out_ptrs.data(), chunk);
    remaining -= chunk;
  } while (remaining > 0);
  // The last sample of the last chunk has the most history behind it, so it is the one reported as
  // the settled level.
  if (settled_output != nullptr)
    for (int c = 0; c < out_channels; ++c)
      settled_output[c] = outputs[std::size_t(c)][std::size_t(chunk - 1)];
}

} // namespace qor::wavenet
