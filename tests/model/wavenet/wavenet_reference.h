// An independent, per-sample WaveNet evaluation for the tests, written straight from the weight
// order and the signal flow (double precision, plain loops, zero history before the first frame),
// plus a random configuration generator that emits the matching model-file "config" JSON.
#pragma once

#include <Eigen/Dense>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/activations.h"
#include "tests/support/random.h"

namespace wavenet_reference {

using Eigen::MatrixXd;
using nlohmann::json;

// Reads the flat weight list front to back; with no list it only counts.
struct Cursor {
  // Not owned, so the list must outlive the cursor. Null means counting mode, in which the
  // constructors below run unchanged and position ends at the number of weights a shape needs.
  const std::vector<float>* weights = nullptr;
  std::size_t position = 0;
  double Next()
  {
    if (weights == nullptr) {
      ++position;
      return 0.0;
    }
    // Only a list that is too short is caught here. Leftover weights go unnoticed, so a caller
    // that cares compares position with the list size afterwards.
    if (position >= weights->size())
      throw std::runtime_error("reference ran out of weights");
    return double((*weights)[position++]);
  }
};

// "Tanh" follows the process-wide fast-tanh switch, as models built after it do.
inline double tanh_as_built(double x)
{
  if (!qor::activations::fast_tanh_is_active())
    return std::tanh(x);
  // A ratio of polynomials in x and |x|. The denominator is positive for every finite x, so the
  // sign comes from the numerator. For x = 1 it gives 6.6255 / 8.6966 = 0.7618, where std::tanh
  // gives 0.7616.
  const double a = std::abs(x), x2 = x * x;
  const double num = x * ((a * 0.82122666 + 0.89322984) * x2 + (a * 2.4555075 + 2.4555075));
  const double den = std::abs(x * 0.8146427 * a + x) * (x2 + 2.4450665) + 2.4450665;
  return num / den;
}

// Unknown names throw, so a shape with an activation missing here fails instead of passing the
// signal through unchanged.
inline double activate(const std::string& name, double x)
{
  if (name == "Tanh")
    return tanh_as_built(x);
  if (name == "ReLU")
    return x > 0 ? x : 0.0;
  if (name == "Sigmoid")
    return 1.0 / (1.0 + std::exp(-x));
  if (name == "Softsign")
    return x / (std::abs(x) + 1.0);
  if (name == "Hardtanh")
    return std::min(1.0, std::max(-1.0, x));
  // to_json writes only the activation's name, so this slope has to equal the one the model uses
  // when the config gives none.
  if (name == "LeakyReLU")
    return x > 0 ? x : 0.01 * x;
  throw std::runtime_error("reference has no activation " + name);
}

// Takes the matrix by value and overwrites the copy. Elements are mapped one by one, so the
// storage order doesn't matter.
inline MatrixXd activate(const std::string& name, MatrixXd m)
{
  for (Eigen::Index i = 0; i < m.size(); ++i)
    m.data()[i] = activate(name, m.data()[i]);
  return m;
}

// A causal convolution: y(o, t) = b(o) + sum_k sum_i W_k(o, i) x(i, t - (K - 1 - k) d).
struct Conv {
  int in = 0, out = 0, kernel = 1, dilation = 1, groups = 1;
  bool bias = false;
  // One out x in matrix per kernel position. The last one weighs the current frame and taps[0] the
  // oldest.
  std::vector<MatrixXd> taps;
  Eigen::VectorXd b;

