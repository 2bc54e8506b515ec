/*
 * Runs a block of signal and its condition through a dilated convolution, a projection of the
 * condition, an activation and optional 1x1 convolutions, with optional condition-driven
 * modulation between the stages. The convolution's output buffer is the shared workspace: the
 * mixin, the in-place modulation and the activation rewrite it in turn, and the 1x1 convolutions
 * then read its first bottleneck rows. A layer is constructed first, and needs its weights read
 * and its buffers sized before Process. Beside this signal path, static functions check and
 * measure a layer from its parameters alone. They share the constructor's rules on which parts
 * exist and how wide they are, so a new part has to be added to the constructor, the weight reader
 * and these functions together.
 */
#include "model/wavenet/layer.h"

#include "model/memory_budget.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace qor::wavenet {

using qor::activations::make_activation;

// Precondition: groups is not zero and divides both channel counts, otherwise the integer
// divisions drop weights from the count. With 8 channels in, 16 out, kernel 6 and bias, one group
// gives 6 * 8 * 16 + 16 = 784, and two groups give 6 * 4 * 8 * 2 + 16 = 400.
std::int64_t conv_weight_count(std::int64_t in_channels, std::int64_t out_channels, std::int64_t kernel_size, bool bias,
                               std::int64_t groups)
{
  // Depthwise (in = out = groups) keeps one weight per channel and tap; otherwise only the diagonal
  // blocks of the grouped layout are read, in x out / groups per tap.
  const std::int64_t taps = in_channels == groups && out_channels == groups
                                ? kernel_size * in_channels
                                : kernel_size * (in_channels / groups) * (out_channels / groups) * groups;
  return taps + (bias ? out_channels : 0);
}

QOR_AUDIO_THREAD void add_columns(Eigen::MatrixXf& dst, const qor::ConvInput& src, int num_frames)
{
  const Eigen::Index rows = src.rows();
  // The flat run is valid only if neither side has gaps between columns. dst is a plain matrix, so
  // matching its row count is enough, but src may be a view: 8 rows of a 16-row matrix have stride
  // 16, and a flat read would pull in the other 8 rows. The fallback also covers a dst taller than
  // src, whose lower rows stay unchanged.
  if (src.outerStride() == rows && dst.rows() == rows)
    Eigen::Map<Eigen::ArrayXf>(dst.data(), rows * num_frames) +=
        Eigen::Map<const Eigen::ArrayXf>(src.data(), rows * num_frames);
  else
    dst.topLeftCorner(rows, num_frames) += src.leftCols(num_frames);
}

namespace {

// z(:, j) += w * c(0, j): the mixin of a one-channel condition. Fixed heights unroll into whole
// vector registers.
template <int R>
void rank1_update_fixed(Eigen::MatrixXf& z, const float* w, const float* c, Eigen::Index c_stride, int n)
{
  using Vec = Eigen::Matrix<float, R, 1>;
  // A local copy cannot overlap out, so the weights need not be read again from memory after each
  // column is written.
  const Vec weights = Eigen::Map<const Vec>(w);
  // Columns are addressed as j * R, so z must have exactly R rows; the switch in rank1_update
  // guarantees that.
  float* out = z.data();
  for (int j = 0; j < n; ++j)
    Eigen::Map<Vec>(out + Eigen::Index(j) * R) += weights * c[j * c_stride];
}

// Picks the fixed-height kernel from the height of z, which is the doubled width when the layer is
// gated or blended: a bottleneck of 8 gives 8 rows without gating and 16 with it. w must hold one
// weight per row of z.
void rank1_update(Eigen::MatrixXf& z, const Eigen::VectorXf& w, const qor::ConvInput& c, int n)
{
  // The condition may be one row of a taller matrix, so consecutive frames lie outerStride floats
  // apart, not necessarily one.
  const Eigen::Index stride = c.outerStride();
  switch (z.rows()) {
  case 8:
    return rank1_update_fixed<8>(z, w.data(), c.data(), stride, n);
  case 16:
    return rank1_update_fixed<16>(z, w.data(), c.data(), stride, n);
  case 32:
    return rank1_update_fixed<32>(z, w.data(), c.data(), stride, n);
  // Every other height, such as 3 or 12, takes the general product. noalias skips a temporary and
  // is valid because w and c do not share memory with z.
  default:
    z.leftCols(n).noalias() += w * c.row(0).head(n);
  }
}

} // namespace

