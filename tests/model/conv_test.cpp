/*
 * Checks the dilated and pointwise convolutions against Reference, which decodes the same flat
 * weight list on its own and computes one output frame at a time in double precision. The
 * fixture's Build hands one random list to both sides; the tests then stream input in blocks of
 * random length and compare each output column with Reference::Frame. Tests that process audio set
 * the size first, then the weights, then the maximum buffer size, and only then call Process. The
 * rest pin down weight order, refused group counts, filling and clearing of the history, moves and
 * allocation counts with hand-made values.
 */
#include "model/conv.h"

#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "tests/support/allocation_guard.h"
#include "tests/support/random.h"

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

constexpr unsigned kSeed = 1104u;

std::vector<float> random_values(std::mt19937& rng, std::size_t n)
{
  return kestrane::testing::uniform_floats(rng, n, -1.0f, 1.0f);
}

Eigen::MatrixXf random_matrix(std::mt19937& rng, int rows, int cols)
{
  // Eigen matrices are column-major by default, so the draws fill one frame (column) after
  // another. The return by value copies the mapped data before v is destroyed.
  const auto v = random_values(rng, std::size_t(rows) * std::size_t(cols));
  return Eigen::Map<const Eigen::MatrixXf>(v.data(), rows, cols);
}

// The convolution written out per sample from a flat weight list, decoded independently of the
// class: taps[k] is the full out x in matrix of tap k (diagonal when depthwise).
struct Reference {
  int in, out, kernel, dilation, groups;
  bool bias;
  std::vector<Eigen::MatrixXd> taps;
  Eigen::VectorXd b;

  // One input, one output and one group also satisfy this, so a single-channel convolution counts
  // as depthwise.
  bool Depthwise() const { return in == groups && out == groups; }

  std::size_t WeightCount() const
  {
    // For 4 in, 4 out, kernel 3 and 2 groups this gives 2 * 4 * 3 = 24 taps, half of the dense 48.
    // In the depthwise case out / groups is 1, so both branches agree on the count.
    const std::size_t w = Depthwise() ? std::size_t(in) * kernel : std::size_t(out / groups) * in * kernel;
    return w + (bias ? out : 0);
  }

  void Decode(const std::vector<float>& w)
  {
    // Entries outside a group's block are never written below, so they must start at zero. That
    // lets Frame multiply by the full matrix whatever the group count is.
    taps.assign(std::size_t(kernel), Eigen::MatrixXd::Zero(out, in));
    std::size_t pos = 0;
    if (Depthwise()) {
      for (int c = 0; c < in; ++c)
        for (int k = 0; k < kernel; ++k)
          taps[k](c, c) = w[pos++];
    } else {
      // Taps run innermost, then inputs, outputs and groups. With 8 in, 4 out, kernel 2 and 2
      // groups, og is 2 and ig is 4, so group 1 starts at list position 2 * 4 * 2 = 16 and lands
      // at row 2, column 4.
      const int og = out / groups, ig = in / groups;
      for (int g = 0; g < groups; ++g)
        for (int o = 0; o < og; ++o)
          for (int i = 0; i < ig; ++i)
            for (int k = 0; k < kernel; ++k)
              taps[k](g * og + o, g * ig + i) = w[pos++];
    }
    // The bias follows all the taps in the list. Without one, b stays zero, so Frame can start
    // from it in either case.
    b = Eigen::VectorXd::Zero(out);
    if (bias)
      for (int c = 0; c < out; ++c)
        b(c) = w[pos++];
  }

  // Output frame t of input x, with `before` standing for every frame before the first.
  Eigen::VectorXd Frame(const Eigen::MatrixXf& x, int t, const Eigen::VectorXf& before) const
  {
    Eigen::VectorXd y = b;
    for (int k = 0; k < kernel; ++k) {
      // The last tap sees the current frame and tap 0 the oldest one. With kernel 3, dilation 2
      // and t = 5 the sources are frames 1, 3 and 5; at t = 3 tap 0 would need frame -1 and takes
      // `before` instead.
      const int src = t - (kernel - 1 - k) * dilation;
      const Eigen::VectorXd frame = (src >= 0 ? Eigen::VectorXf(x.col(src)) : before).cast<double>();
      y += taps[k] * frame;
    }
    return y;
  }
};

