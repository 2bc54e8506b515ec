// Side-by-side timing of our code and a peer in one benchmark: both sides run in the same
// process on one core, alternating in short batches (the side that goes first alternates too),
// and each side's time is summed on its own. Both then see the same machine, whatever else it
// runs, and their ratio is the figure to quote. Run with --benchmark_repetitions=10 for medians.
//
// Counters: "<ours>_x" and "<peer>_x" are real-time factors (seconds of audio per second of
// processing), "ratio" is ours over the peer's (above 1: we are faster).
#pragma once

#include <benchmark/benchmark.h>
#include <chrono>
#include <sched.h>
#include <string>

namespace kestrane::bench {

// Pins the calling thread to the core it is running on, so that neither side moves between cores
// (a no-op under `taskset -c N`). [benchmark thread]
inline void pin_to_current_core()
{
  const int cpu = sched_getcpu();
  if (cpu < 0)
    return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof(set), &set);
}

class PairedTimer {
public:
  // ours and peer each run one batch, audioSeconds of audio, per call.
  template <class Ours, class Peer> void Run(Ours&& ours, Peer&& peer, double audioSeconds)
  {
    if (mOursFirst) {
      mOurs += Time(ours);
      mPeer += Time(peer);
    } else {
      mPeer += Time(peer);
      mOurs += Time(ours);
    }
    mOursFirst = !mOursFirst;
    mAudio += audioSeconds;
  }

  void Report(benchmark::State& state, const std::string& ours, const std::string& peer) const
  {
    state.counters[ours + "_x"] = mAudio / mOurs;
    state.counters[peer + "_x"] = mAudio / mPeer;
    state.counters["ratio"] = mPeer / mOurs;
  }

private:
  template <class F> static double Time(F& f)
  {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  double mOurs = 0.0;
  double mPeer = 0.0;
  double mAudio = 0.0;
  bool mOursFirst = true;
};

} // namespace kestrane::bench
