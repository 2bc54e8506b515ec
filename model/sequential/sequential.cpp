/*
 * Builds a chain of models from nested model objects and runs it as one model. Parsing keeps a
 * pointer to the JSON; CreateModel then loads the children and hands them to the constructor,
 * which checks rates, channels, memory and warm-up work. Reset or SetMaximumBufferSize creates the
 * joint buffers through which Process carries samples from child to child, so one of them has to
 * come before the first non-empty block.
 */
#include "model/sequential/sequential.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

#include "model/loader.h"
#include "model/memory_budget.h"

namespace qor::sequential {

namespace {

const ArchitectureRegistration registration("Sequential", parse_sequential_config);

// The base is built from the children before they are taken over, so each of these checks the
// list first; whichever the compiler evaluates first reports an empty list or a null child.
int first_in_channels(const std::vector<std::unique_ptr<DSP>>& children)
{
  check_sequential_models(children);
  return children.front()->InChannels();
}

int last_out_channels(const std::vector<std::unique_ptr<DSP>>& children)
{
  check_sequential_models(children);
  return children.back()->OutChannels();
}

double resolve_rate(const std::vector<std::unique_ptr<DSP>>& children, double expected_sample_rate)
{
  check_sequential_models(children);
  double rate = expected_sample_rate;
  for (const auto& child : children) {
    const double child_rate = child->ExpectedSampleRate();
    if (child_rate == -1.0)
      continue;
    // The first known rate becomes the reference for the rest. With an expected rate of -1 and
    // children at -1, 48000 and 44100, the second child sets 48000 and the third throws.
    if (rate == -1.0)
      rate = child_rate;
    else if (child_rate != rate)
      throw std::runtime_error("SequentialModel: submodel sample rate mismatch (expected " + format_rate(rate) +
                               ", got " + format_rate(child_rate) + ")");
  }
  return rate;
}

} // namespace

std::unique_ptr<ModelConfig> parse_sequential_config(const nlohmann::json& config, double /*sample_rate*/)
{
  auto result = std::make_unique<SequentialConfig>();
  result->config = &config;
  return result;
}

std::unique_ptr<DSP> SequentialConfig::CreateModel(std::vector<float> weights, double expected_sample_rate)
{
  if (!weights.empty())
    throw std::runtime_error("Sequential: top-level weights must be empty; weights belong to the child models");
  return std::make_unique<SequentialModel>(parse_sequential_models(*config), expected_sample_rate);
}

std::vector<std::unique_ptr<DSP>> parse_sequential_models(const nlohmann::json& config)
{
  if (!config.is_object() || !config.contains("models"))
    throw std::runtime_error("Sequential: config must contain a 'models' array");
  const nlohmann::json& models = config.at("models");
  if (!models.is_array() || models.empty())
    throw std::runtime_error("Sequential: 'models' must be a non-empty array");
  std::vector<std::unique_ptr<DSP>> children;
  children.reserve(models.size());
  MemoryReservation built;
  for (const auto& entry : models) {
    if (!entry.is_object() || !entry.contains("version") || !entry.contains("architecture") ||
        !entry.contains("config") || !entry.contains("weights"))
      throw std::runtime_error("Sequential: each child must be a complete QOR model with version, architecture, "
                               "config, and weights");
    children.push_back(load_model_json(entry));
    // Added after loading, because the footprint is taken from the finished child.
    built.Add(load_footprint(*children.back()));
  }
  return children;
}

void check_sequential_models(const std::vector<std::unique_ptr<DSP>>& children)
{
  if (children.empty())
    throw std::runtime_error("Sequential: 'models' must be a non-empty array");
  for (const auto& child : children)
    if (!child)
      throw std::runtime_error("SequentialModel: null model provided");
}

void restore_warm_up_flags(std::vector<std::unique_ptr<DSP>>& children, const std::vector<bool>& saved)
{
  // Relies on saved holding one flag per child in the same order, as Reset collects them.
  for (size_t i = 0; i < children.size(); ++i)
    children[i]->SetWarmUpOnReset(saved[i]);
}

SequentialModel::SequentialModel(std::vector<std::unique_ptr<DSP>> children, double expected_sample_rate_)
    : DSP(first_in_channels(children), last_out_channels(children), resolve_rate(children, expected_sample_rate_))
    , submodels(std::move(children))
{
  // Starts at 1 so that each step compares a child with its predecessor; a single child has no
  // pair to check. A child with 2 outputs before one with 1 input throws.
  for (size_t i = 1; i < submodels.size(); ++i) {
    const int out = submodels[i - 1]->OutChannels(), in = submodels[i]->InChannels();
    if (out != in)
      throw std::runtime_error("SequentialModel: channel mismatch between submodels " + std::to_string(i - 1) +
                               " and " + std::to_string(i) + " (" + std::to_string(out) + " output channels versus " +
                               std::to_string(in) + " input channels)");
  }
  check_memory_budget(load_footprint(*this),
                      "the Sequential model at blocks of " + std::to_string(kBudgetBlockFrames) + " frames");
  // During construction the call resolves to this class's WarmUpWork, and submodels is already
  // filled, so the sum covers the whole chain.
  check_warm_up_work(WarmUpWork(), "the Sequential model");
}

std::int64_t SequentialModel::FrameWork() const
{
  // The tally serves as an accumulator of work here; the result is read through Bytes() but is no
  // byte count.
  MemoryTally work;
  for (const auto& child : submodels)
    work.Add(child->FrameWork());
  return work.Bytes();
}

std::int64_t SequentialModel::WarmUpWork() const
{
  // Takes the same branch as WarmUp, so the estimate describes the warm-up that will really run.
  if (!HasDirectWarmUp())
    return DSP::WarmUpWork();
  MemoryTally work;
  for (const auto& child : submodels)
    work.Add(child->WarmUpWork());
  return work.Bytes();
}

std::int64_t SequentialModel::MemoryFootprint(double sample_rate, int size) const
{
  MemoryTally bytes;
  bytes.Add(sizeof(SequentialModel)).Block(std::int64_t(submodels.size()), sizeof(std::unique_ptr<DSP>));
  for (const auto& child : submodels)
    bytes.Add(child->MemoryFootprint(sample_rate, size));
  // Writing j + 1 on the left avoids subtracting from an unsigned size. A negative block size
  // counts as 0, just as _SizeJoints treats it.
  for (size_t j = 0; j + 1 < submodels.size(); ++j)
    bytes.Add(submodels[j]->OutChannels(), MemoryTally().Block(std::max(size, 0), 8).Add(24 + 8).Bytes());
  return bytes.Bytes();
}

SequentialModel::~SequentialModel() = default;

void SequentialModel::_SizeJoints(int size)
{
  // Three children need two joints. The constructor rejects an empty list, so this unsigned
  // subtraction cannot wrap.
  const size_t joints = submodels.size() - 1;
  const size_t length = static_cast<size_t>(std::max(0, size));
  joint_buffers.resize(joints);
  joint_pointers.resize(joints);
  for (size_t j = 0; j < joints; ++j) {
    joint_buffers[j].resize(static_cast<size_t>(submodels[j]->OutChannels()));
    // Resizing a channel may move its samples, so the pointers are collected afresh; Process would
    // otherwise write through stale ones.
    joint_pointers[j].clear();
    for (auto& channel : joint_buffers[j]) {
      channel.resize(length);
      joint_pointers[j].push_back(channel.data());
    }
  }
}

void SequentialModel::SetMaximumBufferSize(int size)
{
  // Checked before anything is resized, so a refusal leaves the previous buffers in place. Until
  // Reset has supplied a processing rate, the expected rate is used for the estimate.
  check_memory_budget(MemoryFootprint(has_processing_sample_rate ? processing_sample_rate : expected_sample_rate, size),
                      "the Sequential model at blocks of " + std::to_string(size) + " frames");
  DSP::SetMaximumBufferSize(size);
  _SizeJoints(size);
  for (auto& child : submodels)
    child->SetMaximumBufferSize(size);
}

void SequentialModel::Process(double** input, double** output, int num_frames)
{
  if (num_frames < 0)
    throw std::runtime_error("SequentialModel: num_frames cannot be negative");
  // The joints hold max_buffer_size samples per channel; a longer block would run past their end.
  if (num_frames > max_buffer_size)
    throw std::runtime_error("SequentialModel: num_frames exceeds the maximum buffer size provided to Reset");
  // An empty block changes no child, and before the first sizing there are no joints to pass on.
  if (num_frames == 0)
    return;
  const size_t last = submodels.size() - 1;
  for (size_t i = 0; i <= last; ++i) {
    // With three children, child 0 goes from input to joint 0, child 1 from joint 0 to joint 1,
    // and child 2 from joint 1 to output. A single child connects the caller's arrays directly.
    double** in = i == 0 ? input : joint_pointers[i - 1].data();
    double** out = i == last ? output : joint_pointers[i].data();
    submodels[i]->Process(in, out, num_frames);
  }
}

void SequentialModel::Reset(double sample_rate, int size)
{
  // Comes before the rate, the joints and the children's flags are touched, so a refused size
  // changes none of them.
  check_memory_budget(MemoryFootprint(sample_rate, size),
                      "the Sequential model at blocks of " + std::to_string(size) + " frames");
  processing_sample_rate = sample_rate;
  has_processing_sample_rate = true;
  DSP::SetMaximumBufferSize(size);
  _SizeJoints(size);

  std::vector<bool> saved;
  saved.reserve(submodels.size());
  for (auto& child : submodels) {
    // Children may have different flags, so each one is remembered instead of copying the chain's
    // own flag back.
    saved.push_back(child->WarmUpOnReset());
    child->SetWarmUpOnReset(false);
  }
  try {
    // Each child's Reset also sizes it for blocks of `size`.
    for (auto& child : submodels)
      child->Reset(sample_rate, size);
  } catch (...) {
    restore_warm_up_flags(submodels, saved);
    throw;
  }
  restore_warm_up_flags(submodels, saved);
  // Has to wait until the last child is reset, since the warm-up passes through the whole chain.
  if (warm_up_on_reset)
    WarmUp();
}

void SequentialModel::SetWarmUpOnReset(bool warm_up)
{
  DSP::SetWarmUpOnReset(warm_up);
  for (auto& child : submodels)
    child->SetWarmUpOnReset(warm_up);
}

bool SequentialModel::HasDirectWarmUp() const
{
  // A nested Sequential answers for its own children, so one model deep inside without a direct
  // warm-up also rules it out for the outer chain.
  return std::all_of(submodels.begin(), submodels.end(), [](const auto& child) { return child->HasDirectWarmUp(); });
}

void SequentialModel::WarmUp(const double* constant_input, double* settled_output)
{
  if (!HasDirectWarmUp()) {
    DSP::WarmUp(constant_input, settled_output);
    return;
  }
  // A chain that has no block size yet is given one here, so the children are sized before they
  // warm up.
  if (max_buffer_size == 0)
    SetMaximumBufferSize(4096);
  // Each child settles on the previous child's settled output; two arrays are used alternately.
  std::vector<double> levels[2];
  const double* current = constant_input;
  const size_t last = submodels.size() - 1;
  for (size_t i = 0; i < last; ++i) {
    // Child i reads the array written by child i - 1, so it must write the other one: child 2
    // reads levels[1] and fills levels[0]. With a single array, assign would wipe the input before
    // it was read.
    std::vector<double>& next = levels[i % 2];
    next.assign(static_cast<size_t>(submodels[i]->OutChannels()), 0.0);
    submodels[i]->WarmUp(current, next.data());
    current = next.data();
  }
  // The last child writes straight to the caller's array. With one child the loop is skipped and
  // current is still constant_input.
  submodels[last]->WarmUp(current, settled_output);
}

int SequentialModel::WarmUpSampleCount() const
{
  long long total = 0;
  for (const auto& child : submodels) {
    total += child->WarmUpSampleCount();
    // Testing after each addition keeps the wider sum far from overflow: two counts of 2000000000
    // give 4000000000, which is returned as INT_MAX.
    if (total > INT_MAX)
      return INT_MAX;
  }
  return static_cast<int>(total);
}

} // namespace qor::sequential
