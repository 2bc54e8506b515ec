// Helpers shared by the Linear suites: seeded signals, a double-precision reference convolution
// and a block-wise runner.
#pragma once

#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "model/linear/linear.h"
#include "tests/support/channel_buffers.h"
#include "tests/support/random.h"

namespace linear_test {

using kestrane::testing::seeded;

inline std::vector<float> random_signal(std::mt19937& rng, size_t n, float amplitude = 1.0f)
{
  return kestrane::testing::uniform_floats(rng, n, -amplitude, amplitude);
}

// y[i] = sum over t of h[t] x[i - t], zeros before the start, in double precision.
inline std::vector<double> reference_convolution(const std::vector<float>& h, const std::vector<double>& x)
{
  std::vector<double> y(x.size(), 0.0);
  for (size_t i = 0; i < x.size(); ++i) {
    double s = 0.0;
    const size_t taps = std::min(h.size(), i + 1);
    for (size_t t = 0; t < taps; ++t)
      s += static_cast<double>(h[t]) * x[i - t];
    y[i] = s;
  }
  return y;
}

// Runs the model over inputs (one vector per input channel) in blocks of the given sizes (cycled)
// and returns one vector per output channel.
inline std::vector<std::vector<double>> run_blocks(qor::DSP& model, const std::vector<std::vector<double>>& inputs,
                                                   const std::vector<int>& blocks)
{
  const size_t n = inputs[0].size();
  std::vector<std::vector<double>> in = inputs;
  std::vector<std::vector<double>> out(static_cast<size_t>(model.OutChannels()), std::vector<double>(n));
  size_t pos = 0;
  for (size_t b = 0; pos < n; ++b) {
    const int len = static_cast<int>(std::min<size_t>(static_cast<size_t>(blocks[b % blocks.size()]), n - pos));
    std::vector<double*> ip = kestrane::testing::channel_pointers(in, pos);
    std::vector<double*> op = kestrane::testing::channel_pointers(out, pos);
    model.Process(ip.data(), op.data(), len);
    pos += static_cast<size_t>(len);
  }
  return out;
}

// Random block sizes in [1, max_block], with blocks of 1 frame and of max_block mixed in.
inline std::vector<int> random_blocks(std::mt19937& rng, int max_block, int count = 64)
{
  std::uniform_int_distribution<int> dist(1, max_block);
  std::vector<int> blocks;
  for (int i = 0; i < count; ++i)
    blocks.push_back(i % 8 == 0 ? 1 : i % 8 == 4 ? max_block : dist(rng));
  return blocks;
}

inline double max_abs(const std::vector<double>& v)
{
  double m = 0.0;
  for (double x : v)
    m = std::max(m, std::abs(x));
  return m;
}

} // namespace linear_test
