// The walk over a block's parameter changes: sample order across queues, clamped offsets,
// points the host fails to return, and more queues than the fixed table holds.
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "framework/vst3/param_change_cursor.h"
#include "tests/framework/vst3/host_fakes.h"

namespace {

using namespace vst3;
using namespace vst3::testing;

using Applied = std::vector<std::tuple<int32, ParamID, double>>; // (block position, id, value)

// Walks a block as the wrapper does: apply what is due, run up to the next change, repeat.
Applied Walk(IParameterChanges* changes, int32 numSamples)
{
  ParameterChangeCursor cursor;
  cursor.Start(changes, numSamples);
  Applied applied;
  int32 pos = 0;
  auto apply = [&](ParamID id, ParamValue v) { applied.emplace_back(pos, id, v); };
  while (pos < numSamples) {
    cursor.ApplyUpTo(pos, apply);
    pos = std::max(pos + 1, std::min(cursor.NextOffset(), numSamples));
  }
  cursor.ApplyUpTo(INT32_MAX, apply);
  return applied;
}

TEST(ParameterChangeCursor, AppliesPointsOfAllQueuesInSampleOrder)
{
  ParamChanges changes;
  changes.Add(1, {{0, 0.1}, {40, 0.2}, {90, 0.3}});
  changes.Add(2, {{40, 0.5}, {10, 0.6}});  // out of order within the queue: taken as they come
  changes.Add(3, {{-5, 0.7}, {500, 0.8}}); // clamped to the block
  const Applied expected = {{0, 1, 0.1},  {0, 3, 0.7},  {40, 1, 0.2}, {40, 2, 0.5},
                            {40, 2, 0.6}, {90, 1, 0.3}, {100, 3, 0.8}};
  EXPECT_EQ(Walk(&changes, 100), expected);
}

TEST(ParameterChangeCursor, NullListsAndEmptyBlocks)
{
  EXPECT_TRUE(Walk(nullptr, 64).empty());
  ParamChanges changes;
  changes.Add(7, {{0, 0.25}, {30, 0.5}});
  const Applied expected = {{0, 7, 0.25}, {0, 7, 0.5}};
  EXPECT_EQ(Walk(&changes, 0), expected) << "a block without frames still delivers every point";
}

// A queue whose second point the host cannot return.
class BrokenQueue final : public StackObject<IParamValueQueue> {
public:
  ParamID getParameterId() override { return 9; }
  int32 getPointCount() override { return 3; }
  tresult getPoint(int32 index, int32& offset, ParamValue& value) override
  {
    if (index == 1) {
      return kResultFalse;
    }
    offset = index * 10;
    value = index;
    return kResultOk;
  }
  tresult addPoint(int32, ParamValue, int32&) override { return kNotImplemented; }
};

class OneQueue final : public StackObject<IParameterChanges> {
public:
  int32 getParameterCount() override { return 2; }
  IParamValueQueue* getParameterData(int32 index) override { return index == 0 ? &mQueue : nullptr; }
  IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }
  BrokenQueue mQueue;
};

TEST(ParameterChangeCursor, SkipsPointsAndQueuesTheHostCannotReturn)
{
  OneQueue changes;
  const Applied expected = {{0, 9, 0.0}, {20, 9, 2.0}};
  EXPECT_EQ(Walk(&changes, 64), expected);
}

TEST(ParameterChangeCursor, QueuesBeyondTheTableAreAppliedAtTheStart)
{
  ParamChanges changes;
  const int total = ParameterChangeCursor::kMaxQueues + 3;
  for (int q = 0; q < total; ++q) {
    changes.Add(static_cast<ParamID>(q), {{q < ParameterChangeCursor::kMaxQueues ? 8 : 50, 0.5}});
  }
  const Applied applied = Walk(&changes, 16);
  ASSERT_EQ(applied.size(), static_cast<std::size_t>(total)) << "no change is lost";
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(applied[static_cast<std::size_t>(k)],
              std::make_tuple(0, ParamID(ParameterChangeCursor::kMaxQueues + k), 0.5));
  }
  EXPECT_EQ(std::get<0>(applied.back()), 8);
}

} // namespace