struct ConvCase {
  int in, out, kernel, dilation, groups;
  bool bias;
};

std::string describe(const ConvCase& c)
{
  return std::to_string(c.in) + " in, " + std::to_string(c.out) + " out, kernel " + std::to_string(c.kernel) +
         ", dilation " + std::to_string(c.dilation) + ", groups " + std::to_string(c.groups) +
         (c.bias ? ", bias" : ", no bias");
}

const ConvCase kConvCases[] = {
    {1, 1, 2, 4, 1, true},    // one channel: depthwise by the layout rule
    {3, 5, 3, 2, 1, true},    // dense
    {4, 4, 3, 1, 2, false},   // grouped
    {8, 4, 2, 3, 2, true},    // grouped, unequal widths
    {6, 6, 4, 2, 6, true},    // depthwise
    {4, 4, 3, 1, 1, false},   // dense square
    {2, 3, 1, 1, 1, true},    // kernel 1: no history
    {8, 8, 3, 8, 4, true},    // grouped, long lookback
    {16, 16, 3, 16, 1, true}, // 16-row register kernel
    {8, 16, 3, 2, 1, true},   // widening, as a gated layer's convolution
    {16, 32, 2, 1, 2, false}, // 32 rows, grouped
    {8, 8, 2, 3, 8, true},    // depthwise at a whole packet
    {12, 12, 2, 2, 1, true},  // no register kernel: Eigen's general product
};

// Random block lengths in 1..max_frames whose sum is total.
std::vector<int> random_split(std::mt19937& rng, int total, int max_frames)
{
  std::uniform_int_distribution<int> len(1, max_frames);
  std::vector<int> blocks;
  for (int done = 0; done < total;) {
    // Clipping the last draw makes the blocks add up to total exactly. max_frames must be at least
    // 1, the lower bound of the distribution.
    const int n = std::min(len(rng), total - done);
    blocks.push_back(n);
    done += n;
  }
  return blocks;
}

void expect_near_frame(const Eigen::VectorXf& actual, const Eigen::VectorXd& expected, int t)
{
  ASSERT_EQ(actual.size(), expected.size());
  for (Eigen::Index r = 0; r < actual.size(); ++r)
    ASSERT_NEAR(actual(r), expected(r), 1e-4 * std::max(1.0, std::abs(expected(r)))) << "frame " << t << " row " << r;
}

class DilatedConvTest : public ::testing::Test {
protected:
  void SetUp() override { std::printf("seed %u\n", kSeed); }
  // GoogleTest creates a new fixture object for each test, so every test starts from the same seed
  // and its values do not depend on which tests ran before.
  std::mt19937 rng{kSeed};

  // A convolution with random weights and its reference.
  void Build(const ConvCase& c, qor::DilatedConv& conv, Reference& ref)
  {
    // The two empty braces are taps and b, which stay empty until Decode fills them. Frame must
    // not be called before that.
    ref = Reference{c.in, c.out, c.kernel, c.dilation, c.groups, c.bias, {}, {}};
    // The surplus keeps a read that runs up to three values too far inside the vector, where the
    // count check below reports it.
    const std::vector<float> w = random_values(rng, ref.WeightCount() + 3); // 3 values of the next component
    ref.Decode(w);
    conv.SetSize(c.in, c.out, c.kernel, c.bias, c.dilation, c.groups);
    // SetWeights takes the iterator by reference and advances it, so the distance from the start
    // afterwards is the number of values consumed.
    qor::WeightIterator it = w.begin();
    conv.SetWeights(it);
    ASSERT_EQ(it - w.begin(), std::ptrdiff_t(ref.WeightCount())) << "consumed weights";
  }
};

