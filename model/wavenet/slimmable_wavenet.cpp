#include "model/wavenet/slimmable_wavenet.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <utility>

#include "model/json_reader.h"
#include "model/loader.h"
#include "model/memory_budget.h"
#include "model/wavenet/wavenet.h"

namespace qor::slimmable_wavenet {

namespace {

using nlohmann::json;
using qor::wavenet::FiLMParams;
using qor::wavenet::GatingMode;

// The library's integer conversion, refusing numbers outside int instead of casting them.
int to_int(const json& value) { return qor::wavenet::json_to_int(value, "SlimmableWavenet: allowed_channels entry"); }

std::vector<int> allowed_channels_of(const json& layer, int channels)
{
  const auto slimmable = layer.find("slimmable");
  if (slimmable == layer.end() || !slimmable->is_object())
    return {};
  const std::string method = slimmable->value("method", std::string());
  if (method != "slice_channels_uniform")
    throw std::runtime_error("SlimmableWavenet: unsupported slimmable method '" + method + "'");
  const auto kwargs = slimmable->find("kwargs");
  if (kwargs != slimmable->end() && kwargs->is_object() && kwargs->contains("allowed_channels")) {
    const json& list = kwargs->at("allowed_channels");
    std::vector<int> allowed;
    if (list.is_null())
      return allowed;
    if (!list.is_array())
      (void)list.get<std::vector<int>>(); // type error 302 naming the type
    for (const json& entry : list)
      allowed.push_back(to_int(entry));
    return allowed;
  }
  std::vector<int> allowed;
  for (int c = 1; c <= channels; ++c)
    allowed.push_back(c);
  return allowed;
}

// The chosen widths of array a (capitals are the full widths of its parameters).
struct Sizes {
  int c; // channels
  int b; // bottleneck
  int i; // input size
  int h; // head size
  int w; // head width (the head rechannel's input)
};

Sizes chosen_sizes(const std::vector<LayerArrayParams>& arrays, const std::vector<int>& counts, std::size_t a)
{
  const LayerArrayParams& p = arrays[a];
  Sizes s{};
  s.c = counts[a];
  if (s.c < 1)
    throw std::runtime_error("SlimmableWavenet: allowed_channels entries must be >= 1");
  s.b = p.layer1x1.active ? int(std::max<std::int64_t>(1, std::int64_t(s.c) * p.bottleneck / p.channels)) : s.c;
  s.i = a == 0 ? p.input_size : counts[a - 1];
  s.h = a + 1 < arrays.size() ? counts[a + 1] : p.head_size;
  s.w = p.head1x1.active ? p.head1x1.out_channels : s.b;
  return s;
}

// Copies the values it keeps from a full weight list, never reading past its end.
class WeightCutter {
public:
  explicit WeightCutter(const std::vector<float>& weights_)
      : weights(weights_)
  {
    kept.reserve(weights.size());
  }

  // rows x cols values, row by row, each over `taps` values; keeps those with row < keep_rows and
  // col < keep_cols.
  void Matrix(std::int64_t rows, std::int64_t cols, std::int64_t taps, std::int64_t keep_rows, std::int64_t keep_cols)
  {
    if (rows * cols * taps > std::int64_t(weights.size() - position))
      throw std::runtime_error("SlimmableWavenet: the weight list is shorter than the model needs");
    for (std::int64_t r = 0; r < rows; ++r)
      for (std::int64_t c = 0; c < cols; ++c)
        for (std::int64_t k = 0; k < taps; ++k, ++position)
          if (r < keep_rows && c < keep_cols)
            kept.push_back(weights[position]);
  }
  void Vector(std::int64_t n, std::int64_t keep) { Matrix(n, 1, 1, keep, 1); }