  // Layer assigns conv and mixin in its constructor body, so they must be default constructible
  // first.
  Conv() = default;
  Conv(int in_, int out_, int kernel_, int dilation_, bool bias_, int groups_, Cursor& cursor)
      : in(in_)
      , out(out_)
      , kernel(kernel_)
      , dilation(dilation_)
      , groups(groups_)
      , bias(bias_)
  {
    // Entries that link different groups stay zero, which lets Apply loop over all inputs without
    // knowing about groups.
    taps.assign(std::size_t(kernel), MatrixXd::Zero(out, in));
    // Depthwise case: one weight per channel and tap, with all taps of a channel together.
    if (in == groups && out == groups) {
      for (int c = 0; c < in; ++c)
        for (int k = 0; k < kernel; ++k)
          taps[std::size_t(k)](c, c) = cursor.Next();
    } else {
      // Weights come by group, output, input and then tap. With in = 4, out = 2, groups = 2 and
      // kernel = 3, og is 1 and ig is 2, so 12 weights are read and group 1 fills row 1, columns 2
      // and 3. Groups must divide both sizes, or the integer division leaves channels without
      // weights.
      const int og = out / groups, ig = in / groups;
      for (int g = 0; g < groups; ++g)
        for (int o = 0; o < og; ++o)
          for (int i = 0; i < ig; ++i)
            for (int k = 0; k < kernel; ++k)
              taps[std::size_t(k)](g * og + o, g * ig + i) = cursor.Next();
    }
    // The biases follow all taps in the weight list. Without a bias b stays zero and nothing is
    // read.
    b = Eigen::VectorXd::Zero(out);
    if (bias)
      for (int o = 0; o < out; ++o)
        b(o) = cursor.Next();
  }