// Any sequence of blocks gives the per-sample result of one long run: the history carries across
// calls and the rewinds are invisible.
TEST_F(DilatedConvTest, RandomBlockSplitsMatchThePerSampleReference)
{
  for (const ConvCase& c : kConvCases)
    for (const int max_frames : {1, 5, 16}) {
      SCOPED_TRACE(describe(c) + ", max " + std::to_string(max_frames));
      qor::DilatedConv conv;
      Reference ref;
      Build(c, conv, ref);
      ASSERT_EQ(conv.GetInChannels(), c.in);
      ASSERT_EQ(conv.GetOutChannels(), c.out);
      ASSERT_EQ(conv.GetKernelSize(), c.kernel);
      ASSERT_EQ(conv.GetDilation(), c.dilation);
      ASSERT_EQ(conv.IsDepthwise(), ref.Depthwise());
      conv.SetMaximumBufferSize(max_frames);

      // Going by the storage size expected in the move test, max_frames plus twice the lookback,
      // the widest case here holds 16 + 2 * 32 = 80 columns. A run of 200 frames therefore has to
      // rewind even there.
      const int total = 200;
      const Eigen::MatrixXf x = random_matrix(rng, c.in, total);
      // Frames handed over inside a wider, taller matrix, so the input is a strided view.
      Eigen::MatrixXf carrier = Eigen::MatrixXf::Constant(c.in + 2, max_frames + 3, 99.0f);
      const Eigen::VectorXf zero = Eigen::VectorXf::Zero(c.in);
      int t = 0;
      for (const int n : random_split(rng, total, max_frames)) {
        // The block sits one row down and two columns in, so reading with a wrong stride or offset
        // picks up 99s from the border and shows in the output.
        carrier.block(1, 2, c.in, n) = x.middleCols(t, n);
        // The view is one column wider than the largest block, so the frame count must come from n
        // and not from the number of columns.
        conv.Process(carrier.block(1, 2, c.in, max_frames + 1), n);
        for (int j = 0; j < n; ++j)
          expect_near_frame(conv.GetOutput().col(j), ref.Frame(x, t + j, zero), t + j);
        // Ends the test after the first block with a mismatch, since every later block would
        // report again.
        if (HasFatalFailure())
          return;
        t += n;
      }
      // The history holds input frames, not outputs. They are copied and not computed, hence the
      // exact comparison.
      Eigen::VectorXf last;
      conv.GetHistory().CopyLastColumn(last);
      EXPECT_EQ(last, x.col(total - 1));
    }
}

TEST_F(DilatedConvTest, KernelTwoDilationFourOnOneChannel)
{
  qor::DilatedConv conv;
  conv.SetSize(1, 1, 2, true, 4, 1);
  // The first value is the tap four frames back, the second the current frame, the third the bias.
  // At t = 5 the input is 6 and the delayed one 2, giving 0.5 * 2 + 2 * 6 + 0.25 = 13.25. All
  // these values are exact in float, so the test can compare with EXPECT_EQ.
  const std::vector<float> w{0.5f, 2.0f, 0.25f}; // a, b, c
  qor::WeightIterator it = w.begin();
  conv.SetWeights(it);
  ASSERT_TRUE(conv.IsDepthwise());
  conv.SetMaximumBufferSize(8);
  Eigen::MatrixXf x(1, 8);
  x << 1, 2, 3, 4, 5, 6, 7, 8;
  conv.Process(x, 8);
  Eigen::RowVectorXf expected(8);
  for (int t = 0; t < 8; ++t)
    expected(t) = 0.5f * (t >= 4 ? x(0, t - 4) : 0.0f) + 2.0f * x(0, t) + 0.25f;
  EXPECT_EQ(conv.GetOutput().row(0), expected);
}