  std::vector<float> Finish()
  {
    if (position != weights.size())
      throw std::runtime_error("SlimmableWavenet: the weight list is longer than the model needs");
    return std::move(kept);
  }

private:
  const std::vector<float>& weights;
  std::size_t position = 0;
  std::vector<float> kept;
};

LayerArrayParams with_sizes(const LayerArrayParams& p, const Sizes& s)
{
  return LayerArrayParams(s.i, p.condition_size, s.h, p.head_dilation, p.head_kernel_size, s.c, s.b, p.kernel_sizes,
                          p.dilations, p.activation_configs, p.gating_modes, p.head_bias, p.groups_input,
                          p.groups_input_mixin, p.layer1x1, p.head1x1, p.secondary_activation_configs, p.conv_pre_film,
                          p.conv_post_film, p.input_mixin_pre_film, p.input_mixin_post_film, p.activation_pre_film,
                          p.activation_post_film, p.layer1x1_post_film, p.head1x1_post_film);
}

} // namespace

// ---- Configuration ----------------------------------------------------------------------------

SlimmableWavenetConfig::SlimmableWavenetConfig(const nlohmann::json& config_, double expected_sample_rate_)
    : config(config_)
    , expected_sample_rate(expected_sample_rate_)
{
}

std::unique_ptr<qor::DSP> SlimmableWavenetConfig::CreateModel(std::vector<float> weights, double rate)
{
  const json& cfg = config.is_object() && config.contains("model") ? config.at("model") : config;
  qor::wavenet::WaveNetConfig parsed;
  qor::wavenet::read_wavenet_config(parsed, cfg, rate);
  parsed.condition_dsp.reset(); // each built model loads its own

  const json& layers = cfg.at("layers");
  std::vector<std::vector<int>> allowed;
  for (std::size_t a = 0; a < parsed.layer_arrays.size(); ++a)
    allowed.push_back(allowed_channels_of(layers.at(a), parsed.layer_arrays[a].channels));

  json condition = cfg.contains("condition_dsp") ? cfg.at("condition_dsp") : json();
  return std::make_unique<SlimmableWavenet>(std::move(parsed.layer_arrays), std::move(allowed), parsed.in_channels,
                                            parsed.head_scale, parsed.with_head, std::move(condition),
                                            std::move(weights), rate);
}

// ---- Slicing ----------------------------------------------------------------------------------

std::vector<double> compute_slim_boundaries(const std::vector<std::vector<int>>& per_array_allowed_channels)
{
  std::vector<double> boundaries;
  for (const std::vector<int>& allowed : per_array_allowed_channels) {
    const std::size_t n = allowed.size();
    for (std::size_t i = 1; i < n; ++i)
      boundaries.push_back(double(i) / double(n));
  }
  std::sort(boundaries.begin(), boundaries.end());
  boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
  return boundaries;
}

std::vector<LayerArrayParams> slice_layer_array_params(const std::vector<LayerArrayParams>& layer_arrays,
                                                       const std::vector<int>& counts)
{
  std::vector<LayerArrayParams> sliced;
  sliced.reserve(layer_arrays.size());
  for (std::size_t a = 0; a < layer_arrays.size(); ++a)
    sliced.push_back(with_sizes(layer_arrays[a], chosen_sizes(layer_arrays, counts, a)));
  return sliced;
}

std::vector<float> slice_weights(const std::vector<LayerArrayParams>& layer_arrays, const std::vector<float>& weights,
                                 const std::vector<int>& counts)
{
  // Stream order (general WaveNet), rows = outputs, each row over its inputs (and taps):
  //
  //   per array:  rechannel        C x I                 keep c x i
  //     per layer:  conv           F x C x k   (F = g*B)  keep f x c, all taps   (f = g*b)
  //                 conv bias      F                      keep f
  //                 input mixin    F x S                  keep f x S
  //                 layer1x1       C x B, bias C          keep c x b, c
  //                 head1x1        O x B, bias O          keep O x b, O
  //                 each FiLM      mX x S, bias mX        keep mx x S, mx
  //     head rechannel             H x W, bias H          keep h x w, h
  //   head scale                   1                      keep
  //
  // A gated or blended layer keeps the first 2b of its 2B rows, and a FiLM with shift the first 2x
  // of its 2X rows: the smaller model splits its own rows into halves.
  WeightCutter cut(weights);
  for (std::size_t a = 0; a < layer_arrays.size(); ++a) {
    const LayerArrayParams& p = layer_arrays[a];
    if (p.head_kernel_size != 1)
      throw std::runtime_error("SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head "
                               "kernel_size > 1 is not implemented)");
    if (p.groups_input != 1)
      throw std::runtime_error("SlimmableWavenet: groups_input > 1 not supported");
    if (p.groups_input_mixin != 1)
      throw std::runtime_error("SlimmableWavenet: groups_input_mixin > 1 not supported");
    if (p.layer1x1.active && p.layer1x1.groups != 1)
      throw std::runtime_error("SlimmableWavenet: layer1x1 groups > 1 not supported");
    if (p.head1x1.active && p.head1x1.groups != 1)
      throw std::runtime_error("SlimmableWavenet: head1x1 groups > 1 not supported");
    // The cut of a FiLM assumes one group; more would make it read a layout it does not know.
    for (const FiLMParams* film :
         {&p.conv_pre_film, &p.conv_post_film, &p.input_mixin_pre_film, &p.input_mixin_post_film,
          &p.activation_pre_film, &p.activation_post_film, &p.layer1x1_post_film, &p.head1x1_post_film})
      if (film->active && film->groups != 1)
        throw std::runtime_error("SlimmableWavenet: FiLM groups > 1 not supported");

    const Sizes s = chosen_sizes(layer_arrays, counts, a);
    const std::int64_t C = p.channels, B = p.bottleneck, S = p.condition_size;
    const std::int64_t O = p.head1x1.out_channels;
    cut.Matrix(C, p.input_size, 1, s.c, s.i); // rechannel
    for (int l = 0; l < p.NumLayers(); ++l) {
      const std::int64_t g = p.gating_modes[std::size_t(l)] == GatingMode::NONE ? 1 : 2;
      const std::int64_t F = g * B, f = g * s.b;
      cut.Matrix(F, C, p.kernel_sizes[std::size_t(l)], f, s.c); // conv
      cut.Vector(F, f);                                         // conv bias
      cut.Matrix(F, S, 1, f, S);                                // input mixin
      if (p.layer1x1.active) {
        cut.Matrix(C, B, 1, s.c, s.b);
        cut.Vector(C, s.c);
      }
      if (p.head1x1.active) {
        cut.Matrix(O, B, 1, O, s.b);
        cut.Vector(O, O);
      }
      // (FiLM, full width X, chosen width x) in FiLM order.
      const struct {
        const FiLMParams& film;
        std::int64_t X, x;
        bool exists;
      } films[] = {{p.conv_pre_film, C, s.c, true},
                   {p.conv_post_film, F, f, true},
                   {p.input_mixin_pre_film, S, S, true},
                   {p.input_mixin_post_film, F, f, true},
                   {p.activation_pre_film, F, f, true},
                   {p.activation_post_film, B, s.b, true},
                   {p.layer1x1_post_film, C, s.c, p.layer1x1.active},
                   {p.head1x1_post_film, O, O, p.head1x1.active}};
      for (const auto& entry : films) {
        if (!entry.film.active || !entry.exists)
          continue;
        const std::int64_t m = entry.film.shift ? 2 : 1;
        cut.Matrix(m * entry.X, S, 1, m * entry.x, S);
        cut.Vector(m * entry.X, m * entry.x);
      }
    }
    cut.Matrix(p.head_size, p.HeadWidth(), 1, s.h, s.w); // head rechannel (kernel 1)
    if (p.head_bias)
      cut.Vector(p.head_size, s.h);
  }
  cut.Vector(1, 1); // head scale
  return cut.Finish();
}

// ---- The model --------------------------------------------------------------------------------

SlimmableWavenet::SlimmableWavenet(std::vector<LayerArrayParams> layer_arrays_,
                                   std::vector<std::vector<int>> per_array_allowed_channels_, int in_channels_,
                                   float head_scale_, bool with_head_, nlohmann::json condition_dsp_,
                                   std::vector<float> weights_, double expected_sample_rate_)
    : qor::DSP(in_channels_, layer_arrays_.empty() ? 1 : layer_arrays_.back().head_size, expected_sample_rate_)
    , layer_arrays(std::move(layer_arrays_))
    , per_array_allowed_channels(std::move(per_array_allowed_channels_))
    , model_in_channels(in_channels_)
    , head_scale(head_scale_)
    , with_head(with_head_)
    , condition_dsp(std::move(condition_dsp_))
    , weights(std::move(weights_))
{
  if (per_array_allowed_channels.size() != layer_arrays.size())
    throw std::runtime_error("SlimmableWavenet: per_array_allowed_channels size must match number of layer arrays");
  bool any = false;
  for (std::size_t a = 0; a < layer_arrays.size(); ++a) {
    const std::vector<int>& allowed = per_array_allowed_channels[a];
    if (allowed.empty())
      continue;
    any = true;
    for (std::size_t i = 1; i < allowed.size(); ++i)
      if (allowed[i] <= allowed[i - 1])
        throw std::runtime_error("SlimmableWavenet: allowed_channels must be sorted ascending");
    if (allowed.back() != layer_arrays[a].channels)
      throw std::runtime_error(
          "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array");
  }
  if (!any)
    throw std::runtime_error("SlimmableWavenet: at least one layer array must have allowed_channels");
  if (with_head)
    throw std::runtime_error("SlimmableWavenet: post-stack head is not supported");
  std::vector<int> full;
  for (const LayerArrayParams& p : layer_arrays)
    full.push_back(p.channels);
  SetActiveChannels(full);

  condition_json_bytes = qor::json_tree_bytes(condition_dsp);
  const double rate = expected_sample_rate > 0.0 ? expected_sample_rate : 48000.0;
  const std::int64_t at_one = active_model->MemoryFootprint(rate, 1);
  full_model_per_frame = std::max<std::int64_t>(0, active_model->MemoryFootprint(rate, 2) - at_one);
  full_model_fixed = std::max<std::int64_t>(0, at_one - full_model_per_frame);
  full_model_frame_work = active_model->FrameWork();
  full_model_warm_up_work = active_model->WarmUpWork();
  qor::check_memory_budget(MemoryFootprint(rate, qor::kBudgetBlockFrames),
                           "the slimmable WaveNet at blocks of " + std::to_string(qor::kBudgetBlockFrames) + " frames");
}

std::int64_t SlimmableWavenet::MemoryFootprint(double, int max_buffer_size_) const
{
  const qor::MemoryTally model =
      qor::MemoryTally().Add(full_model_fixed).Add(std::max(max_buffer_size_, 0), full_model_per_frame);
  return qor::MemoryTally()
      .Add(sizeof(SlimmableWavenet))
      .Block(std::int64_t(weights.size()), sizeof(float))
      .Add(condition_json_bytes)
      .Add(3, model.Bytes())
      .Bytes();
}

SlimmableWavenet::~SlimmableWavenet()
{
  delete staged_model.exchange(nullptr);
  delete retired_model.exchange(nullptr);
}

void SlimmableWavenet::CollectRetired() { delete retired_model.exchange(nullptr, std::memory_order_acquire); }

std::unique_ptr<qor::DSP> SlimmableWavenet::BuildModel(const std::vector<int>& counts) const
{
  bool full = true;
  for (std::size_t a = 0; a < layer_arrays.size(); ++a)
    full = full && counts[a] == layer_arrays[a].channels;
  std::vector<LayerArrayParams> params = full ? layer_arrays : slice_layer_array_params(layer_arrays, counts);
  std::vector<float> model_weights = full ? weights : slice_weights(layer_arrays, weights, counts);
  std::unique_ptr<qor::DSP> condition = condition_dsp.is_null() ? nullptr : qor::load_model_json(condition_dsp);
  const double rate = reset_sample_rate > 0.0 ? reset_sample_rate : expected_sample_rate;
  auto model = std::make_unique<qor::wavenet::WaveNet>(model_in_channels, params, head_scale, with_head, std::nullopt,
                                                       std::move(model_weights), std::move(condition), rate);
  model->SetWarmUpOnReset(warm_up_on_reset);
  return model;
}

void SlimmableWavenet::Prepare(qor::DSP& model) const
{
  if (reset_max_buffer_size > 0)
    model.Reset(reset_sample_rate, prepared_buffer_size); // warms up when its flag is set
  else if (prepared_buffer_size > 0)
    model.SetMaximumBufferSize(prepared_buffer_size);
}

void SlimmableWavenet::SetActiveChannels(const std::vector<int>& counts)
{
  if (active_model && counts == active_channels)
    return;
  delete staged_model.exchange(nullptr);
  std::unique_ptr<qor::DSP> model = BuildModel(counts);
  Prepare(*model);
  active_model = std::move(model);
  active_channels = counts;
  latest_channels = counts;
  stable_channels = counts;
}

void SlimmableWavenet::StageChannels(const std::vector<int>& counts)
{
  // Models the audio thread replaced are freed here, before and after this request.
  struct Collect {
    explicit Collect(SlimmableWavenet& owner_)
        : owner(owner_)
    {
      owner.CollectRetired();
    }
    ~Collect() { owner.CollectRetired(); }
    SlimmableWavenet& owner;
  } collect(*this);
  std::unique_ptr<StagedSlimModel> pending(staged_model.exchange(nullptr, std::memory_order_acq_rel));
  // Nothing can be adopted now: the running model is the one that ran when the withdrawn record
  // was published, or, with nothing withdrawn, the newest one.
  const std::vector<int>& running = pending ? stable_channels : latest_channels;
  if (counts == running) {
    latest_channels = stable_channels = running; // the withdrawn record is freed here
    return;
  }
  if (pending && pending->channels == counts) {
    staged_model.store(pending.release(), std::memory_order_release);
    return;
  }
  std::unique_ptr<StagedSlimModel> record;
  try {
    record = std::make_unique<StagedSlimModel>();
    record->model = BuildModel(counts);
    record->channels = counts;
    Prepare(*record->model);
  } catch (...) {
    if (pending)
      staged_model.store(pending.release(), std::memory_order_release);
    throw;
  }
  stable_channels = running;
  latest_channels = counts;
  staged_model.store(record.release(), std::memory_order_release);
}

std::vector<int> SlimmableWavenet::ChannelsForValue(double value) const
{
  if (!(value >= 0.0))
    value = 0.0; // NaN too
  value = std::min(value, 1.0);
  std::vector<int> counts;
  counts.reserve(layer_arrays.size());
  for (std::size_t a = 0; a < layer_arrays.size(); ++a) {
    const std::vector<int>& allowed = per_array_allowed_channels[a];
    const std::int64_t n = std::int64_t(allowed.size());
    if (n == 0) {
      counts.push_back(layer_arrays[a].channels);
      continue;
    }
    const std::int64_t k = std::clamp<std::int64_t>(std::int64_t(std::floor(double(n) * value)), 0, n - 1);
    counts.push_back(allowed[std::size_t(k)]);
  }
  return counts;
}

void SlimmableWavenet::StageSlimmableSize(double value) { StageChannels(ChannelsForValue(value)); }

void SlimmableWavenet::SetSlimmableSize(double value) noexcept
{
  // The engine calls this from a parameter callback that has no handler of its own, so nothing
  // may escape; the previous size keeps playing.
  try {
    StageSlimmableSize(value);
    last_resize_error.clear();
  } catch (const std::exception& e) {
    try {
      last_resize_error = e.what();
      std::cerr << "SlimmableWavenet: size " << value << " not applied: " << e.what() << '\n';
    } catch (...) {
    }
  } catch (...) {
    try {
      last_resize_error = "unknown error";
      std::cerr << "SlimmableWavenet: size " << value << " not applied: unknown error\n";
    } catch (...) {
    }
  }
}

std::vector<double> SlimmableWavenet::GetSlimmableBoundaries()
{
  return compute_slim_boundaries(per_array_allowed_channels);
}

void SlimmableWavenet::Process(double** input, double** output, int num_frames)
{
  // Only with the way back free: a record is never dropped, so nothing is freed on this thread.
  if (retired_model.load(std::memory_order_acquire) == nullptr) {
    if (StagedSlimModel* record = staged_model.exchange(nullptr, std::memory_order_acq_rel)) {
      // The record is ours alone now. It carries the replaced model back to the staging side.
      std::swap(active_model, record->model);
      std::swap(active_channels, record->channels);
      retired_model.store(record, std::memory_order_release);
    }
  }
  active_model->Process(input, output, num_frames);
}

void SlimmableWavenet::Reset(double sample_rate, int max_buffer_size_)
{
  qor::check_memory_budget(MemoryFootprint(sample_rate, max_buffer_size_),
                           "the slimmable WaveNet at blocks of " + std::to_string(max_buffer_size_) + " frames");
  reset_sample_rate = sample_rate;
  reset_max_buffer_size = max_buffer_size_;
  prepared_buffer_size = max_buffer_size_;
  active_model->Reset(sample_rate, max_buffer_size_);
  WithStagedModel([&](qor::DSP& model) { model.Reset(sample_rate, max_buffer_size_); });
}

void SlimmableWavenet::SetMaximumBufferSize(int max_buffer_size_)
{
  qor::check_memory_budget(MemoryFootprint(reset_sample_rate, max_buffer_size_),
                           "the slimmable WaveNet at blocks of " + std::to_string(max_buffer_size_) + " frames");
  qor::DSP::SetMaximumBufferSize(max_buffer_size_);
  prepared_buffer_size = max_buffer_size_;
  active_model->SetMaximumBufferSize(max_buffer_size_);
  WithStagedModel([&](qor::DSP& model) { model.SetMaximumBufferSize(max_buffer_size_); });
}

void SlimmableWavenet::SetWarmUpOnReset(bool warm_up)
{
  qor::DSP::SetWarmUpOnReset(warm_up);
  active_model->SetWarmUpOnReset(warm_up);
  WithStagedModel([&](qor::DSP& model) { model.SetWarmUpOnReset(warm_up); });
}

void SlimmableWavenet::WarmUp(const double* constant_input, double* settled_output)
{
  bool staged = false;
  WithStagedModel([&](qor::DSP&) { staged = true; });
  active_model->WarmUp(constant_input, staged ? nullptr : settled_output);
  WithStagedModel([&](qor::DSP& model) { model.WarmUp(constant_input, settled_output); });
}

void SlimmableWavenet::WarmUp()
{
  active_model->WarmUp();
  WithStagedModel([](qor::DSP& model) { model.WarmUp(); });
}

} // namespace qor::slimmable_wavenet