// ---- LayerParams ----

LayerParams LayerParams::FromArray(const LayerArrayParams& array, int index)
{
  // Only the kernel size, dilation, two activations and gating mode are looked up per layer; the
  // remaining values are the same for every layer of the array. The index is not checked here.
  const auto i = static_cast<std::size_t>(index);
  LayerParams p;
  p.condition_size = array.condition_size;
  p.channels = array.channels;
  p.bottleneck = array.bottleneck;
  p.kernel_size = array.kernel_sizes[i];
  p.dilation = array.dilations[i];
  p.activation = array.activation_configs[i];
  p.gating_mode = array.gating_modes[i];
  p.groups_input = array.groups_input;
  p.groups_input_mixin = array.groups_input_mixin;
  p.layer1x1 = array.layer1x1;
  p.head1x1 = array.head1x1;
  p.secondary_activation = array.secondary_activation_configs[i];
  p.conv_pre_film = array.conv_pre_film;
  p.conv_post_film = array.conv_post_film;
  p.input_mixin_pre_film = array.input_mixin_pre_film;
  p.input_mixin_post_film = array.input_mixin_post_film;
  p.activation_pre_film = array.activation_pre_film;
  p.activation_post_film = array.activation_post_film;
  p.layer1x1_post_film = array.layer1x1_post_film;
  p.head1x1_post_film = array.head1x1_post_film;
  return p;
}

namespace {

// Gated and blended layers need two halves of bottleneck rows each, one per activation, so a
// bottleneck of 8 makes the convolution and the mixin produce 16 rows.
int z_width(const LayerParams& p) { return p.gating_mode == GatingMode::NONE ? p.bottleneck : 2 * p.bottleneck; }

// Calls f(film, width) for every FiLM a layer of these parameters has, in weight order: active,
// and its 1x1 convolution present for the two that follow one. width is the rows it modulates.
template <class F> void for_each_film(const LayerParams& p, F&& f)
{
  // Validate, WeightCount and MemoryFootprint all walk the FiLMs through this function. Its order,
  // presence tests and widths have to match what the constructor builds and SetWeights reads.
  const int C = p.channels, K = p.condition_size, B = p.bottleneck, Z = z_width(p);
  // The widths follow the signal at each point: C for the layer input, K for the condition itself,
  // Z up to the activation, and B after it, when only the first half still matters.
  const std::pair<const FiLMParams*, int> films[] = {
      {&p.conv_pre_film, C},         {&p.conv_post_film, Z},      {&p.input_mixin_pre_film, K},
      {&p.input_mixin_post_film, Z}, {&p.activation_pre_film, Z}, {&p.activation_post_film, B},
  };
  for (const auto& [film, width] : films)
    if (film->active)
      f(*film, width);
  if (p.layer1x1.active && p.layer1x1_post_film.active)
    f(p.layer1x1_post_film, C);
  if (p.head1x1.active && p.head1x1_post_film.active)
    f(p.head1x1_post_film, p.head1x1.out_channels);
}

} // namespace

// ---- FiLM ----

FiLM::FiLM(int condition_size, int width_, const FiLMParams& params)
    : conv(condition_size, params.shift ? 2 * width_ : width_, true, params.groups)
    , width(width_)
    , shift(params.shift)
{
}

void FiLM::SetWeights(qor::WeightIterator& weights) { conv.SetWeights(weights); }

// The convolution has a single tap and always a bias. For a one-channel condition, width 8, shift
// and one group, this is 16 weights plus 16 biases = 32. The width is widened to 64 bits before it
// can be doubled.
std::int64_t FiLM::WeightCount(int condition_size, int width, const FiLMParams& params)
{
  return conv_weight_count(condition_size, (params.shift ? 2 : 1) * std::int64_t(width), 1, true, params.groups);
}

