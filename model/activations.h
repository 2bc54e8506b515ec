// Element-wise nonlinearities of the models, their configuration record and their factory.
//
// A model file names an activation either as a string ("Tanh") or as an object with a "type" and
// optional parameters. parse_activation_config turns that JSON into an ActivationConfig [loading
// thread]; make_activation turns the record into a shared Activation [loading thread]; the model
// then calls Apply on it from its Process [audio thread].
//
// Activations hold no mutable state, so one instance may serve any number of models on any number
// of threads. The parameterless kinds are process-wide singletons that are never deleted; the
// parameterised kinds are new objects owned by the models that hold them.
//
// The fast-tanh switch: switch_to_fast_tanh makes every later Tanh configuration resolve to the
// rational approximation ActivationFastTanh. The flag is atomic because several plug-in instances
// share the process: one may flip it while another builds a model or runs its LSTM on an audio
// thread. The table of named singletons itself is never written after it is built.
#pragma once

#include <Eigen/Dense>
#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/dsp.h"

namespace qor::activations {

// An in-place element-wise function. Every form forwards to the flat form over contiguous
// storage; the matrix views passed in must be whole columns of a matrix (or the whole matrix).
// [audio thread] Apply allocates nothing.
class Activation {
public:
  Activation() = default;
  virtual ~Activation() = default;

  // The flat form: applies the function to `count` consecutive values; nothing when count <= 0.
  QOR_AUDIO_THREAD virtual void Apply(float* data, int count) = 0;
  // The column-block form (leftCols, middleCols, rightCols of a MatrixXf).
  virtual void Apply(Eigen::Block<Eigen::MatrixXf, Eigen::Dynamic, Eigen::Dynamic, true> block);
  // The general block form (block(...)). A block that does not span whole columns is processed
  // column by column rather than read past its edges.
  virtual void Apply(Eigen::Block<Eigen::MatrixXf> block);
  // The matrix form.
  virtual void Apply(Eigen::MatrixXf& matrix);
  // One column (m.col(j)); element i of the column is position i of the flat form.
  void Apply(Eigen::Block<Eigen::MatrixXf, Eigen::Dynamic, 1, true> column)
  {
    Apply(column.data(), int(column.size()));
  }
};

// tanh(x) of the C library.
class ActivationTanh : public Activation {
public:
  using Activation::Apply;
  void Apply(float* data, int count) override;
};

// min(1, max(-1, x)).
class ActivationHardTanh : public Activation {
public:
  using Activation::Apply;
  void Apply(float* data, int count) override;
};

// Identity between min_val and max_val; outside it, a line of slope min_slope / max_slope.
class ActivationLeakyHardTanh : public Activation {
public:
  ActivationLeakyHardTanh() = default;
  ActivationLeakyHardTanh(float min_val, float max_val, float min_slope, float max_slope);
  using Activation::Apply;
  void Apply(float* data, int count) override;

  float min_val = -1.0f;
  float max_val = 1.0f;
  float min_slope = 0.01f;
  float max_slope = 0.01f;
};

// A rational approximation of tanh: a handful of multiplications and one division per value.
// Not clamped: it tends to +-1.00808 for large |x|.
class ActivationFastTanh : public Activation {
public:
  using Activation::Apply;
  void Apply(float* data, int count) override;
};

// x when x > 0, else 0 (also for -0 and NaN).
class ActivationReLU : public Activation {
public:
  using Activation::Apply;
  void Apply(float* data, int count) override;
};

// x when x > 0, else x * negative_slope.
class ActivationLeakyReLU : public Activation {
public:
  ActivationLeakyReLU() = default;
  explicit ActivationLeakyReLU(float negative_slope);
  using Activation::Apply;
  void Apply(float* data, int count) override;

  float negative_slope = 0.01f;
};

// x when x > 0, else x * negative_slopes[i mod n]: i is the position within the flat call, or the
// row in the matrix form, so a list of one slope per channel gives each row its own slope.
class ActivationPReLU : public Activation {
public:
  // Throws std::runtime_error "PReLU negative_slopes must not be empty" for an empty list.
  explicit ActivationPReLU(std::vector<float> negative_slopes);
  using Activation::Apply;
  void Apply(float* data, int count) override;
  void Apply(Eigen::MatrixXf& matrix) override;

