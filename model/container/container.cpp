/*
 * Builds one model out of several complete ones and runs a single one of them at a time, chosen by
 * a slim value. CreateModel turns the JSON entries into a list of bounds and models, and the
 * constructor rejects a list that selection or the one-channel wiring could not handle. From then
 * on SetSlimmableSize writes requested_index, and the running side moves active_index to it
 * through _Adopt before it uses a submodel. Reset prepares just the running submodel, so a switch
 * to one that is not held resets it at the stored rate and block size before publishing it.
 */
#include "model/container/container.h"

#include <stdexcept>
#include <string>

#include "model/loader.h"
#include "model/memory_budget.h"

namespace qor::container {

namespace {

const ArchitectureRegistration registration("SlimmableContainer", parse_container_config);

} // namespace

std::unique_ptr<ModelConfig> parse_container_config(const nlohmann::json& config, double expected_sample_rate)
{
  auto result = std::make_unique<ContainerConfig>();
  result->config = &config;
  result->expected_sample_rate = expected_sample_rate;
  return result;
}

std::unique_ptr<DSP> ContainerConfig::CreateModel(std::vector<float> weights, double rate)
{
  // clear() alone keeps the capacity, so shrink_to_fit() asks for the memory back before the
  // submodels are loaded.
  weights.clear();
  weights.shrink_to_fit();

  // A null value to point at when there is nothing to read: a null config and an object without
  // "submodels" both reach the array check below and fail with its message.
  static const nlohmann::json absent;
  const nlohmann::json* entries = &absent;
  if (config->is_object()) {
    const auto it = config->find("submodels");
    if (it != config->end())
      entries = &*it;
  } else if (!config->is_null()) {
    // Indexing a non-object reports the JSON library's own type error, as a lookup would.
    (void)(*config)["submodels"];
  }
  if (!entries->is_array() || entries->empty())
    throw std::runtime_error("SlimmableContainer: 'submodels' must be a non-empty array");

  std::vector<Submodel> submodels;
  submodels.reserve(entries->size());
  MemoryReservation built; // the submodels built so far, while the next is built
  for (const auto& entry : *entries) {
    Submodel submodel;
    submodel.max_value = entry.at("max_value").get<double>();
    submodel.model = load_model_json(entry.at("model"));
    built.Add(load_footprint(*submodel.model));
    submodels.push_back(std::move(submodel));
  }
  return std::make_unique<ContainerModel>(std::move(submodels), rate);
}

ContainerModel::ContainerModel(std::vector<Submodel> submodels_, double expected_sample_rate_)
    : DSP(1, 1, expected_sample_rate_)
    , submodels(std::move(submodels_))
{
  // Comes first because the later checks call back() and compute size() - 1, which need at least
  // one element.
  if (submodels.empty())
    throw std::runtime_error("ContainerModel: no submodels provided");
  // Equal bounds are refused too: with 0.5 and 0.5, _IndexFor would stop at the first and never
  // reach the second.
  for (size_t i = 1; i < submodels.size(); ++i)
    if (submodels[i - 1].max_value >= submodels[i].max_value)
      throw std::runtime_error("ContainerModel: submodels must be sorted by ascending max_value");
  if (1.0 > submodels.back().max_value)
    throw std::runtime_error("ContainerModel: last submodel max_value must be >= 1.0");
  for (const auto& submodel : submodels) {
    const double rate = submodel.model->ExpectedSampleRate();
    if (expected_sample_rate != -1.0 && rate != -1.0 && rate != expected_sample_rate)
      throw std::runtime_error("ContainerModel: submodel sample rate mismatch (expected " +
                               format_rate(expected_sample_rate) + ", got " + format_rate(rate) + ")");
  }
  // The container hands every submodel the one-channel buffers it is given.
  for (size_t i = 0; i < submodels.size(); ++i) {
    const DSP& model = *submodels[i].model;
    if (model.InChannels() != 1 || model.OutChannels() != 1)
      throw std::runtime_error("ContainerModel: submodel " + std::to_string(i) + " has " +
                               std::to_string(model.InChannels()) + " input and " +
                               std::to_string(model.OutChannels()) +
                               " output channels; a slimmable container needs 1 and 1");
  }
  // Equal indices mean that no switch is pending, so the first _Adopt returns at once.
  active_index.store(submodels.size() - 1);
  requested_index.store(submodels.size() - 1);
  check_memory_budget(load_footprint(*this),
                      "the slimmable container at blocks of " + std::to_string(kBudgetBlockFrames) + " frames");
}

std::int64_t ContainerModel::FrameWork() const
{
  std::int64_t work = 0;
  for (const auto& submodel : submodels)
    work = std::max(work, submodel.model->FrameWork());
  return work;
}

std::int64_t ContainerModel::WarmUpWork() const
{
  std::int64_t work = 0;
  for (const auto& submodel : submodels)
    work = std::max(work, submodel.model->WarmUpWork());
  return work;
}

std::int64_t ContainerModel::MemoryFootprint(double sample_rate, int size) const
{
  // A sum, unlike the maximum in FrameWork, because all submodels stay in memory while one runs:
  // footprints of 2 MB and 5 MB count as 7 MB plus the container's own bytes.
  MemoryTally bytes;
  bytes.Add(sizeof(ContainerModel)).Block(std::int64_t(submodels.size()), sizeof(Submodel));
  for (const auto& submodel : submodels)
    bytes.Add(submodel.model->MemoryFootprint(sample_rate, size));
  return bytes.Bytes();
}

ContainerModel::~ContainerModel() = default;

size_t ContainerModel::_Adopt()
{
  size_t wanted = requested_index.load();
  // active_index has no other writer while this thread runs the container.
  if (wanted == active_index.load(std::memory_order_relaxed))
    return wanted;
  // Publish first, then confirm the request still stands. Both are sequentially consistent: a
  // control thread that decides afterwards sees this index as held, and one that changed the
  // request in between is caught by the second read, so a submodel is only ever run after the
  // control thread can see that it is held.
  for (;;) {
    active_index.store(wanted);
    const size_t confirmed = requested_index.load();
    if (confirmed == wanted)
      return wanted;
    // For example, wanted is 2 and the request becomes 0 before the second read: the next pass
    // publishes 0, reads 0 again and returns it, and submodel 2 is not run.
    wanted = confirmed;
  }
}

size_t ContainerModel::_IndexFor(double value) const
{
  // With bounds 0.3, 0.6 and 1.0, a value of 0.29 gives index 0, 0.3 gives 1 because the
  // comparison is strict, and 1.0 matches none and falls through to 2.
  for (size_t i = 0; i < submodels.size(); ++i)
    if (submodels[i].max_value > value)
      return i;
  return submodels.size() - 1;
}

void ContainerModel::Process(double** input, double** output, int num_frames)
{
  // One adoption per call, so the whole block runs on the same submodel even if the request
  // changes meanwhile.
  submodels[_Adopt()].model->Process(input, output, num_frames);
}

void ContainerModel::WarmUp(const double* constant_input, double* settled_output)
{
  submodels[_Adopt()].model->WarmUp(constant_input, settled_output);
}

void ContainerModel::WarmUp() { submodels[_Adopt()].model->WarmUp(); }

int ContainerModel::WarmUpSampleCount() const { return submodels[requested_index.load()].model->WarmUpSampleCount(); }

void ContainerModel::Reset(double sample_rate, int size)
{
  // Checked before the lock and before any member changes, so a throw leaves the container as it
  // was.
  check_memory_budget(MemoryFootprint(sample_rate, size),
                      "the slimmable container at blocks of " + std::to_string(size) + " frames");
  std::lock_guard<std::mutex> lock(container_mutex);
  processing_sample_rate = sample_rate;
  has_processing_sample_rate = true;
  // The qualified call reaches the base version. A plain call would dispatch to the override
  // below, which locks container_mutex again, and a std::mutex must not be locked twice by one
  // thread.
  DSP::SetMaximumBufferSize(size);
  // With the lock held the request cannot move, so both indices are equal afterwards. Any other
  // submodel must then pass through the reset in SetSlimmableSize, with the new rate and size,
  // before it runs.
  submodels[_Adopt()].model->Reset(sample_rate, size);
}

void ContainerModel::SetMaximumBufferSize(int size)
{
  check_memory_budget(MemoryFootprint(has_processing_sample_rate ? processing_sample_rate : expected_sample_rate, size),
                      "the slimmable container at blocks of " + std::to_string(size) + " frames");
  std::lock_guard<std::mutex> lock(container_mutex);
  DSP::SetMaximumBufferSize(size);
  submodels[_Adopt()].model->SetMaximumBufferSize(size);
}

void ContainerModel::SetWarmUpOnReset(bool warm_up)
{
  std::lock_guard<std::mutex> lock(container_mutex);
  DSP::SetWarmUpOnReset(warm_up);
  // Idle submodels need the flag as well, since a later switch resets them without setting it
  // again.
  for (auto& submodel : submodels)
    submodel.model->SetWarmUpOnReset(warm_up);
}

void ContainerModel::SetSlimmableSize(double value)
{
  const size_t target = _IndexFor(value);
  std::lock_guard<std::mutex> lock(container_mutex);
  if (target == requested_index.load())
    return;
  // Held by the audio thread (running it, or about to carry on with it): retarget only.
  if (target != active_index.load()) {
    // Until the first Reset there is no processing rate, so the expected rate stands in.
    const double rate = has_processing_sample_rate ? processing_sample_rate : expected_sample_rate;
    submodels[target].model->Reset(rate, max_buffer_size);
  }
  // Stored after the reset, so a thread that reads the new index also sees the finished reset.
  requested_index.store(target);
}

std::vector<double> ContainerModel::GetSlimmableBoundaries()
{
  std::vector<double> boundaries;
  // Writing i + 1 < size() avoids an unsigned size() - 1; a single submodel yields an empty list.
  for (size_t i = 0; i + 1 < submodels.size(); ++i)
    boundaries.push_back(submodels[i].max_value);
  return boundaries;
}

} // namespace qor::container
