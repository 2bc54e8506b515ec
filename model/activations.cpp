/*
 * Turns the activation entry of a model file into an object whose Apply rewrites float buffers in
 * place. JSON becomes a config record, the record's kind becomes a name, and the name is looked up
 * in a table of shared instances; kinds with parameters of their own are built as new objects
 * instead. Matrix and block calls are reduced to the flat loop of each kind, except that PReLU
 * walks a matrix itself to keep its slopes tied to rows. Both name tables are built on first use
 * and then only read. The fast-tanh flag is consulted at lookup, so flipping it changes later
 * lookups and not the instances already handed out.
 */
#include "model/activations.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_map>

namespace qor::activations {

// Constant-initialised, so it holds false before any dynamic initialiser of another file can look
// up "Tanh".
std::atomic<bool> fast_tanh_active{false};

namespace {

// Shared by the PReLU constructor and the JSON parser, so an empty list gives the same message on
// either path.
constexpr const char* kEmptySlopes = "PReLU negative_slopes must not be empty";

// Runs f over fixed runs of eight values with Eigen's vectorised exp (one AVX packet). The tail
// goes through the same code on a padded copy, so a value's result never depends on where it falls
// within a call: splitting a block differently cannot change the output.
template <class F> void apply_in_packets(float* data, int count, F f)
{
  using Run = Eigen::Array<float, 8, 1>;
  int i = 0;
  // With count = 19 this handles values 0-7 and 8-15 and leaves three for the tail.
  for (; i + 8 <= count; i += 8) {
    // A plain Map assumes no alignment, so data may start at any float.
    Eigen::Map<Run> x(data + i);
    f(x);
  }
  // The zero padding gives f defined values in the unused lanes; only count - i results go back,
  // so memory past the end is neither read nor written.
  if (i < count) {
    Run tail = Run::Zero();
    std::copy(data + i, data + count, tail.data());
    f(tail);
    std::copy(tail.data(), tail.data() + (count - i), data + i);
  }
}

// A shared pointer to an object of static storage duration: the deleter does nothing, so the
// singleton is only ever destroyed by static destruction.
template <class T> std::shared_ptr<Activation> make_singleton_ptr(T& instance)
{
  return std::shared_ptr<Activation>(&instance, [](Activation*) {});
}

// Built on first use, so models constructed during another file's static initialisation still
// find it; never written afterwards, so any thread may read it without a lock.
const std::map<std::string, std::shared_ptr<Activation>>& named_activations()
{
  // The instances are declared before the table, so static destruction, which runs in reverse,
  // takes the table and its pointers down first.
  static ActivationTanh tanh_instance;
  static ActivationHardTanh hard_tanh_instance;
  static ActivationFastTanh fast_tanh_instance;
  static ActivationReLU relu_instance;
  static ActivationLeakyReLU leaky_relu_instance(0.01f);
  static ActivationSigmoid sigmoid_instance;
  static ActivationSwish swish_instance;
  static ActivationHardSwish hard_swish_instance;
  static ActivationLeakyHardTanh leaky_hard_tanh_instance(-1.0f, 1.0f, 0.01f, 0.01f);
  // Reached by name only: make_activation builds a new object for each PReLU record.
  static ActivationPReLU prelu_instance(std::vector<float>{0.01f});
  static ActivationSoftsign softsign_instance;
  // The keys must match what activation_type_name returns, since make_activation finds the
  // parameterless kinds through that name.
  static const std::map<std::string, std::shared_ptr<Activation>> table{
      {"Tanh", make_singleton_ptr(tanh_instance)},
      {"Hardtanh", make_singleton_ptr(hard_tanh_instance)},
      {"Fasttanh", make_singleton_ptr(fast_tanh_instance)},
      {"ReLU", make_singleton_ptr(relu_instance)},
      {"LeakyReLU", make_singleton_ptr(leaky_relu_instance)},
      {"Sigmoid", make_singleton_ptr(sigmoid_instance)},
      {"SiLU", make_singleton_ptr(swish_instance)},
      {"Hardswish", make_singleton_ptr(hard_swish_instance)},
      {"LeakyHardtanh", make_singleton_ptr(leaky_hard_tanh_instance)},
      {"PReLU", make_singleton_ptr(prelu_instance)},
      {"Softsign", make_singleton_ptr(softsign_instance)},
  };
  return table;
}

const std::unordered_map<std::string, ActivationType>& activation_type_names()
{
  static const std::unordered_map<std::string, ActivationType> names{
      {"Tanh", ActivationType::Tanh},
      {"Hardtanh", ActivationType::Hardtanh},
      {"Fasttanh", ActivationType::Fasttanh},
      {"ReLU", ActivationType::ReLU},
      {"LeakyReLU", ActivationType::LeakyReLU},
      {"PReLU", ActivationType::PReLU},
      {"Sigmoid", ActivationType::Sigmoid},
      {"SiLU", ActivationType::SiLU},
      {"Hardswish", ActivationType::Hardswish},
      {"LeakyHardtanh", ActivationType::LeakyHardtanh},
      {"LeakyHardTanh", ActivationType::LeakyHardtanh},
      {"Softsign", ActivationType::Softsign},
  };
  return names;
}

} // namespace

// ---- Forms forwarding to the flat form ----

void Activation::Apply(Eigen::Block<Eigen::MatrixXf, Eigen::Dynamic, Eigen::Dynamic, true> block)
{
  // A block of this type is a run of whole columns, so its values are adjacent. Positions count on
  // across columns: with 3 rows and 2 PReLU slopes, the second column starts at position 3 and so
  // at slope 1.
  Apply(block.data(), int(block.rows() * block.cols()));
}

void Activation::Apply(Eigen::Block<Eigen::MatrixXf> block)
{
  // Columns are adjacent when the block is as tall as the stride, and a single column is
  // contiguous whatever the stride. For 4 rows of an 8-row matrix, one flat call would run into
  // the rows below the block.
  if (block.rows() == block.outerStride() || block.cols() <= 1) {
    Apply(block.data(), int(block.rows() * block.cols()));
    return;
  }
  // A row range of a taller matrix: its columns are not adjacent in memory.
  for (Eigen::Index j = 0; j < block.cols(); ++j)
    Apply(block.col(j).data(), int(block.rows()));
}

void Activation::Apply(Eigen::MatrixXf& matrix) { Apply(matrix.data(), int(matrix.rows() * matrix.cols())); }

// ---- Flat forms ----

void ActivationTanh::Apply(float* data, int count)
{
  for (int i = 0; i < count; ++i)
    data[i] = std::tanh(data[i]);
}

void ActivationHardTanh::Apply(float* data, int count)
{
  // The constant comes first in std::max, which returns its first argument when the comparison is
  // false, so NaN becomes -1.
  for (int i = 0; i < count; ++i)
    data[i] = std::min(1.0f, std::max(-1.0f, data[i]));
}

ActivationLeakyHardTanh::ActivationLeakyHardTanh(float min_val_, float max_val_, float min_slope_, float max_slope_)
    : min_val(min_val_)
    , max_val(max_val_)
    , min_slope(min_slope_)
    , max_slope(max_slope_)
{
}

void ActivationLeakyHardTanh::Apply(float* data, int count)
{
  // Local copies, because a float written through data could alias the float members and force a
  // reload for each value.
  const float lo = min_val, hi = max_val, lo_slope = min_slope, hi_slope = max_slope;
  for (int i = 0; i < count; ++i) {
    const float x = data[i];
    // Both outer lines are computed and one is picked; they meet the identity at the limits, so
    // there is no jump. With the default parameters, x = 3 gives (3 - 1) * 0.01 + 1 = 1.02 and x =
    // -2 gives -1.01. NaN fails both comparisons and passes through.
    const float below = (x - lo) * lo_slope + lo;
    const float above = (x - hi) * hi_slope + hi;
    data[i] = x < lo ? below : (x > hi ? above : x);
  }
}

void ActivationFastTanh::Apply(float* data, int count)
{
  for (int i = 0; i < count; ++i) {
    const float x = data[i];
    const float a = std::fabs(x);
    const float x2 = x * x;
    // x times a function of |x|, over a denominator that depends on |x| alone, so the result is
    // odd like tanh. At x = 1 it is about 6.6255 / 8.6966 = 0.7618, where tanh gives 0.7616.
    const float numerator = x * ((a * 0.82122666f + 0.89322984f) * x2 + (a * 2.4555075f + 2.4555075f));
    // Never below 2.4450665, so the division cannot meet a zero.
    const float denominator = std::fabs(x * 0.8146427f * a + x) * (x2 + 2.4450665f) + 2.4450665f;
    data[i] = numerator / denominator;
  }
}

void ActivationReLU::Apply(float* data, int count)
{
  for (int i = 0; i < count; ++i)
    data[i] = data[i] > 0.0f ? data[i] : 0.0f;
}

ActivationLeakyReLU::ActivationLeakyReLU(float negative_slope_)
    : negative_slope(negative_slope_)
{
}

void ActivationLeakyReLU::Apply(float* data, int count)
{
  const float slope = negative_slope;
  for (int i = 0; i < count; ++i)
    data[i] = data[i] > 0.0f ? data[i] : data[i] * slope;
}

ActivationPReLU::ActivationPReLU(std::vector<float> negative_slopes_)
    : negative_slopes(std::move(negative_slopes_))
{
  // Tests the member, as the parameter has been moved from. The flat loop advances by the list's
  // size and would never end on an empty list.
  if (negative_slopes.empty())
    throw std::runtime_error(kEmptySlopes);
}

void ActivationPReLU::Apply(float* data, int count)
{
  const float* slopes = negative_slopes.data();
  const int n = int(negative_slopes.size());
  if (n == 1) {
    const float slope = slopes[0];
    for (int i = 0; i < count; ++i)
      data[i] = data[i] > 0.0f ? data[i] : data[i] * slope;
    return;
  }
  // Runs of n values, each run taking the slopes in order: no modulo per element.
  for (int start = 0; start < count; start += n) {
    // The last run may be short: 3 slopes over 8 values make runs of 3, 3 and 2.
    const int run = std::min(n, count - start);
    float* x = data + start;
    for (int k = 0; k < run; ++k)
      x[k] = x[k] > 0.0f ? x[k] : x[k] * slopes[k];
  }
}

// Restarts the slopes at the top of each column, so a row keeps its slope even when the row count
// is not a multiple of the list's size.
void ActivationPReLU::Apply(Eigen::MatrixXf& matrix)
{
  const int rows = int(matrix.rows());
  const int cols = int(matrix.cols());
  const float* slopes = negative_slopes.data();
  const int n = int(negative_slopes.size());
  for (int j = 0; j < cols; ++j) {
    float* x = matrix.col(j).data();
    if (n == 1) {
      const float slope = slopes[0];
      for (int r = 0; r < rows; ++r)
        x[r] = x[r] > 0.0f ? x[r] : x[r] * slope;
      continue;
    }
    // k is r mod n kept by counting: 5 rows with 2 slopes use 0, 1, 0, 1, 0.
    for (int r = 0, k = 0; r < rows; ++r) {
      x[r] = x[r] > 0.0f ? x[r] : x[r] * slopes[k];
      if (++k == n)
        k = 0;
    }
  }
}

void ActivationSigmoid::Apply(float* data, int count)
{
  // The lambda takes auto& because x is a Map for full runs and an Array for the tail. The
  // expression works element by element, so assigning to its own input is sound.
  apply_in_packets(data, count, [](auto& x) { x = ((-x).exp() + 1.0f).inverse(); });
}

void ActivationSwish::Apply(float* data, int count)
{
  apply_in_packets(data, count, [](auto& x) { x = ((-x).exp() + 1.0f).inverse() * x; });
}

void ActivationHardSwish::Apply(float* data, int count)
{
  for (int i = 0; i < count; ++i) {
    const float x = data[i];
    // t is x + 3 held to 0..6: x = 1 gives 4 * 1 / 6 = 0.667, x <= -3 gives zero, and x >= 3 gives
    // about x itself.
    float t = x + 3.0f;
    t = t < 0.0f ? 0.0f : std::min(6.0f, t);
    data[i] = t * x * 0.16666667f;
  }
}

void ActivationSoftsign::Apply(float* data, int count)
{
  // The divisor is at least 1; x = 3 gives 0.75 and x = -3 gives -0.75.
  for (int i = 0; i < count; ++i)
    data[i] = data[i] / (std::fabs(data[i]) + 1.0f);
}

// ---- Names, configuration and factory ----

ActivationType parse_activation_type(const std::string& name)
{
  const auto& names = activation_type_names();
  const auto found = names.find(name);
  if (found == names.end())
    throw std::runtime_error("Unknown activation type: " + name);
  return found->second;
}

const char* activation_type_name(ActivationType type)
{
  switch (type) {
  case ActivationType::Tanh:
    return "Tanh";
  case ActivationType::Hardtanh:
    return "Hardtanh";
  case ActivationType::Fasttanh:
    return "Fasttanh";
  case ActivationType::ReLU:
    return "ReLU";
  case ActivationType::LeakyReLU:
    return "LeakyReLU";
  case ActivationType::PReLU:
    return "PReLU";
  case ActivationType::Sigmoid:
    return "Sigmoid";
  case ActivationType::SiLU:
    return "SiLU";
  case ActivationType::Hardswish:
    return "Hardswish";
  case ActivationType::LeakyHardtanh:
    return "LeakyHardtanh";
  case ActivationType::Softsign:
    return "Softsign";
  }
  // Reached only by a value outside the enum. The table has no such key, so make_activation then
  // throws.
  return "Unknown";
}

ActivationConfig parse_activation_config(const nlohmann::json& j)
{
  ActivationConfig config;
  // The string form leaves every optional empty; make_activation supplies the defaults.
  if (j.is_string()) {
    config.type = parse_activation_type(j.get<std::string>());
    return config;
  }
  if (!j.is_object())
    throw std::runtime_error("Invalid activation config: expected string or object");

  const auto type = j.find("type");
  if (type == j.end())
    throw std::runtime_error("Invalid activation config: missing \"type\"");
  config.type = parse_activation_type(type->get<std::string>());

  // Only the keys of the chosen kind are read; others in the object are ignored.
  switch (config.type) {
  case ActivationType::LeakyReLU:
    // Always sets the optional, so the object form yields a new instance even without a slope,
    // while the plain string yields the singleton.
    config.negative_slope = j.value("negative_slope", 0.01f);
    break;
  case ActivationType::PReLU:
    // A single slope wins over a list, which is then not looked at. With neither, both optionals
    // stay empty and make_activation uses 0.01.
    if (j.contains("negative_slope"))
      config.negative_slope = j.at("negative_slope").get<float>();
    else if (j.contains("negative_slopes")) {
      auto slopes = j.at("negative_slopes").get<std::vector<float>>();
      // i mod 0 has no meaning: a file with no slopes is unusable, not silently linear.
      if (slopes.empty())
        throw std::runtime_error(kEmptySlopes);
      config.negative_slopes = std::move(slopes);
    }
    break;
  case ActivationType::LeakyHardtanh:
    config.min_val = j.value("min_val", -1.0f);
    config.max_val = j.value("max_val", 1.0f);
    config.min_slope = j.value("min_slope", 0.01f);
    config.max_slope = j.value("max_slope", 0.01f);
    break;
  default:
    break;
  }
  return config;
}

std::shared_ptr<Activation> named_activation(const std::string& name)
{
  const auto& table = named_activations();
  // The switch is read here instead of rewriting the table entry, so a model being built on one
  // thread never races with another plug-in instance flipping the switch.
  const auto found = table.find((name == "Tanh" && fast_tanh_is_active()) ? std::string("Fasttanh") : name);
  return found == table.end() ? nullptr : found->second;
}

std::shared_ptr<Activation> make_activation(const ActivationConfig& config)
{
  switch (config.type) {
  case ActivationType::LeakyReLU:
    if (config.negative_slope)
      return std::make_shared<ActivationLeakyReLU>(*config.negative_slope);
    return named_activation("LeakyReLU");
  case ActivationType::PReLU:
    // For a record filled in by hand with both fields, the list wins; the parser sets at most one
    // of them.
    if (config.negative_slopes)
      return std::make_shared<ActivationPReLU>(*config.negative_slopes);
    if (config.negative_slope)
      return std::make_shared<ActivationPReLU>(std::vector<float>{*config.negative_slope});
    return std::make_shared<ActivationPReLU>(std::vector<float>{0.01f});
  case ActivationType::LeakyHardtanh:
    return std::make_shared<ActivationLeakyHardTanh>(config.min_val.value_or(-1.0f), config.max_val.value_or(1.0f),
                                                     config.min_slope.value_or(0.01f),
                                                     config.max_slope.value_or(0.01f));
  default:
    break;
  }
  // Tanh becomes Fasttanh inside this lookup when the switch is on.
  auto shared = named_activation(activation_type_name(config.type));
  if (!shared)
    throw std::runtime_error("Unknown activation type: " + std::to_string(int(config.type)));
  return shared;
}

// The release store pairs with the acquire load in fast_tanh_is_active.
void switch_to_fast_tanh() { fast_tanh_active.store(true, std::memory_order_release); }

} // namespace qor::activations