// Each value lands in the documented slot: the weights are 1, 2, 3... so a slot's value names its
// position in the list.
TEST(DilatedConvLayoutTest, WeightOrder)
{
  std::vector<float> w(64);
  for (std::size_t i = 0; i < w.size(); ++i)
    w[i] = float(i + 1);

  {
    SCOPED_TRACE("one group: per output, per input, taps in order; then the bias");
    qor::DilatedConv conv;
    conv.SetSize(2, 3, 2, true, 1, 1);
    qor::WeightIterator it = w.begin();
    conv.SetWeights(it);
    EXPECT_EQ(it - w.begin(), 2 * 3 * 2 + 3);
    // The position formula in numbers: output 2, input 1, tap 1 gives 1 + (2 * 2 + 1) * 2 + 1 =
    // 12, the last tap, so the bias begins at 13.
    for (int o = 0; o < 3; ++o)
      for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 2; ++k)
          EXPECT_EQ(conv.GetWeight()[k](o, i), float(1 + (o * 2 + i) * 2 + k)) << o << i << k;
    EXPECT_EQ(conv.GetBias(), Eigen::Vector3f(13, 14, 15));
  }
  {
    SCOPED_TRACE("4 in, 4 out, groups 2: group 0 rows 0-1 x inputs 0-1, then group 1");
    qor::DilatedConv conv;
    conv.SetSize(4, 4, 1, false, 1, 2);
    qor::WeightIterator it = w.begin();
    conv.SetWeights(it);
    EXPECT_EQ(it - w.begin(), 8);
    // GetWeight returns the full matrix of the tap, with zeros between the groups, though only 8
    // values were read from the list.
    Eigen::Matrix4f expected;
    expected << 1, 2, 0, 0, //
        3, 4, 0, 0,         //
        0, 0, 5, 6,         //
        0, 0, 7, 8;
    EXPECT_EQ(conv.GetWeight()[0], expected);
  }
  {
    SCOPED_TRACE("depthwise: the kernel of channel 0, then of channel 1, ...");
    qor::DilatedConv conv;
    conv.SetSize(3, 3, 2, true, 1, 3);
    qor::WeightIterator it = w.begin();
    conv.SetWeights(it);
    EXPECT_EQ(it - w.begin(), 3 * 2 + 3);
    // Depthwise taps are kept as one vector per tap with an entry per channel, and the list of
    // full matrices stays empty. The weights come channel by channel, so tap 0 collects every
    // second value: 1, 3, 5.
    EXPECT_TRUE(conv.GetWeight().empty());
    EXPECT_EQ(conv.GetDepthwiseWeight()[0], Eigen::Vector3f(1, 3, 5));
    EXPECT_EQ(conv.GetDepthwiseWeight()[1], Eigen::Vector3f(2, 4, 6));
    EXPECT_EQ(conv.GetBias(), Eigen::Vector3f(7, 8, 9));
  }
  {
    SCOPED_TRACE("pointwise grouped 4 -> 6, groups 2, then the bias");
    qor::PointwiseConv conv(4, 6, true, 2);
    qor::WeightIterator it = w.begin();
    conv.SetWeights(it);
    EXPECT_EQ(it - w.begin(), 12 + 6);
    Eigen::MatrixXf expected = Eigen::MatrixXf::Zero(6, 4);
    // Each group has 6 / 2 = 3 outputs and 4 / 2 = 2 inputs and so takes 6 values. Eigen's comma
    // initialiser fills row by row, which is the list's order of inputs within an output.
    expected.topLeftCorner(3, 2) << 1, 2, 3, 4, 5, 6;
    expected.bottomRightCorner(3, 2) << 7, 8, 9, 10, 11, 12;
    EXPECT_EQ(conv.GetWeight(), expected);
    EXPECT_EQ(conv.GetBias(), (Eigen::VectorXf(6) << 13, 14, 15, 16, 17, 18).finished());
  }
  {
    SCOPED_TRACE("pointwise depthwise");
    qor::PointwiseConv conv(2, 2, false, 2);
    qor::WeightIterator it = w.begin();
    conv.SetWeights(it);
    EXPECT_EQ(it - w.begin(), 2);
    EXPECT_TRUE(conv.IsDepthwise());
    EXPECT_EQ(conv.GetDepthwiseWeight(), Eigen::Vector2f(1, 2));
  }
}

