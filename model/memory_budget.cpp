/*
 * Adds up size and work estimates in saturating arithmetic and turns totals over a limit into
 * exceptions. The memory check adds the bytes held by live reservations on the calling thread to
 * the new request before comparing with that thread's budget. Reservation, nesting and budget
 * objects change this thread-local state when built and undo it when destroyed, so each must die
 * on the thread that created it.
 */
#include "model/memory_budget.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace qor {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

thread_local std::int64_t t_budget = kModelMemoryBudget;
thread_local std::int64_t t_reserved = 0;
thread_local int t_nesting = 0;

// Overflow gives kMax whatever the signs, so callers here pass only non-negative operands.
std::int64_t saturating_add(std::int64_t a, std::int64_t b)
{
  std::int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? kMax : sum;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b)
{
  std::int64_t product;
  return __builtin_mul_overflow(a, b, &product) ? kMax : product;
}

} // namespace

MemoryTally& MemoryTally::Add(std::int64_t more)
{
  if (more > 0)
    bytes = saturating_add(bytes, more);
  return *this;
}

MemoryTally& MemoryTally::Add(std::int64_t count, std::int64_t bytes_each)
{
  // Both factors are tested because two negative ones would multiply to a positive size.
  if (count > 0 && bytes_each > 0)
    Add(saturating_mul(count, bytes_each));
  return *this;
}

MemoryTally& MemoryTally::Block(std::int64_t count, std::int64_t bytes_each)
{
  if (count > 0 && bytes_each > 0)
    Add(saturating_add(saturating_mul(count, bytes_each), kHeapBlockBytes));
  return *this;
}

MemoryTally& MemoryTally::FloatMatrix(std::int64_t rows, std::int64_t cols)
{
  // A 4 x 5 matrix counts 20 * 4 + 64 = 144 bytes.
  if (rows > 0 && cols > 0)
    Block(saturating_mul(rows, cols), 4);
  return *this;
}

std::int64_t memory_budget() { return t_budget; }

std::int64_t reserved_memory() { return t_reserved; }

std::string describe_bytes(std::int64_t bytes)
{
  char text[96];
  if (bytes < (std::int64_t{1} << 20))
    std::snprintf(text, sizeof text, "%" PRId64 " bytes (%.1f KiB)", bytes, double(bytes) / double(1 << 10));
  else
    std::snprintf(text, sizeof text, "%" PRId64 " bytes (%.1f MiB)", bytes, double(bytes) / double(1 << 20));
  return text;
}

void check_memory_budget(std::int64_t bytes, const std::string& what)
{
  // A negative request counts as zero, so it cannot offset what is already reserved.
  const std::int64_t total = saturating_add(std::max<std::int64_t>(bytes, 0), t_reserved);
  if (total <= t_budget)
    return;
  std::string message = "Model is too large: " + what + " needs " + describe_bytes(bytes) +
                        ", and one model may use at most " + describe_bytes(t_budget);
  if (t_reserved > 0)
    message += ", of which the rest of the load already takes " + describe_bytes(t_reserved);
  throw std::length_error(message);
}

void check_warm_up_work(std::int64_t work, const std::string& what)
{
  if (work <= kMaxWarmUpWork)
    return;
  throw std::runtime_error("Model takes too long to warm up: " + what + " needs " + std::to_string(work) +
                           " multiply-adds to settle, and a model may take at most " + std::to_string(kMaxWarmUpWork));
}

MemoryReservation::MemoryReservation(std::int64_t bytes) { Add(bytes); }

MemoryReservation::~MemoryReservation() { t_reserved -= mBytes; }

void MemoryReservation::Add(std::int64_t bytes)
{
  // Saturated totals stay exact to undo: at most kMax is ever held by one reservation.
  if (bytes <= 0)
    return;
  // With 100 bytes of room, a request for 500 takes 100, and the destructor later gives back
  // exactly 100.
  const std::int64_t room = kMax - t_reserved;
  const std::int64_t taken = bytes < room ? bytes : room;
  t_reserved += taken;
  mBytes += taken;
}

ModelNestingLevel::ModelNestingLevel()
{
  // Tested before the increment: a throwing constructor gets no destructor call, so the count must
  // still be unchanged. The eighth level raises it from 7 to 8 and a ninth throws.
  if (t_nesting >= kMaxModelNesting)
    throw std::runtime_error("Nested models are deeper than the limit of " + std::to_string(kMaxModelNesting) +
                             " levels");
  ++t_nesting;
}

ModelNestingLevel::~ModelNestingLevel() { --t_nesting; }

ScopedMemoryBudget::ScopedMemoryBudget(std::int64_t bytes)
    : mPrevious(t_budget)
{
  t_budget = bytes;
}

// Restores the enclosing budget, not the default, so scopes can nest if they end in reverse order.
ScopedMemoryBudget::~ScopedMemoryBudget() { t_budget = mPrevious; }

} // namespace qor
