/*
 * Checks the activation functions from the numbers they compute to the objects the factory hands
 * out. The numeric tests run an activation in place over a buffer or an Eigen view and compare the
 * result with double-precision formulas or with the flat form. The configuration tests follow a
 * JSON value through parse_activation_config into make_activation and check which settings yield a
 * shared instance and which a new object. The state they share is the process-wide fast tanh
 * switch: it stays flipped once set, so the tests that flip it do so in child processes and the
 * others can count on the plain Tanh.
 */
#include "model/activations.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/allocation_guard.h"
#include "tests/support/random.h"

namespace {

using namespace qor::activations;
using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::FloatNear;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using json = nlohmann::json;

// Serves as an input and, in EdgeValues, as the marker for a result that must be NaN. NaN compares
// unequal to itself, so code that looks for it has to use std::isnan.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Independent double-precision references of each formula.
double sigmoid_ref(double x) { return 1.0 / (1.0 + std::exp(-x)); }
// At 0 the numerator is 0 and the denominator 2.4450665, so nothing divides by zero. At 1 the
// quotient is about 6.62547 / 8.69663 = 0.76184. For large inputs the fourth-power terms dominate
// and it tends to 0.82122666 / 0.8146427 = 1.00808, which is why EdgeValues expects results above
// 1.
double fast_tanh_ref(double x)
{
  const double a = std::fabs(x), x2 = x * x;
  const double num = x * ((a * 0.82122666 + 0.89322984) * x2 + (a * 2.4555075 + 2.4555075));
  // The term inside fabs has the sign of x. Taking its magnitude keeps the denominator positive
  // and leaves the sign of the result to the numerator.
  const double den = std::fabs(x * 0.8146427 * a + x) * (x2 + 2.4450665) + 2.4450665;
  return num / den;
}

// Pairs an activation with a double-precision version of the same formula. The shared_ptr lets a
// test keep the activation after the case list is gone, as ApplyAllocatesNothing does.
struct FormulaCase {
  const char* name;
  std::shared_ptr<Activation> activation;
  std::function<double(double)> reference;
};

// Builds new objects on each call; an added entry is picked up by the formula, count, matrix and
// allocation tests. PReLU must keep a single slope here: with several, the flat form picks the
// slope by position and the matrix form by row, so MatrixFormsAgreeWithFlatForm would fail.
std::vector<FormulaCase> formula_cases()
{
  // The LeakyHardTanh arguments are lower bound, upper bound, slope below and slope above. At -2
  // its reference gives (-2 + 0.5) * 0.1 - 0.5 = -0.65, and at 3 it gives (3 - 2) * 0.3 + 2 = 2.3,
  // so the line is continuous at both bounds.
  return {
      {"Tanh", std::make_shared<ActivationTanh>(), [](double x) { return std::tanh(x); }},
      {"HardTanh", std::make_shared<ActivationHardTanh>(), [](double x) { return std::min(1.0, std::max(-1.0, x)); }},
      {"LeakyHardTanh(-0.5, 2, 0.1, 0.3)", std::make_shared<ActivationLeakyHardTanh>(-0.5f, 2.0f, 0.1f, 0.3f),
       [](double x) { return x < -0.5 ? (x + 0.5) * 0.1 - 0.5 : (x > 2.0 ? (x - 2.0) * 0.3 + 2.0 : x); }},
      {"FastTanh", std::make_shared<ActivationFastTanh>(), fast_tanh_ref},
      {"ReLU", std::make_shared<ActivationReLU>(), [](double x) { return x > 0 ? x : 0.0; }},
      {"LeakyReLU(0.2)", std::make_shared<ActivationLeakyReLU>(0.2f), [](double x) { return x > 0 ? x : 0.2 * x; }},
      {"PReLU{0.25}", std::make_shared<ActivationPReLU>(std::vector<float>{0.25f}),
       [](double x) { return x > 0 ? x : 0.25 * x; }},
      {"Sigmoid", std::make_shared<ActivationSigmoid>(), sigmoid_ref},
      {"Swish", std::make_shared<ActivationSwish>(), [](double x) { return sigmoid_ref(x) * x; }},
      {"HardSwish", std::make_shared<ActivationHardSwish>(),
       [](double x) { return std::min(6.0, std::max(0.0, x + 3.0)) * x / 6.0; }},
      {"Softsign", std::make_shared<ActivationSoftsign>(), [](double x) { return x / (std::fabs(x) + 1.0); }},
  };
}

// Runs the same inputs through each formula as one long buffer, so an error that depends on the
// position of an element in the loop can show up as well as a wrong formula.
TEST(ActivationTest, FlatFormMatchesItsFormula)
{
  const unsigned seed = 20261221u;
  std::mt19937 rng = kestrane::testing::seeded(seed);
  // The range reaches well past the outermost branch boundaries, which are -3 and 3 for HardSwish,
  // so both sides of each branch get random values.
  std::uniform_real_distribution<float> wide(-12.0f, 12.0f);
  // Fixed points at every branch boundary, then random values (an odd count, so the vector loops'
  // remainders run too).
  std::vector<float> xs{0.0f, -3.0f, 3.0f, -1.0f, 1.0f, -0.5f, 2.0f, 1e-6f, -1e-6f, 50.0f, -50.0f, 95.0f, -95.0f};
  // With the 13 fixed points this makes 1014 values, which leaves 6 over after groups of 8 and 2
  // after groups of 4. Adding or removing points changes that remainder.
  for (int i = 0; i < 1001; ++i)
    xs.push_back(wide(rng));
  for (const auto& c : formula_cases()) {
    SCOPED_TRACE(c.name);
    // Apply overwrites its buffer, so it gets a copy; xs must stay intact as the input of the
    // reference.
    std::vector<float> data = xs;
    c.activation->Apply(data.data(), int(data.size()));
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const double expected = c.reference(double(xs[i]));
      // The tolerance is absolute up to a magnitude of 1 and relative above it: 2e-6 for a tanh
      // result, 1.9e-4 for ReLU at 95. ASSERT leaves the test at the first miss, so one wrong
      // formula does not print a thousand failures, but later formulas then go unchecked.
      ASSERT_NEAR(data[i], expected, 2e-6 * std::max(1.0, std::fabs(expected))) << "x = " << xs[i];
    }
  }
}