// Only Process writes to output; ProcessInPlace needs just the convolution's buffer.
void FiLM::SetMaximumBufferSize(int frames)
{
  conv.SetMaximumBufferSize(frames);
  output.setZero(width, frames);
}

QOR_AUDIO_THREAD void FiLM::Process(const qor::ConvInput& x, const qor::ConvInput& condition, int num_frames)
{
  // The convolution yields the scales in its first width rows and, with shift, the offsets in the
  // next width rows. A scale of 0.5 and an offset of 0.1 turn a sample of 2 into 1.1. x is only
  // read, so the caller can still use the unmodulated signal afterwards.
  conv.Process(condition, num_frames);
  const auto& s = conv.GetOutput();
  auto out = output.leftCols(num_frames);
  if (shift)
    out.array() = s.topRows(width).leftCols(num_frames).array() * x.leftCols(num_frames).array() +
                  s.middleRows(width, width).leftCols(num_frames).array();
  else
    out.array() = s.topRows(width).leftCols(num_frames).array() * x.leftCols(num_frames).array();
}

QOR_AUDIO_THREAD void FiLM::ProcessInPlace(SignalRef x, const qor::ConvInput& condition, int num_frames)
{
  conv.Process(condition, num_frames);
  const auto& s = conv.GetOutput();
  // x may have more rows than this FiLM modulates; rows from width on are left alone.
  auto target = x.topRows(width).leftCols(num_frames);
  if (shift)
    target.array() = s.topRows(width).leftCols(num_frames).array() * target.array() +
                     s.middleRows(width, width).leftCols(num_frames).array();
  else
    target.array() *= s.topRows(width).leftCols(num_frames).array();
}

// ---- Gating and blending ----

GatingActivation::GatingActivation(std::shared_ptr<Activation> primary_, std::shared_ptr<Activation> secondary_,
                                   int channels_)
    : primary(std::move(primary_))
    , secondary(std::move(secondary_))
    , channels(channels_)
{
  if (channels < 1)
    throw std::invalid_argument("GatingActivation: number of input channels must be positive");
}

// Each half is activated in place, column by column (the block form walks the columns of a row
// range), which is what a per-column copy would compute, with no copy.
QOR_AUDIO_THREAD void GatingActivation::Apply(Eigen::MatrixXf& z, int num_frames)
{
  primary->Apply(z.block(0, 0, channels, num_frames));
  secondary->Apply(z.block(channels, 0, channels, num_frames));
  // Both halves must be activated before this product. Activated values of 0.5 and 0.8 leave 0.4
  // in the first half.
  z.topLeftCorner(channels, num_frames).array() *= z.block(channels, 0, channels, num_frames).array();
}

BlendingActivation::BlendingActivation(std::shared_ptr<Activation> primary_, std::shared_ptr<Activation> secondary_,
                                       int channels_)
    : primary(std::move(primary_))
    , secondary(std::move(secondary_))
    , channels(channels_)
{
}

// Must run before Apply with at least as many frames as the largest block, because Apply takes its
// columns from raw without resizing it.
void BlendingActivation::SetMaximumBufferSize(int frames) { raw.setZero(channels, frames); }

QOR_AUDIO_THREAD void BlendingActivation::Apply(Eigen::MatrixXf& z, int num_frames)
{
  auto raw_block = raw.leftCols(num_frames);
  // The copy has to come before the primary activation, which overwrites the first half in place,
  // while the blend still needs the raw values.
  raw_block.noalias() = z.topLeftCorner(channels, num_frames);
  primary->Apply(z.block(0, 0, channels, num_frames));
  secondary->Apply(z.block(channels, 0, channels, num_frames));
  // alpha is a view of the second half, not a copy, so it reads the secondary activation's
  // results. The assignment below writes only the first half and cannot disturb it. With raw 2,
  // primary result 0.5 and alpha 0.25 the outcome is 0.25 * 0.5 + 0.75 * 2 = 1.625.
  const auto alpha = z.block(channels, 0, channels, num_frames).array();
  z.topLeftCorner(channels, num_frames).array() =
      alpha * z.topLeftCorner(channels, num_frames).array() + (1.0f - alpha) * raw_block.array();
}

