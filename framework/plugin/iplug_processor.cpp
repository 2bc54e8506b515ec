/*
 * Turns the channel configuration text into channel-count pairs and per-channel connection flags,
 * which decide what the default processing copies. The constructor parses once, sizes the flag
 * arrays to the largest counts and marks every channel connected; later calls only flip flags.
 * Processing counts set flags on each block, so connected channels must start at index 0 without
 * gaps. The atomics are relaxed: each value stands alone and orders no other data.
 */
#include "framework/plugin/iplug_processor.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace iplug {

IPlugProcessor::IPlugProcessor(const Config& config)
    : mIOConfigs(ParseChannelIOStr(config.channelIOStr))
{
  // Each direction takes its own maximum: "1-2 2-1" gives 2 and 2 although no entry is 2-2. Text
  // without a valid entry leaves both at 0.
  for (const IOConfig& io : mIOConfigs) {
    mMaxIn = std::max(mMaxIn, io.nIn);
    mMaxOut = std::max(mMaxOut, io.nOut);
  }
  mLatency.store(config.latency, std::memory_order_relaxed);
  // Atomics cannot be moved, so the vector is built at full length and move-assigned; resize would
  // not compile.
  mInConnected = std::vector<std::atomic<bool>>(static_cast<size_t>(mMaxIn));
  mOutConnected = std::vector<std::atomic<bool>>(static_cast<size_t>(mMaxOut));
  // Until a wrapper says otherwise, the widest configuration is connected.
  SetChannelConnections(kInput, 0, mMaxIn, true);
  SetChannelConnections(kOutput, 0, mMaxOut, true);
}

std::vector<IOConfig> IPlugProcessor::ParseChannelIOStr(const std::string& text)
{
  std::vector<IOConfig> configs;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    const size_t dash = word.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 >= word.size())
      continue;
    const std::string in = word.substr(0, dash);
    const std::string out = word.substr(dash + 1);
    auto digits = [](const std::string& s) {
      // The three-digit cap keeps std::stoi in range: "1000-2" is skipped, as is "1-2-3", whose
      // second part is "2-3".
      return s.size() <= 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(in) || !digits(out))
      continue;
    configs.push_back({std::stoi(in), std::stoi(out)});
  }
  return configs;
}

void IPlugProcessor::ProcessBlock(sample** inputs, sample** outputs, int nFrames)
{
  if (nFrames <= 0)
    return;
  const int nIn = NInChansConnected();
  for (int o = 0; o < NOutChansConnected(); ++o) {
    // memmove tolerates a host passing the same buffer as input and output. With one input and two
    // outputs, output 0 is copied and output 1 silenced.
    if (o < nIn)
      std::memmove(outputs[o], inputs[o], sizeof(sample) * static_cast<size_t>(nFrames));
    else
      std::memset(outputs[o], 0, sizeof(sample) * static_cast<size_t>(nFrames));
  }
}

void IPlugProcessor::SetLatency(int latency) { mLatency.store(latency, std::memory_order_relaxed); }

bool IPlugProcessor::LegalIO(int nIn, int nOut) const
{
  return std::any_of(mIOConfigs.begin(), mIOConfigs.end(),
                     [&](const IOConfig& io) { return io.nIn == nIn && io.nOut == nOut; });
}

bool IPlugProcessor::IsChannelConnected(ERoute direction, int chIdx) const
{
  const auto& flags = direction == kInput ? mInConnected : mOutConnected;
  if (chIdx < 0 || static_cast<size_t>(chIdx) >= flags.size())
    return false;
  return flags[static_cast<size_t>(chIdx)].load(std::memory_order_relaxed);
}

int IPlugProcessor::NChannelsConnected(ERoute direction) const
{
  const auto& flags = direction == kInput ? mInConnected : mOutConnected;
  int count = 0;
  for (const auto& flag : flags)
    count += flag.load(std::memory_order_relaxed) ? 1 : 0;
  return count;
}

void IPlugProcessor::SetChannelConnections(ERoute direction, int chIdx, int nChans, bool connected)
{
  auto& flags = direction == kInput ? mInConnected : mOutConnected;
  for (int c = chIdx; c < chIdx + nChans; ++c) {
    if (c >= 0 && static_cast<size_t>(c) < flags.size())
      flags[static_cast<size_t>(c)].store(connected, std::memory_order_relaxed);
  }
}

} // namespace iplug