// Pins down results the random comparison does not reach: NaN, infinities, the sign of zero and
// the limits of the fast approximation.
TEST(ActivationTest, EdgeValues)
{
  struct Case {
    const char* what;
    std::shared_ptr<Activation> activation;
    float x;
    float expected; // NaN: the result must be NaN
    // Read only when expected equals zero. Since -0.0f == 0.0f, a row may write its expected zero
    // with either sign; this flag alone decides which sign passes.
    bool negative_zero = false;
  };
  // Negative zeros come from multiplying by a negative input: hard swish at -7 clamps x + 3 to 0,
  // and 0 * -7 is -0. Swish at -100 has a factor that is tiny or zero, and the product keeps the
  // minus sign. NaN > 0 is false, so ReLU sends NaN to its zero branch, while leaky ReLU
  // multiplies it by the slope and stays NaN.
  const Case cases[] = {
      {"fast tanh 0", std::make_shared<ActivationFastTanh>(), 0.0f, 0.0f},
      {"fast tanh 1", std::make_shared<ActivationFastTanh>(), 1.0f, 0.76184f},
      {"fast tanh 10", std::make_shared<ActivationFastTanh>(), 10.0f, 1.00033f},
      {"fast tanh 1e6 is not bounded by 1", std::make_shared<ActivationFastTanh>(), 1e6f, 1.00808f},
      {"fast tanh -1e6", std::make_shared<ActivationFastTanh>(), -1e6f, -1.00808f},
      {"hard swish -3", std::make_shared<ActivationHardSwish>(), -3.0f, 0.0f, true},
      {"hard swish -7", std::make_shared<ActivationHardSwish>(), -7.0f, 0.0f, true}, // 0 * -7
      {"hard swish 3", std::make_shared<ActivationHardSwish>(), 3.0f, 3.0f},
      {"hard swish 8", std::make_shared<ActivationHardSwish>(), 8.0f, 8.0f},
      {"hard swish 1", std::make_shared<ActivationHardSwish>(), 1.0f, 4.0f * 0.16666667f},
      {"relu -0 takes the negative branch", std::make_shared<ActivationReLU>(), -0.0f, 0.0f},
      {"relu NaN takes the negative branch", std::make_shared<ActivationReLU>(), kNaN, 0.0f},
      {"leaky relu -0", std::make_shared<ActivationLeakyReLU>(0.5f), -0.0f, -0.0f, true},
      {"leaky relu NaN", std::make_shared<ActivationLeakyReLU>(0.5f), kNaN, kNaN},
      {"prelu -0", std::make_shared<ActivationPReLU>(std::vector<float>{0.5f}), -0.0f, -0.0f, true},
      {"hard tanh inf", std::make_shared<ActivationHardTanh>(), kInf, 1.0f},
      {"hard tanh -inf", std::make_shared<ActivationHardTanh>(), -kInf, -1.0f},
      {"sigmoid -100", std::make_shared<ActivationSigmoid>(), -100.0f, 0.0f},
      {"sigmoid 100", std::make_shared<ActivationSigmoid>(), 100.0f, 1.0f},
      {"sigmoid -inf", std::make_shared<ActivationSigmoid>(), -kInf, 0.0f},
      {"swish -100", std::make_shared<ActivationSwish>(), -100.0f, 0.0f, true},
      {"softsign inf", std::make_shared<ActivationSoftsign>(), 1e30f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    float x = c.x;
    c.activation->Apply(&x, 1);
    // A NaN expectation needs its own branch, because EXPECT_NEAR fails when either operand is
    // NaN.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(x)) << x;
    } else {
      // The absolute tolerance is tight enough to tell 1.00033 from 1, so a fast tanh clamped to 1
      // would fail here.
      EXPECT_NEAR(x, c.expected, 1e-5f);
      // EXPECT_NEAR treats 0 and -0 as the same number, so the sign bit needs a separate check.
      if (c.expected == 0.0f) {
        EXPECT_EQ(std::signbit(x), c.negative_zero) << "sign of zero";
      }
    }
  }
}