  MatrixXd Apply(const MatrixXd& x) const
  {
    const Eigen::Index T = x.cols();
    MatrixXd y(out, T);
    for (Eigen::Index t = 0; t < T; ++t)
      for (int o = 0; o < out; ++o) {
        double sum = b(o);
        for (int k = 0; k < kernel; ++k) {
          // For kernel 3, dilation 2 and t = 5 the frames read are 1, 3 and 5. At t = 3 they are
          // -1, 1 and 3, and the negative one is skipped, which equals a history of zeros.
          const Eigen::Index s = t - Eigen::Index(kernel - 1 - k) * dilation;
          if (s < 0)
            continue;
          for (int i = 0; i < in; ++i)
            sum += taps[std::size_t(k)](o, i) * x(i, s);
        }
        y(o, t) = sum;
      }
    return y;
  }
};

// When active is false the other two fields have no effect: Layer builds no Film and film_json
// writes plain false.
struct FilmShape {
  bool active = false, shift = false;
  int groups = 1;
};

// Scales a signal, and optionally shifts it, by amounts computed from the condition. The kernel is
// 1, so each frame depends only on the condition at that same frame.
struct Film {
  bool shift = false;
  int width = 0;
  Conv conv;
  Film(int condition_size, int width_, const FilmShape& shape, Cursor& cursor)
      : shift(shape.shift)
      , width(width_)
      , conv(condition_size, shape.shift ? 2 * width_ : width_, 1, 1, true, shape.groups, cursor)
  {
  }
  // x must have width rows and as many columns as c. The upper half of the convolution output is
  // the scale and, with shift on, the lower half is added after the multiplication.
  MatrixXd Apply(const MatrixXd& x, const MatrixXd& c) const
  {
    const MatrixXd s = conv.Apply(c);
    MatrixXd y = s.topRows(width).cwiseProduct(x);
    if (shift)
      y += s.bottomRows(width);
    return y;
  }
};

// FiLM positions, in weight order.
enum FilmSlot { kConvPre, kConvPost, kMixinPre, kMixinPost, kActPre, kActPost, kLayer1x1Post, kHead1x1Post };
// Must keep the order of FilmSlot: one index selects the key here, the shape in ArrayShape::films
// and the width in Layer.
inline const char* const kFilmKeys[8] = {"conv_pre_film",         "conv_post_film",      "input_mixin_pre_film",
                                         "input_mixin_post_film", "activation_pre_film", "activation_post_film",
                                         "layer1x1_post_film",    "head1x1_post_film"};

// Describes one layer array. The vectors kernels, dilations, gating, activations and secondaries
// run in parallel, one entry per layer, and the length of dilations decides how many layers are
// built.
struct ArrayShape {
  int input_size = 1, condition_size = 1, channels = 1, bottleneck = 1;
  int head_size = 1, head_kernel = 1, head_dilation = 1;
  bool head_bias = false;
  std::vector<int> kernels, dilations, gating; // gating: 0 none, 1 gated, 2 blended
  std::vector<std::string> activations, secondaries;
  int groups_input = 1, groups_mixin = 1;
  bool layer1x1 = true;
  int layer1x1_groups = 1;
  bool head1x1 = false;
  int head1x1_out = 1, head1x1_groups = 1;
  FilmShape films[8];
  // Channels that each layer adds to the head accumulator, and so the input width of the array's
  // head convolution.
  int HeadWidth() const { return head1x1 ? head1x1_out : bottleneck; }
};

struct ModelShape {
  int in_channels = 1;
  std::vector<ArrayShape> arrays;
  bool with_head = false;
  int head_channels = 1, head_out = 1;
  std::vector<int> head_kernels;
  std::string head_activation = "Tanh";
  // Reaches only the JSON. The scale the reference applies is the last entry of the weight list.
  float head_scale_config = 0.5f;
  // A nested WaveNet as condition model, with its own weights.
  std::shared_ptr<ModelShape> condition;
  std::vector<float> condition_weights;
  // Needs at least one array when there is no post-stack head.
  int OutChannels() const { return with_head ? head_out : arrays.back().head_size; }
};

inline json film_json(const FilmShape& f)
{
  if (!f.active)
    return false;
  return json{{"shift", f.shift}, {"groups", f.groups}};
}

// Declared early because to_json and model_json call each other when a condition model is nested.
inline json to_json(const ModelShape& m);

inline json model_json(const ModelShape& m, const std::vector<float>& weights, double sample_rate)
{
  return json{{"version", "0.7.0"},
              {"architecture", "WaveNet"},
              {"config", to_json(m)},
              {"weights", weights},
              {"sample_rate", sample_rate}};
}

inline json to_json(const ModelShape& m)
{
  static const char* const kGating[3] = {"none", "gated", "blended"};
  json layers = json::array();
  for (const ArrayShape& a : m.arrays) {
    json l;
    l["input_size"] = a.input_size;
    l["condition_size"] = a.condition_size;
    l["channels"] = a.channels;
    l["bottleneck"] = a.bottleneck;
    // The head convolution has two spellings in the config. The short one has no room for a kernel
    // or dilation, so anything but 1 and 1 needs the "head" object.
    if (a.head_kernel == 1 && a.head_dilation == 1) {
      l["head_size"] = a.head_size;
      l["head_bias"] = a.head_bias;
    } else
      l["head"] = {{"out_channels", a.head_size},
                   {"kernel_size", a.head_kernel},
                   {"head_dilation", a.head_dilation},
                   {"bias", a.head_bias}};
    l["kernel_sizes"] = a.kernels;
    l["dilations"] = a.dilations;
    l["activation"] = a.activations;
    json gating = json::array();
    for (int g : a.gating)
      gating.push_back(kGating[g]);
    l["gating_mode"] = gating;
    l["secondary_activation"] = a.secondaries;
    l["groups_input"] = a.groups_input;
    l["groups_input_mixin"] = a.groups_mixin;
    l["layer1x1"] = {{"active", a.layer1x1}, {"groups", a.layer1x1_groups}};
    if (a.head1x1)
      l["head1x1"] = {{"active", true}, {"out_channels", a.head1x1_out}, {"groups", a.head1x1_groups}};
    for (int f = 0; f < 8; ++f)
      l[kFilmKeys[f]] = film_json(a.films[f]);
    layers.push_back(l);
  }
  json config = {{"layers", layers}, {"head_scale", m.head_scale_config}, {"in_channels", m.in_channels}};
  if (m.with_head)
    config["head"] = {{"channels", m.head_channels},
                      {"out_channels", m.head_out},
                      {"kernel_sizes", m.head_kernels},
                      {"activation", m.head_activation}};
  // The nested model is written as a complete model with its own weights. They are not part of the
  // outer weight list.
  if (m.condition)
    config["condition_dsp"] = model_json(*m.condition, m.condition_weights, 48000.0);
  return config;
}

// One layer of an array. It keeps a pointer to the ArrayShape, which must therefore outlive it.
struct Layer {
  const ArrayShape* shape;
  int index;
  Conv conv, mixin;
  std::optional<Conv> layer1x1, head1x1;
  std::optional<Film> films[8];