// ---- Layer ----

Layer::Layer(const LayerParams& p)
    : gating_mode(p.gating_mode)
    , bottleneck(p.bottleneck)
{
  const int Z = z_width(p);
  // The convolution and the mixin both produce Z rows because they are summed element by element.
  // Only the convolution carries a bias, so the sum has one bias per row.
  conv.SetSize(p.channels, Z, p.kernel_size, true, p.dilation, p.groups_input);
  input_mixin = qor::PointwiseConv(p.condition_size, Z, false, p.groups_input_mixin);
  activation = make_activation(p.activation);

  if (p.layer1x1.active)
    layer1x1.emplace(p.bottleneck, p.channels, true, p.layer1x1.groups);
  else {
    // Without layer1x1 nothing maps bottleneck rows back to channels rows, so the two sizes have
    // to be equal.
    if (p.bottleneck != p.channels)
      throw std::invalid_argument("When layer1x1.active is false, bottleneck (" + std::to_string(p.bottleneck) +
                                  ") must equal channels (" + std::to_string(p.channels) + ")");
    if (p.layer1x1_post_film.active)
      throw std::invalid_argument("layer1x1_post_film cannot be active when layer1x1 is not active");
  }
  if (p.head1x1.active)
    head1x1.emplace(p.bottleneck, p.head1x1.out_channels, true, p.head1x1.groups);
  else if (p.head1x1_post_film.active)
    throw std::invalid_argument("Do not use post-head 1x1 FiLM if there is no head 1x1");

  // The primary activation object is shared with the gating or blending stage; a secondary one is
  // made only for these two modes.
  if (gating_mode == GatingMode::GATED)
    gating_activation.emplace(activation, make_activation(p.secondary_activation), p.bottleneck);
  else if (gating_mode == GatingMode::BLENDED)
    blending_activation.emplace(activation, make_activation(p.secondary_activation), p.bottleneck);

  const int C = p.channels, K = p.condition_size, B = p.bottleneck;
  if (p.conv_pre_film.active)
    conv_pre_film.emplace(K, C, p.conv_pre_film);
  if (p.conv_post_film.active)
    conv_post_film.emplace(K, Z, p.conv_post_film);
  if (p.input_mixin_pre_film.active)
    input_mixin_pre_film.emplace(K, K, p.input_mixin_pre_film);
  if (p.input_mixin_post_film.active)
    input_mixin_post_film.emplace(K, Z, p.input_mixin_post_film);
  if (p.activation_pre_film.active)
    activation_pre_film.emplace(K, Z, p.activation_pre_film);
  if (p.activation_post_film.active)
    activation_post_film.emplace(K, B, p.activation_post_film);
  // An active FiLM without its 1x1 convolution has already thrown above, so reaching this point
  // with the flag set means the convolution exists. The same holds for head1x1.
  if (p.layer1x1_post_film.active && layer1x1)
    layer1x1_post_film.emplace(K, C, p.layer1x1_post_film);
  if (p.head1x1_post_film.active && head1x1)
    head1x1_post_film.emplace(K, p.head1x1.out_channels, p.head1x1_post_film);
}

