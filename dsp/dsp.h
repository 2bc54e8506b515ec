// dsp::DSP: the base of the engine's DSP tools (noise gate, recursive filters). A tool processes
// 64-bit multi-channel blocks and returns pointers to its own output buffers.
//
// Phases: SetBufferShape sizes the buffers and allocates only when the channel or frame count
// changes; with a steady shape, Process [audio thread] allocates nothing.
#pragma once

#include <cstddef>
#include <vector>

namespace dsp {

class DSP {
public:
  virtual ~DSP() = default;

  // Processes numFrames frames of numChannels channels (inputs[c], c < numChannels) and returns
  // the tool's output pointers, one per channel, valid until the next call on this tool.
  // Every tool first calls SetBufferShape with the call's counts. [audio thread]
  virtual double** Process(double** inputs, size_t numChannels, size_t numFrames) = 0;

  // Resizes the list of output buffers when numChannels changed, and every buffer (new samples
  // 0) when either count changed; returns at once for an unchanged shape. May allocate.
  virtual void SetBufferShape(size_t numChannels, size_t numFrames);

  // Refreshes the pointer array from the buffers and returns it.
  double** GetOutputPointers();

  size_t NumChannels() const { return mOutputs.size(); }
  size_t NumFrames() const { return mOutputs.empty() ? 0 : mOutputs.front().size(); }

protected:
  std::vector<std::vector<double>> mOutputs;
  std::vector<double*> mOutputPointers;
};

} // namespace dsp