TEST(ConvGroupsTest, RejectsGroupCountsThatDoNotDivide)
{
  struct Case {
    int in, out, groups;
    const char* message;
  };
  const Case cases[] = {
      {3, 4, 2, "in_channels (3) must be divisible by numGroups (2)"},
      {4, 3, 2, "out_channels (3) must be divisible by numGroups (2)"},
      {3, 3, 2, "in_channels (3) must be divisible by numGroups (2)"}, // the input count is tested first
      {4, 4, 0, "numGroups (0) must be positive"},
      {4, 4, -2, "numGroups (-2) must be positive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    qor::DilatedConv conv;
    // The valid size differs from the rejected ones in input count, kernel and dilation, so a
    // SetSize that stored any of these before throwing would be noticed below.
    conv.SetSize(2, 2, 3, true, 2, 1);
    EXPECT_THAT([&] { conv.SetSize(c.in, c.out, 2, true, 1, c.groups); },
                ThrowsMessage<std::runtime_error>(StrEq(c.message)));
    // A rejected size leaves the convolution as it was.
    EXPECT_EQ(conv.GetInChannels(), 2);
    EXPECT_EQ(conv.GetKernelSize(), 3);
    EXPECT_EQ(conv.GetDilation(), 2);
    EXPECT_THAT([&] { qor::PointwiseConv(c.in, c.out, true, c.groups); },
                ThrowsMessage<std::runtime_error>(StrEq(c.message)));
  }
}

TEST_F(DilatedConvTest, KernelOneRewindsToColumnZero)
{
  qor::DilatedConv conv;
  Reference ref;
  // With kernel 1 the dilation of 5 has no effect: the lookback is (1 - 1) * 5 = 0 and the storage
  // is just the 4 frames of the largest block.
  Build({3, 2, 1, 5, 1, true}, conv, ref);
  conv.SetMaximumBufferSize(4);
  EXPECT_EQ(conv.GetHistory().GetLookback(), 0);
  EXPECT_EQ(conv.GetHistory().GetStorage().cols(), 4);
  const Eigen::MatrixXf x = random_matrix(rng, 3, 4);
  conv.Process(x, 3);
  EXPECT_EQ(conv.GetHistory().GetWritePos(), 3);
  // Three columns are in use and two more do not fit into four, so the write position goes back to
  // 0 and ends at 2.
  conv.Process(x.rightCols(2), 2);
  EXPECT_EQ(conv.GetHistory().GetWritePos(), 2);
  // The second call was given columns 2 and 3 of x, so its output column 1 belongs to frame 3.
  // Frame 2 was processed twice, which is harmless because kernel 1 looks at no earlier frame.
  expect_near_frame(conv.GetOutput().col(1), ref.Frame(x, 3, Eigen::VectorXf::Zero(3)), 1);
}

// After FillHistory(v) the convolution behaves as if v had always been its input: one frame of v
// gives the settled response, and later input continues from that past.
TEST_F(DilatedConvTest, FillHistoryGivesTheSettledPast)
{
  for (const ConvCase& c : kConvCases) {
    SCOPED_TRACE(describe(c));
    qor::DilatedConv conv;
    Reference ref;
    Build(c, conv, ref);
    conv.SetMaximumBufferSize(7);
    // Some unrelated input first: FillHistory must replace it entirely.
    conv.Process(random_matrix(rng, c.in, 7), 7);

    const Eigen::VectorXf v = random_matrix(rng, c.in, 1).col(0);
    conv.FillHistory(v);
    Eigen::VectorXf last;
    conv.GetHistory().CopyLastColumn(last);
    EXPECT_EQ(last, v);
    conv.Process(v, 1);
    // When every tap sees the same v, the output is the bias plus the sum of all tap matrices
    // times v.
    Eigen::VectorXd settled = ref.b;
    for (const auto& tap : ref.taps)
      settled += tap * v.cast<double>();
    expect_near_frame(conv.GetOutput().col(0), settled, 0);

    conv.FillHistory(v);
    const Eigen::MatrixXf x = random_matrix(rng, c.in, 40);
    int t = 0;
    // Frame now receives v as the past. With kernel 3 and dilation 16 the oldest tap still reads v
    // up to frame 31, so most of the 40 frames depend on the filled history.
    for (const int n : random_split(rng, 40, 7)) {
      conv.Process(x.middleCols(t, n), n);
      for (int j = 0; j < n; ++j)
        expect_near_frame(conv.GetOutput().col(j), ref.Frame(x, t + j, v), t + j);
      t += n;
    }
  }
}

TEST_F(DilatedConvTest, SetMaximumBufferSizeClearsTheHistory)
{
  qor::DilatedConv conv;
  Reference ref;
  Build({2, 2, 3, 2, 1, false}, conv, ref);
  conv.SetMaximumBufferSize(6);
  conv.Process(random_matrix(rng, 2, 6), 6);
  // The size is the same as before, so this fails if an unchanged size is treated as nothing to
  // do. Frames left over from the block above would then leak into the first 4 outputs.
  conv.SetMaximumBufferSize(6);
  const Eigen::MatrixXf x = random_matrix(rng, 2, 6);
  conv.Process(x, 6);
  for (int t = 0; t < 6; ++t)
    expect_near_frame(conv.GetOutput().col(t), ref.Frame(x, t, Eigen::VectorXf::Zero(2)), t);
}

TEST(DilatedConvStateTest, SetSizeAndSetWeightsClearTheCachedColumn)
{
  qor::DilatedConv conv;
  conv.SetSize(3, 2, 2, false, 1, 1);
  EXPECT_FALSE(conv.HasCachedColumn());
  EXPECT_EQ(conv.GetCachedColumn(), Eigen::Vector3f::Zero());
  // The accessor gives write access to a column with one entry per input channel. Filling it and
  // setting the flag makes a later reset observable.
  conv.GetCachedColumn() << 1, 2, 3;
  conv.SetHasCachedColumn(true);
  const std::vector<float> w(12, 0.5f);
  qor::WeightIterator it = w.begin();
  conv.SetWeights(it);
  EXPECT_FALSE(conv.HasCachedColumn());
  conv.SetHasCachedColumn(true);
  // The shape is unchanged, yet both the flag and the values must be reset; after SetWeights only
  // the flag is tested.
  conv.SetSize(3, 2, 2, false, 1, 1);
  EXPECT_FALSE(conv.HasCachedColumn());
  EXPECT_EQ(conv.GetCachedColumn(), Eigen::Vector3f::Zero());
}

TEST(PointwiseConvTest, RandomBlocksMatchTheReference)
{
  std::mt19937 rng = kestrane::testing::seeded(kSeed);
  const ConvCase cases[] = {{3, 5, 1, 1, 1, true}, {4, 6, 1, 1, 2, false},    {5, 5, 1, 1, 5, true},
                            {8, 8, 1, 1, 1, true}, {16, 16, 1, 1, 16, false}, {16, 8, 1, 1, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c));
    // With kernel 1 Frame reads frame t alone, so the zero vector passed as `before` below is
    // never used.
    Reference ref{c.in, c.out, 1, 1, c.groups, c.bias, {}, {}};
    const std::vector<float> w = random_values(rng, ref.WeightCount());
    ref.Decode(w);
    qor::PointwiseConv conv(c.in, c.out, c.bias, c.groups);
    qor::WeightIterator it = w.begin();
    conv.SetWeights(it);
    ASSERT_EQ(it, w.end());
    EXPECT_EQ(conv.GetInChannels(), c.in);
    EXPECT_EQ(conv.GetOutChannels(), c.out);
    conv.SetMaximumBufferSize(9);
    const Eigen::MatrixXf x = random_matrix(rng, c.in, 50);
    int t = 0;
    for (const int n : random_split(rng, 50, 9)) {
      conv.Process(x.middleCols(t, n), n);
      for (int j = 0; j < n; ++j)
        expect_near_frame(conv.GetOutput().col(j), ref.Frame(x, t + j, Eigen::VectorXf::Zero(c.in)), t + j);
      t += n;
    }
  }
}