// The tests are repeated from the constructor and its members, so a rule changed in one place has
// to change in the other as well.
void Layer::Validate(const LayerParams& p)
{
  const int C = p.channels, K = p.condition_size, B = p.bottleneck, Z = z_width(p);
  check_conv_groups(C, Z, p.groups_input);
  check_conv_groups(K, Z, p.groups_input_mixin);
  if (p.layer1x1.active)
    check_conv_groups(B, C, p.layer1x1.groups);
  else {
    if (B != C)
      throw std::invalid_argument("When layer1x1.active is false, bottleneck (" + std::to_string(B) +
                                  ") must equal channels (" + std::to_string(C) + ")");
    if (p.layer1x1_post_film.active)
      throw std::invalid_argument("layer1x1_post_film cannot be active when layer1x1 is not active");
  }
  if (p.head1x1.active)
    check_conv_groups(B, p.head1x1.out_channels, p.head1x1.groups);
  else if (p.head1x1_post_film.active)
    throw std::invalid_argument("Do not use post-head 1x1 FiLM if there is no head 1x1");
  // This stands in for the check in GatingActivation's constructor. BlendingActivation's
  // constructor makes no such check, so that mode is not tested here.
  if (p.gating_mode == GatingMode::GATED && B < 1)
    throw std::invalid_argument("GatingActivation: number of input channels must be positive");
  // A FiLM with shift has twice as many output channels, and its groups are checked against that
  // doubled number.
  for_each_film(p,
                [K](const FiLMParams& f, int width) { check_conv_groups(K, f.shift ? 2 * width : width, f.groups); });
}

// Has to mirror SetWeights term by term. Example: 8 channels, bottleneck 8, kernel 6, a
// one-channel condition, no gating, an active layer1x1, one group throughout, no head1x1 and no
// FiLM give 392 for the convolution, 8 for the mixin and 72 for layer1x1, 472 in total.
std::int64_t Layer::WeightCount(const LayerParams& p)
{
  const std::int64_t C = p.channels, K = p.condition_size, B = p.bottleneck, Z = z_width(p);
  std::int64_t n = conv_weight_count(C, Z, p.kernel_size, true, p.groups_input);
  n += conv_weight_count(K, Z, 1, false, p.groups_input_mixin);
  if (p.layer1x1.active)
    n += conv_weight_count(B, C, 1, true, p.layer1x1.groups);
  if (p.head1x1.active)
    n += conv_weight_count(B, p.head1x1.out_channels, 1, true, p.head1x1.groups);
  for_each_film(p, [&](const FiLMParams& f, int width) { n += FiLM::WeightCount(int(K), width, f); });
  return n;
}

std::int64_t Layer::MemoryFootprint(const LayerParams& p, int frames)
{
  const int C = p.channels, K = p.condition_size, B = p.bottleneck, Z = z_width(p);
  const std::int64_t F = frames;
  qor::MemoryTally bytes;
  bytes.Add(sizeof(Layer));
  bytes.Add(qor::DilatedConv::MemoryFootprint(C, Z, p.kernel_size, true, p.dilation, p.groups_input, frames));
  // The extra block of Z four-byte floats is for input_mixin_column. It is counted for every
  // condition size, although the column is filled only for a one-channel condition.
  bytes.Add(qor::PointwiseConv::MemoryFootprint(K, Z, false, p.groups_input_mixin, frames)).Block(Z, 4);
  if (p.layer1x1.active)
    bytes.Add(qor::PointwiseConv::MemoryFootprint(B, C, true, p.layer1x1.groups, frames));
  else
    bytes.FloatMatrix(C, F);
  if (p.head1x1.active)
    bytes.Add(qor::PointwiseConv::MemoryFootprint(B, p.head1x1.out_channels, true, p.head1x1.groups, frames));
  // This is the raw copy that BlendingActivation keeps; gating works without a buffer of its own.
  if (p.gating_mode == GatingMode::BLENDED)
    bytes.FloatMatrix(B, F);
  bytes.Add(2, 64); // activations made for this layer
  for_each_film(p, [&](const FiLMParams& f, int width) {
    bytes.Add(sizeof(FiLM))
        .Add(qor::PointwiseConv::MemoryFootprint(K, (f.shift ? 2 : 1) * width, true, f.groups, frames))
        .FloatMatrix(width, F);
  });
  return bytes.Bytes();
}