  std::vector<float> negative_slopes;
};

// 1 / (1 + exp(-x)).
class ActivationSigmoid : public Activation {
public:
  using Activation::Apply;
  void Apply(float* data, int count) override;
};

// x / (1 + exp(-x)), written as sigmoid(x) * x.
class ActivationSwish : public Activation {
public:
  using Activation::Apply;
  void Apply(float* data, int count) override;
};

// x * clamp(x + 3, 0, 6) / 6.
class ActivationHardSwish : public Activation {
public:
  using Activation::Apply;
  void Apply(float* data, int count) override;
};

// x / (|x| + 1).
class ActivationSoftsign : public Activation {
public:
  using Activation::Apply;
  void Apply(float* data, int count) override;
};

// The kinds, under the names model files use.
enum class ActivationType : std::int32_t {
  Tanh = 0,
  Hardtanh = 1,
  Fasttanh = 2,
  ReLU = 3,
  LeakyReLU = 4,
  PReLU = 5,
  Sigmoid = 6,
  SiLU = 7,
  Hardswish = 8,
  LeakyHardtanh = 9,
  Softsign = 10,
};

// An activation as read from a model file: its kind and the parameters the file gave.
struct ActivationConfig {
  ActivationConfig() = default;
  // A kind with no parameters.
  explicit ActivationConfig(ActivationType type_)
      : type(type_)
  {
  }

  bool operator==(const ActivationConfig&) const = default;

  ActivationType type = ActivationType::Tanh;
  std::optional<float> negative_slope;
  std::optional<std::vector<float>> negative_slopes;
  std::optional<float> min_val;
  std::optional<float> max_val;
  std::optional<float> min_slope;
  std::optional<float> max_slope;
};

// The kind named `name` (case-sensitive; "LeakyHardTanh" is accepted for LeakyHardtanh).
// Throws std::runtime_error "Unknown activation type: " + name. [any thread]
ActivationType parse_activation_type(const std::string& name);

// The model-file name of a kind ("Tanh", "Hardtanh", ...). [any thread]
const char* activation_type_name(ActivationType type);

// Reads a string or an object with "type" and the kind's parameters. [any thread]
// Throws std::runtime_error:
//   "Unknown activation type: " + name;
//   "Invalid activation config: expected string or object" for any other JSON value;
//   "Invalid activation config: missing \"type\"" for an object without "type";
//   "PReLU negative_slopes must not be empty" for "negative_slopes": [].
// JSON type errors (a non-string "type", a non-number slope, a non-array list) pass through.
ActivationConfig parse_activation_config(const nlohmann::json& j);

// The activation a record describes: the shared singleton for a parameterless kind (Tanh resolves
// to Fasttanh once switch_to_fast_tanh has run), a new object for a parameterised one. [any thread]
// Throws std::runtime_error "PReLU negative_slopes must not be empty" for an empty slope list.
std::shared_ptr<Activation> make_activation(const ActivationConfig& config);

// The process-wide singleton registered under `name` ("Tanh", "Fasttanh", "LeakyReLU", "PReLU",
// ...), with "Tanh" resolved like make_activation does; nullptr for an unknown name. [any thread]
std::shared_ptr<Activation> named_activation(const std::string& name);

// Set once switch_to_fast_tanh has run; never cleared. Read it with fast_tanh_is_active().
extern std::atomic<bool> fast_tanh_active;

// True when "Tanh" means the fast approximation (models built from now on, and the LSTM's gates).
// [any thread, lock-free]
inline bool fast_tanh_is_active() { return fast_tanh_active.load(std::memory_order_acquire); }

// Makes "Tanh" mean ActivationFastTanh for every model built afterwards; idempotent. Models built
// before keep the instance they hold. [any thread]
void switch_to_fast_tanh();

} // namespace qor::activations
