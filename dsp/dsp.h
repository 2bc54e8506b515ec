// dsp::DSP: the base of the engine's DSP tools (noise gate, recursive filters). A tool processes
// 64-bit multi-channel blocks and returns pointers to its own output buffers.
//
// Phases: SetMaximumShape [main thread] sizes every buffer of the tool, and of its own state, for
// calls of up to maxChannels x maxFrames; it allocates. Process [audio thread] then only sets the
// shape of the call (SetBufferShape) and writes into that storage: a change of channel or frame
// count within the prepared shape allocates nothing. A call beyond it grows the storage first, a
// fallback for a tool that was never prepared (the engine always prepares its tools).
#pragma once

#include <cstddef>
#include <vector>

#include "realtime/realtime.h"

namespace dsp {

class DSP {
public:
  virtual ~DSP() = default;

  // Processes numFrames frames of numChannels channels (inputs[c], c < numChannels) and returns
  // the tool's output pointers, one per channel, valid until the next call on this tool.
  // Every tool first calls SetBufferShape with the call's counts. [audio thread]
  QOR_AUDIO_THREAD virtual double** Process(double** inputs, size_t numChannels, size_t numFrames) = 0;

  // Prepares the buffers (and the tool's per-channel state) for calls of up to maxChannels x
  // maxFrames; never shrinks them. [main thread] May allocate.
  void SetMaximumShape(size_t maxChannels, size_t maxFrames);

  // Sets the shape of the current call. Within the prepared shape it allocates nothing; a tool
  // reacts to a changed count in _OnShapeChange. [audio thread]
  QOR_AUDIO_THREAD void SetBufferShape(size_t numChannels, size_t numFrames);

  // Refreshes the pointer array from the buffers and returns it. [audio thread]
  QOR_AUDIO_THREAD double** GetOutputPointers() noexcept;

  size_t NumChannels() const { return mNumChannels; }
  size_t NumFrames() const { return mNumFrames; }
  size_t MaxChannels() const { return mOutputs.size(); }
  size_t MaxFrames() const { return mMaxFrames; }

protected:
  // Grows the tool's own per-channel storage to the prepared shape. [main thread]
  virtual void _Reserve(size_t maxChannels, size_t maxFrames)
  {
    (void)maxChannels;
    (void)maxFrames;
  }
  // After the shape of a call changed from (oldChannels, oldFrames). [audio thread] Never
  // allocates.
  virtual void _OnShapeChange(size_t oldChannels, size_t oldFrames)
  {
    (void)oldChannels;
    (void)oldFrames;
  }

  // MaxChannels() buffers of MaxFrames() samples; the first NumChannels() x NumFrames() are the
  // current call's.
  std::vector<std::vector<double>> mOutputs;
  std::vector<double*> mOutputPointers;

private:
  size_t mNumChannels = 0;
  size_t mNumFrames = 0;
  size_t mMaxFrames = 0;
};

} // namespace dsp
