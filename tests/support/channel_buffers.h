// Channel-pointer arrays for the `double**` arguments of Process, built from one vector per channel.
#pragma once

#include <cstddef>
#include <vector>

namespace kestrane::testing {

// One pointer per channel, each `offset` frames into its channel. Build it before a block that
// must not allocate; the pointers stay valid while the channels are not resized.
inline std::vector<double*> channel_pointers(std::vector<std::vector<double>>& channels, std::size_t offset = 0)
{
  std::vector<double*> pointers;
  pointers.reserve(channels.size());
  for (auto& channel : channels)
    pointers.push_back(channel.data() + offset);
  return pointers;
}

} // namespace kestrane::testing