  Layer(const ArrayShape& a, int i, Cursor& cursor)
      : shape(&a)
      , index(i)
  {
    const int C = a.channels, K = a.condition_size, B = a.bottleneck;
    // Gated and blended layers need two halves of B channels, one for the signal and one for the
    // gate or blend. With B = 3, Z is 6.
    const int Z = a.gating[std::size_t(i)] == 0 ? B : 2 * B;
    // The construction order from here on is the weight order: conv, mixin, the two optional 1x1
    // convolutions, then the FiLMs by slot. Swapping two steps would hand later parts the wrong
    // weights.
    conv = Conv(C, Z, a.kernels[std::size_t(i)], a.dilations[std::size_t(i)], true, a.groups_input, cursor);
    mixin = Conv(K, Z, 1, 1, false, a.groups_mixin, cursor);
    if (a.layer1x1)
      layer1x1.emplace(B, C, 1, 1, true, a.layer1x1_groups, cursor);
    if (a.head1x1)
      head1x1.emplace(B, a.head1x1_out, 1, 1, true, a.head1x1_groups, cursor);
    // Width of the signal at each FilmSlot. The two mixin slots differ because the mixin turns K
    // condition channels into Z.
    const int widths[8] = {C, Z, K, Z, Z, B, C, a.head1x1_out};
    for (int f = 0; f < 8; ++f) {
      // A FiLM behind a 1x1 convolution that doesn't exist has nothing to act on, so it is not
      // built and takes no weights.
      if (!a.films[f].active || (f == kLayer1x1Post && !a.layer1x1) || (f == kHead1x1Post && !a.head1x1))
        continue;
      films[f].emplace(K, widths[f], a.films[f], cursor);
    }
  }

  // Returns {output, head output}.
  std::pair<MatrixXd, MatrixXd> Apply(const MatrixXd& x, const MatrixXd& c) const
  {
    const ArrayShape& a = *shape;
    const int B = a.bottleneck;
    // An empty slot hands the signal on unchanged.
    const auto film = [&](int slot, const MatrixXd& signal) {
      return films[slot] ? films[slot]->Apply(signal, c) : signal;
    };
    MatrixXd z = film(kConvPost, conv.Apply(film(kConvPre, x))) + film(kMixinPost, mixin.Apply(film(kMixinPre, c)));
    z = film(kActPre, z);
    const std::string& primary = a.activations[std::size_t(index)];
    const std::string& secondary = a.secondaries[std::size_t(index)];
    MatrixXd activated;
    switch (a.gating[std::size_t(index)]) {
    case 0:
      activated = activate(primary, z);
      break;
    case 1:
      activated =
          activate(primary, MatrixXd(z.topRows(B))).cwiseProduct(activate(secondary, MatrixXd(z.bottomRows(B))));
      break;
    // Blending mixes the activated and the raw signal by alpha. With alpha = 0.25, raw = 2 and
    // Hardtanh, the result is 0.25 * 1 + 0.75 * 2 = 1.75.
    default: {
      const MatrixXd alpha = activate(secondary, MatrixXd(z.bottomRows(B)));
      const MatrixXd raw = z.topRows(B);
      activated =
          alpha.cwiseProduct(activate(primary, raw)) + (MatrixXd::Ones(B, raw.cols()) - alpha).cwiseProduct(raw);
    }
    }
    activated = film(kActPost, activated);
    // Without the 1x1 convolution the layer passes its input on as it is, and the activated signal
    // shows only in the head sum.
    MatrixXd output = layer1x1 ? MatrixXd(x + film(kLayer1x1Post, layer1x1->Apply(activated))) : x;
    MatrixXd head = head1x1 ? film(kHead1x1Post, head1x1->Apply(activated)) : activated;
    return {output, head};
  }
};

// Evaluates a whole signal in one call and keeps no state between calls. It points into the
// ModelShape it was built from, which must stay alive while Apply is used.
struct Model {
  const ModelShape* shape;
  std::vector<Conv> rechannels, head_rechannels;
  std::vector<std::vector<Layer>> layers;
  std::vector<Conv> head_stages;
  double head_scale = 0.0;
  std::unique_ptr<Model> condition;

