// The "Sequential" architecture: complete models chained in series, the output of child i feeding
// child i + 1. Each child is a nested model object of any registered architecture, another
// Sequential included; the weights live inside the children.
//
// Reset and warm-up drive the chain as a unit:
//   1. Reset sizes the joints and passes the maximum block on to every child;
//   2. each child is reset with its own warm-up switched off, and its flag restored afterwards
//      (also when a child's Reset throws);
//   3. the chain then warms up once: child by child through their direct warm-ups when every
//      child has one (each settled output is the next child's constant input), else by running
//      constant blocks through the whole chain.
// SetMaximumBufferSize also reaches every child, so a chain used without Reset (for example as a
// condition model) never runs a child on buffers it was not sized for.
//
// Process [audio thread] allocates nothing: each child writes straight into the next child's
// input arrays (the joints) or into the caller's output.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "model/dsp.h"
#include "model/registry.h"

namespace qor::sequential {

// The parsed "config" object of a "Sequential" model file: a reference to it (it outlives
// CreateModel, as every parsed configuration's JSON does), read when the model is built. No copy:
// the children's weights live in it, and a chain of Sequentials would otherwise copy the rest of
// the file once per level.
struct SequentialConfig : public ModelConfig {
  const nlohmann::json* config = nullptr;

  // Throws std::runtime_error "Sequential: top-level weights must be empty; weights belong to the
  // child models" before any child is read, then as parse_sequential_models and the constructor.
  std::unique_ptr<DSP> CreateModel(std::vector<float> weights, double expected_sample_rate) override;
};

// The ConfigParser registered as "Sequential"; keeps a reference to config. The sample rate is not
// used.
std::unique_ptr<ModelConfig> parse_sequential_config(const nlohmann::json& config, double sample_rate);

// Builds every child of config["models"] through load_model_json, in order. Throws
// std::runtime_error "Sequential: config must contain a 'models' array",
// "Sequential: 'models' must be a non-empty array", or "Sequential: each child must be a complete
// QOR model with version, architecture, config, and weights"; a child's own errors pass through.
// The children built so far are reserved against the memory budget while the next is built.
std::vector<std::unique_ptr<DSP>> parse_sequential_models(const nlohmann::json& config);

// Throws "Sequential: 'models' must be a non-empty array" or "SequentialModel: null model provided".
void check_sequential_models(const std::vector<std::unique_ptr<DSP>>& children);

// Gives child i its saved warm-up flag back.
void restore_warm_up_flags(std::vector<std::unique_ptr<DSP>>& children, const std::vector<bool>& saved);

class SequentialModel : public DSP {
public:
  // Takes the children over. The rate is the first known one among expected_sample_rate and the
  // children's (-1 = unknown); any other known rate must equal it. Throws std::runtime_error
  //   "SequentialModel: submodel sample rate mismatch (expected <r>, got <s>)",
  //   "SequentialModel: channel mismatch between submodels <i-1> and <i> (<out> output channels
  //   versus <in> input channels)", and as check_sequential_models and the DSP base.
  SequentialModel(std::vector<std::unique_ptr<DSP>> children, double expected_sample_rate);
  ~SequentialModel() override;

  void WarmUp(const double* constant_input, double* settled_output) override;
  using DSP::WarmUp;
  // True when every child warms up directly.
  bool HasDirectWarmUp() const override;
  // [audio thread] Throws "SequentialModel: num_frames cannot be negative" and
  // "SequentialModel: num_frames exceeds the maximum buffer size provided to Reset"; both are
  // caller errors that the engine never makes. No allocation.
  QOR_AUDIO_THREAD void Process(double** input, double** output, int num_frames) override;
  // The children's counts added up, saturating at 2147483647.
  int WarmUpSampleCount() const override;
  void Reset(double sample_rate, int max_buffer_size) override;
  // Sets its own flag and every child's.
  void SetWarmUpOnReset(bool warm_up) override;
  // Sizes the joints and passes the size on to every child. May allocate.
  void SetMaximumBufferSize(int max_buffer_size) override;
  // The children's footprints and the joints. Reset and SetMaximumBufferSize, like the constructor
  // (at blocks of kBudgetBlockFrames), throw std::length_error before they allocate when it
  // exceeds the memory budget.
  std::int64_t MemoryFootprint(double sample_rate, int max_buffer_size) const override;
  // The children's work added up.
  std::int64_t FrameWork() const override;
  // The children's own warm-ups when they all warm up directly, else the chain run for the sum of
  // their counts. The constructor refuses a chain whose warm-up exceeds kMaxWarmUpWork.
  std::int64_t WarmUpWork() const override;

  size_t NumSubmodels() const { return submodels.size(); }
  const DSP& Submodel(size_t i) const { return *submodels[i]; }

private:
  void _SizeJoints(int max_buffer_size);

  std::vector<std::unique_ptr<DSP>> submodels;
  // Joint j: one array per output channel of child j, max_buffer_size samples each.
  std::vector<std::vector<std::vector<double>>> joint_buffers;
  std::vector<std::vector<double*>> joint_pointers;
};

} // namespace qor::sequential