// Zero and negative counts must be no-ops. A negative count converted to an unsigned size would
// become huge and run off the end of the buffer.
TEST(ActivationTest, NonPositiveCountLeavesDataUntouched)
{
  for (const auto& c : formula_cases()) {
    SCOPED_TRACE(c.name);
    // Each listed formula changes -2 (LeakyHardTanh turns it into -0.65, ReLU into 0), so even one
    // element processed by mistake shows up.
    std::vector<float> data{-2.0f, 0.5f, 7.0f};
    c.activation->Apply(data.data(), 0);
    c.activation->Apply(data.data(), -4);
    EXPECT_THAT(data, ElementsAre(-2.0f, 0.5f, 7.0f));
  }
}

// The column-block, block, matrix and single-column forms act on exactly the elements they view.
TEST(ActivationTest, MatrixFormsAgreeWithFlatForm)
{
  // The fixed seed makes every run compare the same matrix.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
  // Eigen stores this matrix column by column, so element (r, c) sits at flat index r + 5 * c. The
  // flat call and the column ranges below rely on that layout.
  Eigen::MatrixXf source(5, 9);
  for (Eigen::Index i = 0; i < source.size(); ++i)
    source.data()[i] = dist(rng);

  for (const auto& c : formula_cases()) {
    SCOPED_TRACE(c.name);
    Eigen::MatrixXf expected = source;
    // The flat form is the yardstick here; FlatFormMatchesItsFormula checks it against the
    // formulas.
    c.activation->Apply(expected.data(), int(expected.size()));

    Eigen::MatrixXf whole = source;
    c.activation->Apply(whole);
    // The comparison is exact. An element must get the same value wherever it falls in a loop, so
    // a vector path and a scalar remainder that round differently would fail here.
    EXPECT_EQ(whole, expected);

    Eigen::MatrixXf cols = source;
    // Columns 2 to 5 are flat elements 10 to 29. The expectation starts from the source, so a
    // write outside that range is caught too.
    c.activation->Apply(cols.middleCols(2, 4));
    Eigen::MatrixXf cols_expected = source;
    cols_expected.middleCols(2, 4) = expected.middleCols(2, 4);
    EXPECT_EQ(cols, cols_expected);

    Eigen::MatrixXf block = source;
    // This block spans the full height, so its elements are contiguous although the view is a
    // general block.
    c.activation->Apply(block.block(0, 1, 5, 3));
    Eigen::MatrixXf block_expected = source;
    block_expected.middleCols(1, 3) = expected.middleCols(1, 3);
    EXPECT_EQ(block, block_expected);

    // A row range is not contiguous; it must not spill into the rows outside it.
    Eigen::MatrixXf rows = source;
    // Rows 1 to 3 of columns 2 to 5: each column contributes 3 elements and skips 2. Running
    // straight through 12 elements would touch rows 4 and 0.
    c.activation->Apply(rows.block(1, 2, 3, 4));
    Eigen::MatrixXf rows_expected = source;
    rows_expected.block(1, 2, 3, 4) = expected.block(1, 2, 3, 4);
    EXPECT_EQ(rows, rows_expected);

    Eigen::MatrixXf column = source;
    // Column 6 is flat elements 30 to 34, a view one column wide.
    c.activation->Apply(column.col(6));
    Eigen::MatrixXf column_expected = source;
    column_expected.col(6) = expected.col(6);
    EXPECT_EQ(column, column_expected);
  }
}

