// ParameterChangeCursor: walks the host's parameter changes of one process call in sample order,
// so the wrapper can split the block at every change and apply it at its offset.
//
// [audio thread] Start, NextOffset and ApplyUpTo never allocate or lock: the queue table is a
// fixed member array. Queues beyond its capacity (hosts send one per parameter, far fewer) are
// applied whole at the start of the block rather than lost.
#pragma once

#include <climits>

#include "framework/vst3/vst3_audio.h"
#include "realtime/realtime.h"

namespace vst3 {

class ParameterChangeCursor {
public:
  static constexpr int kMaxQueues = 64;

  // Takes the changes of a block of numSamples frames; null means none. Point offsets are
  // clamped to [0, numSamples].
  QOR_AUDIO_THREAD void Start(IParameterChanges* changes, int32 numSamples);

  // Offset of the earliest point not yet applied, or INT32_MAX when none is left.
  QOR_AUDIO_THREAD int32 NextOffset() const;

  // Calls apply(ParamID, ParamValue) for every point not yet applied whose offset is <= upTo,
  // earliest first (queue order between equal offsets). Points that the host fails to return
  // are skipped.
  template <class Apply> QOR_AUDIO_THREAD void ApplyUpTo(int32 upTo, Apply&& apply);

private:
  struct Queue {
    IParamValueQueue* queue;
    ParamID id;
    int32 count;
    int32 next;       // index of the next point to apply
    int32 nextOffset; // its clamped offset, INT32_MAX when done
    ParamValue nextValue;
    bool nextValid; // false when the host failed to return the point
  };

  void _Advance(Queue& q);

  Queue mQueues[kMaxQueues];
  int mNumQueues = 0;
  int32 mNumSamples = 0;
  IParameterChanges* mOverflow = nullptr; // queues from index kMaxQueues on, applied first
  int32 mOverflowCount = 0;
};

// ---- implementation --------------------------------------------------------------------------

template <class Apply> void ParameterChangeCursor::ApplyUpTo(int32 upTo, Apply&& apply)
{
  if (mOverflow != nullptr) {
    for (int32 i = kMaxQueues; i < mOverflowCount; ++i) {
      IParamValueQueue* q = mOverflow->getParameterData(i);
      if (q == nullptr) {
        continue;
      }
      const ParamID id = q->getParameterId();
      for (int32 p = 0, n = q->getPointCount(); p < n; ++p) {
        int32 offset = 0;
        ParamValue value = 0.0;
        if (q->getPoint(p, offset, value) == kResultOk) {
          apply(id, value);
        }
      }
    }
    mOverflow = nullptr;
  }
  for (;;) {
    Queue* earliest = nullptr;
    for (int i = 0; i < mNumQueues; ++i) {
      const Queue& q = mQueues[i];
      if (q.next < q.count && q.nextOffset <= upTo && (earliest == nullptr || q.nextOffset < earliest->nextOffset)) {
        earliest = &mQueues[i];
      }
    }
    if (earliest == nullptr) {
      return;
    }
    if (earliest->nextValid) {
      apply(earliest->id, earliest->nextValue);
    }
    ++earliest->next;
    _Advance(*earliest);
  }
}

} // namespace vst3
