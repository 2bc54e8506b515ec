// Seeded random data for tests: a generator that prints its seed, and uniform vectors.
//
// The vectors are filled front to back with one draw per element, so a given seed always yields
// the same values, whichever suite asks.
#pragma once

#include <cstddef>
#include <iostream>
#include <random>
#include <vector>

namespace kestrane::testing {

// A generator started from `seed`; the seed is printed so that a failure can be replayed.
inline std::mt19937 seeded(unsigned seed)
{
  std::cout << "[ seed     ] " << seed << std::endl;
  return std::mt19937(seed);
}

// `n` floats drawn uniformly from [lo, hi).
inline std::vector<float> uniform_floats(std::mt19937& rng, std::size_t n, float lo, float hi)
{
  std::uniform_real_distribution<float> dist(lo, hi);
  std::vector<float> v(n);
  for (float& x : v)
    x = dist(rng);
  return v;
}

// `n` doubles drawn uniformly from [lo, hi).
inline std::vector<double> uniform_doubles(std::mt19937& rng, std::size_t n, double lo, double hi)
{
  std::uniform_real_distribution<double> dist(lo, hi);
  std::vector<double> v(n);
  for (double& x : v)
    x = dist(rng);
  return v;
}

} // namespace kestrane::testing