// The slope index is the position modulo the number of slopes, whatever the sign of the value.
// Position 3 is positive and stays 1, yet it still uses up its turn, so position 4 takes slope 4 %
// 2 = 0, which is 0.1. Counting negative values alone would give 0.2.
TEST(ActivationPReLUTest, FlatFormCyclesSlopesByPosition)
{
  ActivationPReLU prelu({0.1f, 0.2f});
  std::vector<float> data{-1.0f, -1.0f, -1.0f, 1.0f, -1.0f};
  prelu.Apply(data.data(), int(data.size()));
  EXPECT_THAT(data, ElementsAre(FloatEq(-0.1f), FloatEq(-0.2f), FloatEq(-0.1f), 1.0f, FloatEq(-0.1f)));
}

// In the matrix form the slope index is the row modulo the number of slopes, and it starts again
// in each column.
TEST(ActivationPReLUTest, MatrixFormTakesTheSlopeOfTheRow)
{
  struct Case {
    std::vector<float> slopes;
    int rows;
  };
  // Three slopes on four rows is the case that separates this rule from the flat one. Row 3 wraps
  // to slope 0 and gives -0.2; row 0 of column 1 is flat position 4, which would take slope 1, but
  // must take slope 0.
  const Case cases[] = {{{0.1f, 0.2f}, 2}, {{0.5f}, 3}, {{0.1f, 0.2f, 0.3f}, 4}, {{0.1f, 0.2f, 0.3f}, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slopes.size() << " slopes, " << c.rows << " rows");
    ActivationPReLU prelu(c.slopes);
    Eigen::MatrixXf m = Eigen::MatrixXf::Constant(c.rows, 5, -2.0f);
    // One positive element shows that the slope applies to negative values alone and that its
    // neighbours keep their own slopes.
    m(0, 3) = 3.0f;
    prelu.Apply(m);
    for (int j = 0; j < 5; ++j)
      for (int r = 0; r < c.rows; ++r) {
        const float expected = (r == 0 && j == 3) ? 3.0f : -2.0f * c.slopes[std::size_t(r) % c.slopes.size()];
        EXPECT_FLOAT_EQ(m(r, j), expected) << "row " << r << " column " << j;
      }
  }
}

// The constructor has to refuse an empty list, since the slope index is taken modulo its length.
TEST(ActivationPReLUTest, RejectsAnEmptySlopeList)
{
  EXPECT_THAT([] { ActivationPReLU prelu(std::vector<float>{}); },
              ThrowsMessage<std::runtime_error>(StrEq("PReLU negative_slopes must not be empty")));
}

// Covers the whole matrix, column range, block, single column and flat forms. A view that had to
// be copied into a temporary matrix would count as an allocation.
TEST(ActivationTest, ApplyAllocatesNothing)
{
  Eigen::MatrixXf m = Eigen::MatrixXf::Random(8, 64);
  // The activations are built before counting starts, because make_shared itself allocates.
  std::vector<std::shared_ptr<Activation>> all;
  for (const auto& c : formula_cases())
    all.push_back(c.activation);
  // The formula list has a one-slope PReLU only, so one with several slopes is added for the
  // cycling path.
  all.push_back(std::make_shared<ActivationPReLU>(std::vector<float>{0.1f, 0.2f, 0.3f}));
  const std::size_t count = kestrane::testing::count_allocations([&] {
    for (const auto& a : all) {
      a->Apply(m);
      a->Apply(m.leftCols(17));
      a->Apply(m.block(2, 3, 4, 5));
      a->Apply(m.col(9));
      a->Apply(m.data(), 31);
    }
  });
  EXPECT_EQ(count, 0u);
}