  Model(const ModelShape& m, Cursor& cursor)
      : shape(&m)
  {
    // Weight order: for each array the input rechannel, its layers and its head convolution, then
    // the post-stack head, and last the output scale.
    for (const ArrayShape& a : m.arrays) {
      rechannels.emplace_back(a.input_size, a.channels, 1, 1, false, 1, cursor);
      layers.emplace_back();
      for (int i = 0; i < int(a.dilations.size()); ++i)
        layers.back().emplace_back(a, i, cursor);
      head_rechannels.emplace_back(a.HeadWidth(), a.head_size, a.head_kernel, a.head_dilation, a.head_bias, 1, cursor);
    }
    if (m.with_head)
      for (std::size_t s = 0; s < m.head_kernels.size(); ++s) {
        // Head kernels {2, 1} with head_size 1, head_channels 2 and head_out 1 give stages 1 -> 2
        // and 2 -> 1. A single stage goes straight from head_size to head_out.
        const int in = s == 0 ? m.arrays.back().head_size : m.head_channels;
        const int out = s + 1 == m.head_kernels.size() ? m.head_out : m.head_channels;
        head_stages.emplace_back(in, out, m.head_kernels[s], 1, true, 1, cursor);
      }
    head_scale = cursor.Next();
    // The condition model reads its own list through its own cursor, so the outer position doesn't
    // include it. This holds in counting mode too, so condition_weights must be filled before
    // weight_count runs on the outer shape.
    if (m.condition) {
      Cursor inner{&m.condition_weights, 0};
      condition = std::make_unique<Model>(*m.condition, inner);
    }
  }

