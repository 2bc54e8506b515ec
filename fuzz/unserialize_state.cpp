// Feeds arbitrary bytes to Corvalis::UnserializeState. Properties checked beyond the sanitizers:
// the reader never reports a position outside the chunk, and a state is applied whole or not at
// all (a failed or ignored restore leaves every parameter and both paths as they were). Files
// named in the chunk are never opened: the harness answers every load with a small stand-in.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "plugin/corvalis.h"

namespace {

class FuzzCorvalis : public Corvalis {
public:
  FuzzCorvalis()
      : Corvalis(iplug::InstanceInfo{})
  {
  }

protected:
  // Two outputs, so a cabinet needs no second instance built from the record.
  std::unique_ptr<qor::DSP> _ReadModelFile(const std::string&, qor::ModelRecord&) override
  {
    return std::make_unique<qor::DSP>(1, 2, 48000.0);
  }
};

std::vector<double> Values(Corvalis& plugin)
{
  std::vector<double> values;
  for (int i = 0; i < kNumParams; ++i)
    values.push_back(plugin.GetParam(i)->Value());
  return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static std::unique_ptr<FuzzCorvalis> plugin = iplug::MakePlug<FuzzCorvalis>();
  if (size > (1u << 20))
    return 0;
  iplug::IByteChunk chunk;
  chunk.PutBytes(data, static_cast<int>(size));

  const std::vector<double> before = Values(*plugin);
  const std::string modelBefore = plugin->GetModelFilePath();
  const std::string irBefore = plugin->GetIRFilePath();
  // A few leading bytes below 4 stand for a wrapper prefix, so offsets are exercised too.
  const int startPos = size > 0 && data[0] < 4 ? data[0] : 0;
  const int end = plugin->UnserializeState(chunk, startPos);

  // startPos itself comes back for a chunk too short to hold a header.
  if (end > chunk.Size() && end != startPos)
    std::abort();
  // Header (4 + 14 bytes) and version string (at least 4 + 5) precede any applied state.
  const bool applied = end >= startPos + 18 + 9 + 8 + 13 * 8;
  if (!applied) {
    if (end != -1 && end != startPos && end != startPos + 18)
      std::abort();
    if (Values(*plugin) != before || plugin->GetModelFilePath() != modelBefore || plugin->GetIRFilePath() != irBefore)
      std::abort();
  }
  for (int i = 0; i < kNumParams; ++i) {
    const iplug::IParam* param = plugin->GetParam(i);
    const double v = param->Value();
    if (std::isnan(v) || v < param->GetMin() || v > param->GetMax())
      std::abort();
  }
  return 0;
}