// ---- Configuration ----

TEST(ActivationConfigTest, ParsesStringsAndObjects)
{
  // The expected configuration is written out by hand, so the defaults the parser fills in are
  // checked as values and not taken from the parser.
  struct Case {
    const char* text;
    ActivationConfig expected;
  };
  // Starts from a configuration as its constructor leaves it and sets some fields, so the fields a
  // row does not mention must come out of the parser unchanged.
  auto with = [](ActivationType type, auto&& fill) {
    ActivationConfig config(type);
    fill(config);
    return config;
  };
  auto none = [](ActivationConfig&) {};
  // The object form fills in defaults for LeakyReLU and LeakyHardtanh, while the string form
  // leaves the fields as constructed; the factory tells the shared LeakyReLU from a new one by
  // that difference. For PReLU the parser adds no default, and a negative_slope makes it drop
  // negative_slopes. Keys a type does not use are ignored, as the Sigmoid object shows.
  const Case cases[] = {
      {R"("Tanh")", ActivationConfig(ActivationType::Tanh)},
      {R"("Hardtanh")", ActivationConfig(ActivationType::Hardtanh)},
      {R"("Fasttanh")", ActivationConfig(ActivationType::Fasttanh)},
      {R"("ReLU")", ActivationConfig(ActivationType::ReLU)},
      {R"("LeakyReLU")", ActivationConfig(ActivationType::LeakyReLU)}, // the string form reads no slope
      {R"("PReLU")", ActivationConfig(ActivationType::PReLU)},
      {R"("Sigmoid")", ActivationConfig(ActivationType::Sigmoid)},
      {R"("SiLU")", ActivationConfig(ActivationType::SiLU)},
      {R"("Hardswish")", ActivationConfig(ActivationType::Hardswish)},
      {R"("LeakyHardtanh")", ActivationConfig(ActivationType::LeakyHardtanh)},
      {R"("LeakyHardTanh")", ActivationConfig(ActivationType::LeakyHardtanh)},
      {R"("Softsign")", ActivationConfig(ActivationType::Softsign)},
      {R"({"type": "Sigmoid", "negative_slope": 3, "junk": true})", ActivationConfig(ActivationType::Sigmoid)},
      {R"({"type": "LeakyReLU"})",
       with(ActivationType::LeakyReLU, [](ActivationConfig& c) { c.negative_slope = 0.01f; })},
      {R"({"type": "LeakyReLU", "negative_slope": 0.2})",
       with(ActivationType::LeakyReLU, [](ActivationConfig& c) { c.negative_slope = 0.2f; })},
      {R"({"type": "PReLU"})", with(ActivationType::PReLU, none)},
      {R"({"type": "PReLU", "negative_slope": 0.3, "negative_slopes": [0.1, 0.2]})",
       with(ActivationType::PReLU, [](ActivationConfig& c) { c.negative_slope = 0.3f; })},
      {R"({"type": "PReLU", "negative_slopes": [0.1, 0.2]})", with(ActivationType::PReLU,
                                                                   [](ActivationConfig& c) {
                                                                     c.negative_slopes = std::vector<float>{0.1f, 0.2f};
                                                                   })},
      {R"({"type": "LeakyHardTanh"})", with(ActivationType::LeakyHardtanh,
                                            [](ActivationConfig& c) {
                                              c.min_val = -1.0f;
                                              c.max_val = 1.0f;
                                              c.min_slope = 0.01f;
                                              c.max_slope = 0.01f;
                                            })},
      {R"({"type": "LeakyHardtanh", "min_val": -2, "max_slope": 0.5})", with(ActivationType::LeakyHardtanh,
                                                                             [](ActivationConfig& c) {
                                                                               // The two keys in the text, min_val and max_slope,
                                                                               // replace their defaults; the other two fields still
                                                                               // get 1 and 0.01.
                                                                               c.min_val = -2.0f;
                                                                               c.max_val = 1.0f;
                                                                               c.min_slope = 0.01f;
                                                                               c.max_slope = 0.5f;
                                                                             })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ActivationConfig parsed = parse_activation_config(json::parse(c.text));
    // Fields are compared one by one so that a failure names the field. A field added to
    // ActivationConfig needs its own line here.
    EXPECT_EQ(parsed.type, c.expected.type);
    EXPECT_EQ(parsed.negative_slope, c.expected.negative_slope);
    EXPECT_EQ(parsed.negative_slopes, c.expected.negative_slopes);
    EXPECT_EQ(parsed.min_val, c.expected.min_val);
    EXPECT_EQ(parsed.max_val, c.expected.max_val);
    EXPECT_EQ(parsed.min_slope, c.expected.min_slope);
    EXPECT_EQ(parsed.max_slope, c.expected.max_slope);
  }
}

TEST(ActivationConfigTest, RejectsBadConfigurations)
{
  struct Case {
    const char* text;
    const char* message;
  };
  // Names are matched with their case: "HardTanh" is rejected although "Hardtanh" and
  // "LeakyHardTanh" are accepted. "Swish" is no configuration name either; that activation is
  // reached as "SiLU".
  const Case cases[] = {
      {R"("tanh")", "Unknown activation type: tanh"},
      {R"("HardTanh")", "Unknown activation type: HardTanh"},
      {R"("Swish")", "Unknown activation type: Swish"},
      {R"({"type": "Swish"})", "Unknown activation type: Swish"},
      {R"("")", "Unknown activation type: "},
      {"null", "Invalid activation config: expected string or object"},
      {"3", "Invalid activation config: expected string or object"},
      {"true", "Invalid activation config: expected string or object"},
      {R"(["Tanh"])", "Invalid activation config: expected string or object"},
      {"{}", "Invalid activation config: missing \"type\""},
      {R"({"negative_slope": 0.1})", "Invalid activation config: missing \"type\""},
      {R"({"type": "PReLU", "negative_slopes": []})", "PReLU negative_slopes must not be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Parsed outside the lambda, so an exception from a malformed test string cannot be mistaken
    // for one from parse_activation_config.
    const json j = json::parse(c.text);
    EXPECT_THAT([&] { parse_activation_config(j); }, ThrowsMessage<std::runtime_error>(StrEq(c.message)));
  }
}

// These values have a known key but the wrong JSON type. The library's type_error does not derive
// from std::runtime_error, so a caller has to catch both kinds. An explicit null counts as a wrong
// type, not as a missing key.
TEST(ActivationConfigTest, JsonTypeErrorsPassThrough)
{
  const char* cases[] = {
      R"({"type": 3})",
      R"({"type": "LeakyReLU", "negative_slope": "steep"})",
      R"({"type": "PReLU", "negative_slope": null})",
      R"({"type": "PReLU", "negative_slopes": 0.1})",
      R"({"type": "PReLU", "negative_slopes": [0.1, "x"]})",
      R"({"type": "LeakyHardtanh", "max_val": [1]})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const json j = json::parse(text);
    EXPECT_THROW(parse_activation_config(j), json::type_error);
  }
}

// A bare type, a JSON string and a name must all lead to the same object. LeakyReLU belongs here
// because a configuration without a slope yields the shared instance.
TEST(ActivationFactoryTest, ParameterlessKindsShareOneSingleton)
{
  struct Case {
    ActivationType type;
    const char* name;
  };
  // Tanh is left out: which singleton it yields depends on the process-wide switch.
  const Case cases[] = {{ActivationType::Hardtanh, "Hardtanh"}, {ActivationType::Fasttanh, "Fasttanh"},
                        {ActivationType::ReLU, "ReLU"},         {ActivationType::Sigmoid, "Sigmoid"},
                        {ActivationType::SiLU, "SiLU"},         {ActivationType::Hardswish, "Hardswish"},
                        {ActivationType::Softsign, "Softsign"}, {ActivationType::LeakyReLU, "LeakyReLU"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = make_activation(ActivationConfig(c.type));
    // Checked first because two null pointers would compare equal below.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, make_activation(parse_activation_config(json(c.name))));
    EXPECT_EQ(a, named_activation(c.name));
  }
  EXPECT_NE(dynamic_cast<ActivationSwish*>(make_activation(ActivationConfig(ActivationType::SiLU)).get()), nullptr);
  // The raw pointer is used after this statement ends, which relies on the named instance being
  // kept alive elsewhere.
  auto* leaky = dynamic_cast<ActivationLeakyReLU*>(named_activation("LeakyReLU").get());
  ASSERT_NE(leaky, nullptr);
  EXPECT_EQ(leaky->negative_slope, 0.01f);
  auto* prelu = dynamic_cast<ActivationPReLU*>(named_activation("PReLU").get());
  ASSERT_NE(prelu, nullptr);
  EXPECT_THAT(prelu->negative_slopes, ElementsAre(0.01f));
  // An unknown name gives a null pointer here, whereas parse_activation_config throws for the same
  // name.
  EXPECT_EQ(named_activation("Swish"), nullptr);
}

// Settings given through an object produce a separate instance even when the values equal the
// defaults, so sharing depends on how the configuration was filled in, not on the numbers.
TEST(ActivationFactoryTest, ParameterisedKindsAreNewObjects)
{
  const auto shared_leaky = make_activation(parse_activation_config(json("LeakyReLU")));
  const auto leaky_default = make_activation(parse_activation_config(json::parse(R"({"type": "LeakyReLU"})")));
  const auto leaky_steep =
      make_activation(parse_activation_config(json::parse(R"({"type": "LeakyReLU", "negative_slope": 0.2})")));
  EXPECT_NE(leaky_default, shared_leaky);
  // A dynamic_cast to a reference throws std::bad_cast on the wrong type, which fails the test
  // without a separate null check.
  EXPECT_EQ(dynamic_cast<ActivationLeakyReLU&>(*leaky_default).negative_slope, 0.01f);
  EXPECT_EQ(dynamic_cast<ActivationLeakyReLU&>(*leaky_steep).negative_slope, 0.2f);

  struct PReLUCase {
    const char* text;
    std::vector<float> slopes;
  };
  // Unlike LeakyReLU, PReLU gives a new object for the plain string too. Without a slope in the
  // configuration the factory falls back to the single slope 0.01.
  const PReLUCase prelu_cases[] = {
      {R"("PReLU")", {0.01f}},
      {R"({"type": "PReLU"})", {0.01f}},
      {R"({"type": "PReLU", "negative_slope": 0.3})", {0.3f}},
      {R"({"type": "PReLU", "negative_slope": 0.3, "negative_slopes": [0.1, 0.2]})", {0.3f}},
      {R"({"type": "PReLU", "negative_slopes": [0.1, 0.2]})", {0.1f, 0.2f}},
  };
  for (const auto& c : prelu_cases) {
    SCOPED_TRACE(c.text);
    const auto a = make_activation(parse_activation_config(json::parse(c.text)));
    auto* prelu = dynamic_cast<ActivationPReLU*>(a.get());
    ASSERT_NE(prelu, nullptr);
    EXPECT_EQ(prelu->negative_slopes, c.slopes);
    EXPECT_NE(a, named_activation("PReLU"));
  }

  // When a hand-built configuration holds both fields, the factory uses the list. This is the
  // reverse of the JSON route above, where the parser drops the list if negative_slope is present.
  ActivationConfig both(ActivationType::PReLU);
  both.negative_slope = 0.7f;
  both.negative_slopes = std::vector<float>{0.4f, 0.5f};
  EXPECT_THAT(dynamic_cast<ActivationPReLU&>(*make_activation(both)).negative_slopes, ElementsAre(0.4f, 0.5f));
  // A configuration built in code bypasses the parser, so the empty list has to be refused on this
  // route as well.
  both.negative_slopes = std::vector<float>{};
  EXPECT_THAT([&] { make_activation(both); },
              ThrowsMessage<std::runtime_error>(StrEq("PReLU negative_slopes must not be empty")));

  // No field is set here, so the bounds -1 and 1 and both slopes of 0.01 come from the factory and
  // not from the parser.
  const auto hard_default = make_activation(ActivationConfig(ActivationType::LeakyHardtanh));
  const auto& h = dynamic_cast<ActivationLeakyHardTanh&>(*hard_default);
  EXPECT_EQ(h.min_val, -1.0f);
  EXPECT_EQ(h.max_val, 1.0f);
  EXPECT_EQ(h.min_slope, 0.01f);
  EXPECT_EQ(h.max_slope, 0.01f);
  EXPECT_NE(hard_default, named_activation("LeakyHardtanh"));
  // Four different values, so two arguments swapped on the way to the constructor would be
  // noticed.
  const auto hard =
      make_activation(parse_activation_config(json::parse(R"({"type": "LeakyHardtanh", "min_val": -2, "max_val": 3,
                                                              "min_slope": 0.1, "max_slope": 0.2})")));
  const auto& g = dynamic_cast<ActivationLeakyHardTanh&>(*hard);
  EXPECT_EQ(g.min_val, -2.0f);
  EXPECT_EQ(g.max_val, 3.0f);
  EXPECT_EQ(g.min_slope, 0.1f);
  EXPECT_EQ(g.max_slope, 0.2f);
}

// The switch is process-wide and one-way, so it runs in a child process: the rest of this binary
// keeps the plain Tanh.
TEST(ActivationFastTanhSwitchTest, RedirectsTanhForModelsBuiltAfterwards)
{
  // Expectations that fail in the child would not reach the parent, so the checks collect in ok
  // and travel back as the exit code. The block must end in std::exit, because a statement that
  // returns fails EXPECT_EXIT. The second switch call shows that repeating it changes nothing.
  EXPECT_EXIT(
      {
        const ActivationConfig tanh(ActivationType::Tanh);
        const auto before = make_activation(tanh);
        const auto fast = make_activation(ActivationConfig(ActivationType::Fasttanh));
        bool ok = !fast_tanh_is_active() && before != fast && dynamic_cast<ActivationTanh*>(before.get());
        switch_to_fast_tanh();
        ok = ok && fast_tanh_is_active() && make_activation(tanh) == fast && named_activation("Tanh") == fast;
        switch_to_fast_tanh();
        ok = ok && make_activation(tanh) == fast && make_activation(parse_activation_config(json("Tanh"))) == fast;
        // A model built before the switch keeps its instance, which still computes tanh.
        float x = 1.0f;
        before->Apply(&x, 1);
        ok = ok && x == std::tanh(1.0f) && dynamic_cast<ActivationTanh*>(before.get());
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Guards the assumption other tests make: a switch made in this process before this test ran would
// fail it.
TEST(ActivationTest, TanhIsPlainUntilSwitched)
{
  // The binary never switches in its own process; see the child-process test above.
  ASSERT_FALSE(fast_tanh_is_active());
  EXPECT_NE(dynamic_cast<ActivationTanh*>(make_activation(ActivationConfig(ActivationType::Tanh)).get()), nullptr);
}

// One plug-in instance flips the switch while others build models and run their LSTM gates.
TEST(ActivationConcurrency, SwitchRacesWithModelBuildsAndAudioThreads)
{
  // Runs in a child because the switch cannot be undone. The threads count their failures in bad,
  // which the exit code reports after the joins.
  EXPECT_EXIT(
      {
        std::atomic<bool> go{false};
        std::atomic<int> bad{0};
        const auto fast = make_activation(ActivationConfig(ActivationType::Fasttanh));
        auto builder = [&] {
          // Spinning on go holds the threads back until all have been created, so that builds and
          // switch overlap.
          while (!go.load()) {
          }
          for (int i = 0; i < 2000; ++i) {
            // Once the flag reads true, every later build must give the fast approximation.
            const bool seen = fast_tanh_is_active();
            // The flag must be read before the build. In the other order the switch could fall
            // between the two, and a correct plain Tanh would be counted as an error.
            const auto a = make_activation(ActivationConfig(ActivationType::Tanh));
            // If the flag was still false, either instance is acceptable, since the switch may
            // happen between the read and the build.
            if (seen && a != fast)
              bad.fetch_add(1);
            float x = 0.5f;
            a->Apply(&x, 1);
            // At 0.5 the approximation gives about 0.46173 against 0.46212 for tanh, so the
            // tolerance accepts both. The negated comparison also counts a NaN as bad.
            if (!(std::fabs(x - std::tanh(0.5f)) < 1e-3f))
              bad.fetch_add(1);
          }
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
          threads.emplace_back(builder);
        threads.emplace_back([&] {
          while (!go.load()) {
          }
          // The second call checks that repeating the switch does no harm while other threads are
          // building.
          switch_to_fast_tanh();
          switch_to_fast_tanh();
        });
        go.store(true);
        for (auto& t : threads)
          t.join();
        std::exit(bad.load() == 0 && make_activation(ActivationConfig(ActivationType::Tanh)) == fast ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