// After a warm-up block, Process neither allocates nor copies its input, including across a
// rewind of the history. The last two cases take Eigen's general product, whose packing space must
// stay on the stack even for the largest block.
TEST(ConvAllocationTest, ProcessAllocatesNothing)
{
  std::mt19937 rng(kSeed);
  const ConvCase cases[] = {{8, 8, 3, 4, 1, true},    {8, 8, 3, 2, 8, true},   {8, 4, 2, 1, 2, false},
                            {16, 16, 3, 1, 1, true},  {24, 24, 3, 2, 1, true}, {3, 40, 2, 1, 1, false},
                            {160, 160, 2, 1, 1, true}};
  const int max_frames = 2048;
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c));
    qor::DilatedConv conv;
    conv.SetSize(c.in, c.out, c.kernel, c.bias, c.dilation, c.groups);
    // One list is long enough for the largest case, 160 * 160 * 2 + 160 = 51360 values; the
    // smaller ones read only its beginning.
    const std::vector<float> w = random_values(rng, 160 * 160 * 2 + 160);
    qor::WeightIterator it = w.begin();
    conv.SetWeights(it);
    conv.SetMaximumBufferSize(max_frames);
    // Maps the convolution's outputs back to its input count, so it can take GetOutput directly.
    // The same list serves it, because it needs no more weights than the convolution with its
    // kernel of at least 2.
    qor::PointwiseConv mix(c.out, c.in, c.bias, c.groups);
    it = w.begin();
    mix.SetWeights(it);
    mix.SetMaximumBufferSize(max_frames);

    // The extra row makes topRows a view with a stride larger than its height, so a conversion to
    // a plain matrix would need a copy and show up in the count.
    Eigen::MatrixXf input = random_matrix(rng, c.in + 1, max_frames);
    conv.Process(input.topRows(c.in), max_frames);
    mix.Process(conv.GetOutput(), max_frames);
    const std::size_t count = kestrane::testing::count_allocations([&] {
      // The lookback is at most 8 here, so the storage has little room beyond one full block, and
      // alternating 2048 and 17 frames makes the history rewind inside the counted region.
      for (int i = 0; i < 3; ++i) {
        conv.Process(input.topRows(c.in), max_frames);
        conv.Process(input.middleCols(3, 17).topRows(c.in), 17);
        mix.Process(conv.GetOutput(), 17);
        mix.Process(conv.GetOutput(), max_frames);
      }
    });
    EXPECT_EQ(count, 0u);
  }
}

TEST(DilatedConvMoveTest, MoveTransfersTheBuffers)
{
  qor::DilatedConv conv;
  conv.SetSize(2, 2, 3, true, 2, 1);
  conv.SetMaximumBufferSize(16);
  qor::DilatedConv moved(std::move(conv));
  EXPECT_EQ(moved.GetOutput().cols(), 16);
  // The lookback is (3 - 1) * 2 = 4 frames, and the storage holds twice that on top of the largest
  // block. The source must end up empty, which shows that the buffers were handed over and not
  // copied.
  EXPECT_EQ(moved.GetHistory().GetStorage().cols(), 16 + 2 * 4);
  EXPECT_EQ(moved.GetKernelSize(), 3);
  EXPECT_EQ(conv.GetOutput().size(), 0); // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(conv.GetHistory().GetStorage().size(), 0);
}

} // namespace