std::int64_t Layer::FrameWork(const LayerParams& p)
{
  const int C = p.channels, K = p.condition_size, B = p.bottleneck, Z = z_width(p);
  // The tally serves as a plain counter here, so the value returned by Bytes() at the end is a
  // number of operations, not of bytes.
  qor::MemoryTally work;
  work.Add(qor::conv_frame_work(C, Z, p.kernel_size, p.groups_input))
      .Add(qor::conv_frame_work(K, Z, 1, p.groups_input_mixin))
      .Add(4, Z); // sum, activations
  // The added C is the residual sum, one addition per channel.
  if (p.layer1x1.active)
    work.Add(qor::conv_frame_work(B, C, 1, p.layer1x1.groups)).Add(C);
  if (p.head1x1.active)
    work.Add(qor::conv_frame_work(B, p.head1x1.out_channels, 1, p.head1x1.groups));
  // This is an upper estimate: each active FiLM is charged as if it had shift and the widest
  // signal. With Z = 16 and a head 1x1 of 8 outputs, each one counts as a convolution to 32
  // channels plus 2 * 16 operations.
  for (const FiLMParams* f :
       {&p.conv_pre_film, &p.conv_post_film, &p.input_mixin_pre_film, &p.input_mixin_post_film, &p.activation_pre_film,
        &p.activation_post_film, &p.layer1x1_post_film, &p.head1x1_post_film})
    if (f->active) // widths at most Z (or the head 1x1's), counted at the widest
      work.Add(qor::conv_frame_work(K, 2 * std::max<std::int64_t>(Z, p.head1x1.out_channels), 1, f->groups))
          .Add(2, std::max<std::int64_t>(Z, p.head1x1.out_channels));
  return work.Bytes();
}

// The read order is fixed by the weight data: every part takes its values from the shared iterator
// and leaves it at the start of the next, so swapping two calls would give both parts the wrong
// values.
void Layer::SetWeights(qor::WeightIterator& weights)
{
  conv.SetWeights(weights);
  input_mixin.SetWeights(weights);
  // Copies the single weight column for the rank-1 path in Process. It has to be refreshed
  // whenever the mixin's weights are read. A depthwise mixin is left out because Process handles
  // that layout in its own branch.
  if (!input_mixin.IsDepthwise() && input_mixin.GetInChannels() == 1)
    input_mixin_column = input_mixin.GetWeight().col(0);
  if (layer1x1)
    layer1x1->SetWeights(weights);
  if (head1x1)
    head1x1->SetWeights(weights);
  // The same order as in for_each_film; absent FiLMs consume no weights.
  for (std::optional<FiLM>* film :
       {&conv_pre_film, &conv_post_film, &input_mixin_pre_film, &input_mixin_post_film, &activation_pre_film,
        &activation_post_film, &layer1x1_post_film, &head1x1_post_film})
    if (*film)
      (*film)->SetWeights(weights);
}

void Layer::SetMaximumBufferSize(int frames)
{
  // The parts are sized for the largest block that Process will receive. A separate output is
  // needed only without layer1x1, and has the layer input's row count.
  conv.SetMaximumBufferSize(frames);
  input_mixin.SetMaximumBufferSize(frames);
  if (layer1x1)
    layer1x1->SetMaximumBufferSize(frames);
  else
    output.setZero(conv.GetInChannels(), frames);
  if (head1x1)
    head1x1->SetMaximumBufferSize(frames);
  if (blending_activation)
    blending_activation->SetMaximumBufferSize(frames);
  for (std::optional<FiLM>* film :
       {&conv_pre_film, &conv_post_film, &input_mixin_pre_film, &input_mixin_post_film, &activation_pre_film,
        &activation_post_film, &layer1x1_post_film, &head1x1_post_film})
    if (*film)
      (*film)->SetMaximumBufferSize(frames);
}