  // input: in_channels x T; returns out_channels x T.
  MatrixXd Apply(const MatrixXd& input) const
  {
    // The model converts its input and condition to float; so does the reference.
    const MatrixXd x = input.cast<float>().cast<double>();
    const MatrixXd c = condition ? MatrixXd(condition->Apply(x).cast<float>().cast<double>()) : x;
    MatrixXd signal = x, head;
    for (std::size_t j = 0; j < layers.size(); ++j) {
      MatrixXd h = rechannels[j].Apply(signal);
      // The accumulator starts at zero for the first array and at the previous array's head output
      // for later ones. HeadWidth of array j must therefore equal head_size of array j - 1.
      MatrixXd acc = j == 0 ? MatrixXd::Zero(shape->arrays[j].HeadWidth(), x.cols()) : head;
      for (const Layer& layer : layers[j]) {
        auto [out, layer_head] = layer.Apply(h, c);
        acc += layer_head;
        h = out;
      }
      signal = h;
      head = head_rechannels[j].Apply(acc);
    }
    // The scale comes before the post-stack head, whose activations then see the scaled signal.
    MatrixXd y = head_scale * head;
    for (std::size_t s = 0; s < head_stages.size(); ++s)
      y = head_stages[s].Apply(activate(shape->head_activation, y));
    return y;
  }
};

// Builds a full model on a counting cursor, so the count follows the constructors and can't drift
// from them.
inline std::size_t weight_count(const ModelShape& m)
{
  Cursor counter;
  Model model(m, counter);
  return counter.position;
}

// A random small configuration whose sizes chain consistently.
inline ModelShape random_shape(std::mt19937& rng, bool allow_condition = true)
{
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
  auto groups_for = [&](std::initializer_list<int> sizes) {
    // Falls back to 1 unless the drawn value divides every size: a draw of 2 holds for {4, 2, 4}
    // but not for {3, 2, 4}.
    const int g = pick(1, 2);
    for (int s : sizes)
      if (s % g != 0)
        return 1;
    return g;
  };
  static const char* const kActs[] = {"Tanh", "ReLU", "Sigmoid", "Softsign", "Hardtanh", "LeakyReLU"};
  auto act = [&] { return std::string(kActs[pick(0, 5)]); };

  ModelShape m;
  m.in_channels = pick(1, 2);
  int condition_size = m.in_channels;
  if (allow_condition && chance(0.3)) {
    // The inner call forbids a further condition model, so nesting stops at one level.
    auto inner = std::make_shared<ModelShape>(random_shape(rng, false));
    // The inner shape drew its own input width, so its first array and all condition sizes are set
    // to the outer one. groups_mixin was chosen for the old condition size and goes back to 1. All
    // of this must come before weight_count, which depends on these sizes.
    inner->in_channels = m.in_channels;
    inner->arrays[0].input_size = m.in_channels;
    for (ArrayShape& a : inner->arrays) {
      a.condition_size = m.in_channels;
      a.groups_mixin = 1;
    }
    m.condition_weights = kestrane::testing::uniform_floats(rng, weight_count(*inner), -0.5f, 0.5f);
    condition_size = inner->OutChannels();
    m.condition = inner;
  }
  const int num_arrays = pick(1, 2);
  for (int j = 0; j < num_arrays; ++j) {
    ArrayShape a;
    // Arrays chain through two widths: the input is the previous array's channels, while its own
    // channels must equal the previous head_size.
    a.input_size = j == 0 ? m.in_channels : m.arrays.back().channels;
    a.condition_size = condition_size;
    a.channels = j == 0 ? pick(1, 4) : m.arrays.back().head_size;
    a.layer1x1 = chance(0.7);
    a.head1x1 = chance(0.4);
    const int previous_head = j == 0 ? 0 : m.arrays.back().head_size;
    // The model rejects a bottleneck unlike channels when the 1x1 is off. For later arrays
    // channels is the previous head_size, so the accumulator width fits as well.
    if (!a.layer1x1)
      a.bottleneck = a.channels;
    else if (j >= 1 && !a.head1x1)
      a.bottleneck = previous_head; // the head accumulator carries the previous head output
    else
      a.bottleneck = pick(1, 4);
    if (a.head1x1)
      a.head1x1_out = j == 0 ? pick(1, 3) : previous_head;
    if (j >= 1 && !a.head1x1 && a.bottleneck != previous_head) {
      a.head1x1 = true;
      a.head1x1_out = previous_head;
    }
    a.head_size = pick(1, 3);
    a.head_kernel = pick(1, 2);
    a.head_dilation = pick(1, 2);
    a.head_bias = chance(0.5);
    const int num_layers = pick(1, 3);
    bool any_gated = false;
    for (int i = 0; i < num_layers; ++i) {
      a.kernels.push_back(pick(1, 3));
      a.dilations.push_back(pick(1, 3));
      a.gating.push_back(pick(0, 2));
      any_gated = any_gated || a.gating.back() != 0;
      a.activations.push_back(act());
      a.secondaries.push_back(act());
    }
    // Layers of one array share their group counts but may differ in gating, so the groups must
    // divide both the plain and the doubled width.
    const int Z = any_gated ? 2 * a.bottleneck : a.bottleneck;
    a.groups_input = groups_for({a.channels, a.bottleneck, Z});
    a.groups_mixin = groups_for({a.condition_size, a.bottleneck, Z});
    a.layer1x1_groups = groups_for({a.bottleneck, a.channels});
    a.head1x1_groups = groups_for({a.bottleneck, a.head1x1_out});
    for (int f = 0; f < 8; ++f) {
      a.films[f].active = chance(0.25);
      a.films[f].shift = chance(0.5);
      a.films[f].groups = 1;
    }
    // Switches off FiLMs that have no 1x1 convolution to follow, so the JSON doesn't announce them
    // either.
    if (!a.layer1x1)
      a.films[kLayer1x1Post].active = false;
    if (!a.head1x1)
      a.films[kHead1x1Post].active = false;
    m.arrays.push_back(a);
  }
  m.with_head = chance(0.4);
  if (m.with_head) {
    m.head_channels = pick(1, 3);
    m.head_out = pick(1, 2);
    const int stages = pick(1, 2);
    for (int s = 0; s < stages; ++s)
      m.head_kernels.push_back(pick(1, 3));
    m.head_activation = act();
  }
  return m;
}

} // namespace wavenet_reference
