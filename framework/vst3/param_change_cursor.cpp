/*
 * Merges the host's per-parameter queues into one order by sample offset. Start fills the table
 * and loads the first point of each queue; after that _Advance keeps one pending point per entry,
 * so NextOffset and ApplyUpTo compare only those.
 */
#include "framework/vst3/param_change_cursor.h"

#include <algorithm>

namespace vst3 {

void ParameterChangeCursor::Start(IParameterChanges* changes, int32 numSamples)
{
  mNumQueues = 0;
  mOverflow = nullptr;
  mOverflowCount = 0;
  mNumSamples = std::max<int32>(numSamples, 0);
  if (changes == nullptr) {
    return;
  }
  const int32 count = changes->getParameterCount();
  for (int32 i = 0; i < count; ++i) {
    IParamValueQueue* q = changes->getParameterData(i);
    if (q == nullptr) {
      continue;
    }
    if (mNumQueues == kMaxQueues) {
      mOverflow = changes;
      mOverflowCount = count;
      break;
    }
    Queue& entry = mQueues[mNumQueues++];
    entry.queue = q;
    entry.id = q->getParameterId();
    entry.count = std::max<int32>(q->getPointCount(), 0);
    entry.next = 0;
    _Advance(entry);
  }
}

int32 ParameterChangeCursor::NextOffset() const
{
  int32 next = INT32_MAX;
  for (int i = 0; i < mNumQueues; ++i) {
    next = std::min(next, mQueues[i].nextOffset);
  }
  // Pending overflow queues are due at the block start, whatever the table holds.
  return mOverflow != nullptr ? 0 : next;
}

void ParameterChangeCursor::_Advance(Queue& q)
{
  // A point the host cannot return is due at once and then skipped.
  q.nextOffset = INT32_MAX;
  q.nextValid = false;
  if (q.next >= q.count) {
    return;
  }
  int32 offset = 0;
  ParamValue value = 0.0;
  q.nextValid = q.queue->getPoint(q.next, offset, value) == kResultOk;
  q.nextValue = value;
  // With mNumSamples 512, an offset of 600 becomes 512 and -3 becomes 0.
  q.nextOffset = q.nextValid ? std::clamp<int32>(offset, 0, mNumSamples) : 0;
}

} // namespace vst3