// z is the convolution's own output buffer: the mixin, the FiLMs and the activation all work in
// place there, and the residual is summed in place into layer1x1's output, so a layer makes no
// copy of its signals.
QOR_AUDIO_THREAD void Layer::Process(const qor::ConvInput& x, const qor::ConvInput& condition, int num_frames)
{
  const int n = num_frames;

  // Convolution of the (optionally modulated) input.
  if (conv_pre_film) {
    // The modulated input goes to the FiLM's own buffer, because x is needed unchanged for the
    // residual at the end.
    conv_pre_film->Process(x, condition, n);
    conv.Process(conv_pre_film->GetOutput(), n);
  } else
    conv.Process(x, n);
  // z refers to the convolution's buffer and stays meaningful until the next conv.Process call.
  Eigen::MatrixXf& z = conv.GetOutput();
  if (conv_post_film)
    conv_post_film->ProcessInPlace(z, condition, n);

  // Plus the projection of the (optionally modulated) condition. Every FiLM reads the raw condition.
  auto z_block = z.leftCols(n);
  // With a mixin FiLM the projection is computed into the mixin's own buffer, where it can be
  // modulated before it is added. Without one, the three branches below add the projection
  // straight into z and leave that buffer unused.
  if (input_mixin_pre_film || input_mixin_post_film) {
    if (input_mixin_pre_film) {
      // The condition is both the signal and the control here. The out-of-place form keeps it
      // intact for the later FiLMs.
      input_mixin_pre_film->Process(condition, condition, n);
      input_mixin.Process(input_mixin_pre_film->GetOutput(), n);
    } else
      input_mixin.Process(condition, n);
    if (input_mixin_post_film)
      input_mixin_post_film->ProcessInPlace(input_mixin.GetOutput(), condition, n);
    z_block.noalias() += input_mixin.GetOutput().leftCols(n);
  } else if (input_mixin.IsDepthwise())
    z_block.array() += condition.leftCols(n).array().colwise() * input_mixin.GetDepthwiseWeight().array();
  else if (input_mixin.GetInChannels() == 1) // the usual mono condition: a rank-1 update
    rank1_update(z, input_mixin_column, condition, n);
  else
    z_block.noalias() += input_mixin.GetWeight() * condition.leftCols(n);

  if (activation_pre_film)
    activation_pre_film->ProcessInPlace(z, condition, n);

  switch (gating_mode) {
  case GatingMode::NONE:
    activation->Apply(z.leftCols(n));
    break;
  case GatingMode::GATED:
    gating_activation->Apply(z, n);
    break;
  case GatingMode::BLENDED:
    blending_activation->Apply(z, n);
    break;
  }
  // A: the first bottleneck rows of z.
  if (activation_post_film)
    activation_post_film->ProcessInPlace(z.topRows(bottleneck), condition, n);
  // A view, not a copy. With gating or blending z is twice as tall, so the columns of this view
  // are Z floats apart and its readers have to respect the stride.
  const qor::ConvInput activated(z.topRows(bottleneck));

  // head1x1 and layer1x1 both read the same activated rows and write to their own buffers, so
  // neither affects the other's input.
  if (head1x1) {
    head1x1->Process(activated, n);
    if (head1x1_post_film)
      head1x1_post_film->ProcessInPlace(head1x1->GetOutput(), condition, n);
  }
  // The residual adds the input as received, not the FiLM-modulated one.
  if (layer1x1) {
    layer1x1->Process(activated, n);
    if (layer1x1_post_film)
      layer1x1_post_film->ProcessInPlace(layer1x1->GetOutput(), condition, n);
    // The residual is added after the post FiLM, so that FiLM scales only the layer's contribution
    // and not x.
    add_columns(layer1x1->GetOutput(), x, n);
  } else
    output.leftCols(n) = x.leftCols(n);
}

// The reference points into the layer's own buffer, so the next Process call overwrites its
// contents.
const Eigen::MatrixXf& Layer::GetOutput() const { return layer1x1 ? layer1x1->GetOutput() : output; }

// Returns a view into the layer, to be read before its next Process call. Without head1x1 only the
// first bottleneck rows are exposed, because after gating or blending the rows below hold leftover
// activation values.
qor::ConvInput Layer::GetHeadOutput() const
{
  if (head1x1)
    return qor::ConvInput(head1x1->GetOutput());
  return qor::ConvInput(conv.GetOutput().topRows(bottleneck));
}

} // namespace qor::wavenet
