// The limits that keep a hostile model file or WAV impulse response from exhausting the process
// that loads it, and the accounting that enforces them.
//
// A host reopens the files of a saved project without asking, so a file that crashes the loader
// or takes all memory would take the user's session down every time. Every load is therefore
// bounded before anything large is allocated:
//   1. the JSON of a model file is parsed at most kMaxJsonDepth levels deep, and the bytes its
//      tree needs are counted while it is parsed (model/json_reader.h);
//   2. nested models (a Sequential's children, a container's submodels, a condition model) are
//      built at most kMaxModelNesting levels deep (ModelNestingLevel);
//   3. what a load keeps while its models are built (the configuration tree, the weight list, the
//      models built so far) is reserved on the loading thread (MemoryReservation);
//   4. every model estimates from its configuration the bytes it will hold (DSP::MemoryFootprint)
//      and refuses, with check_memory_budget, when that plus everything reserved exceeds the
//      budget; loads are budgeted for blocks of kBudgetBlockFrames frames;
//   5. Reset and SetMaximumBufferSize check the footprint at the new rate and block again before
//      they allocate.
//
// Threads: the reservations, the nesting level and the budget are per thread [any thread]; a load
// runs on one thread from start to end.
#pragma once

#include <cstdint>
#include <string>

namespace qor {

// The most memory one loaded model may hold, all in: its weights, buffers, nested models and
// what the load keeps while it builds them. Real models need a few megabytes and the longest
// real impulse responses some tens; a mono cabinet is built twice.
inline constexpr std::int64_t kModelMemoryBudget = std::int64_t{1} << 30;
// Nesting of arrays and objects in a model file (real files nest about ten levels).
inline constexpr int kMaxJsonDepth = 64;
// Models inside models (real files nest one or two).
inline constexpr int kMaxModelNesting = 8;
// The block size loads are budgeted for: the generic warm-up's block, twice the engine's. A later
// Reset to a larger block is checked again.
inline constexpr int kBudgetBlockFrames = 4096;
// What the estimates count for one heap block besides its contents: the allocator's header and
// rounding, and the padding of Eigen's aligned blocks.
inline constexpr std::int64_t kHeapBlockBytes = 64;

// The most multiply-adds the warm-up of one model may take when it is reset: about five seconds
// on a current desktop core, some fifty times what large real models take (a few hundred
// thousand a frame for a few thousand frames). A file may ask for a model with a receptive field
// of a million frames, or a few weights spread over a huge grouped layout; either would otherwise
// hold the loading thread for hours.
inline constexpr std::int64_t kMaxWarmUpWork = 50'000'000'000;

// Sums byte counts (and counts of work) in 64 bits. Saturates at the largest value instead of
// wrapping, so that no configuration can make an estimate small.
class MemoryTally {
public:
  MemoryTally& Add(std::int64_t bytes);
  // count x bytes_each.
  MemoryTally& Add(std::int64_t count, std::int64_t bytes_each);
  // One heap block of count elements of bytes_each (nothing for an empty block).
  MemoryTally& Block(std::int64_t count, std::int64_t bytes_each);
  // A column-major float matrix of rows x cols.
  MemoryTally& FloatMatrix(std::int64_t rows, std::int64_t cols);
  std::int64_t Bytes() const { return bytes; }

private:
  std::int64_t bytes = 0;
};

// The budget on this thread: kModelMemoryBudget unless a ScopedMemoryBudget lowers it.
std::int64_t memory_budget();
// Bytes reserved on this thread by the enclosing MemoryReservations.
std::int64_t reserved_memory();

// Throws std::length_error "Model is too large: <what> needs <n> bytes ..., and one model may use
// at most <budget> bytes ..." (naming the reserved bytes too when there are any) when bytes plus
// reserved_memory() exceed memory_budget().
void check_memory_budget(std::int64_t bytes, const std::string& what);

// Throws std::runtime_error "Model takes too long to warm up: <what> needs <n> multiply-adds to
// settle, and a model may take at most 50000000000" when work exceeds kMaxWarmUpWork.
void check_warm_up_work(std::int64_t work, const std::string& what);

// "<n> bytes (<n / 2^20> MiB)" (KiB below a mebibyte), for messages.
std::string describe_bytes(std::int64_t bytes);

// Keeps bytes reserved on this thread from construction (or Add) to destruction.
class MemoryReservation {
public:
  explicit MemoryReservation(std::int64_t bytes = 0);
  ~MemoryReservation();
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;
  void Add(std::int64_t bytes);

private:
  std::int64_t mBytes = 0;
};

// One level of nested model on this thread for its lifetime. Throws std::runtime_error "Nested
// models are deeper than the limit of 8 levels" past kMaxModelNesting.
class ModelNestingLevel {
public:
  ModelNestingLevel();
  ~ModelNestingLevel();
  ModelNestingLevel(const ModelNestingLevel&) = delete;
  ModelNestingLevel& operator=(const ModelNestingLevel&) = delete;
};

// Lowers (or raises) the budget on this thread for its lifetime, so that tests and the fuzzer can
// reach the limits with small inputs.
class ScopedMemoryBudget {
public:
  explicit ScopedMemoryBudget(std::int64_t bytes);
  ~ScopedMemoryBudget();
  ScopedMemoryBudget(const ScopedMemoryBudget&) = delete;
  ScopedMemoryBudget& operator=(const ScopedMemoryBudget&) = delete;

private:
  std::int64_t mPrevious;
};

} // namespace qor
