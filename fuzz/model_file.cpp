// Feeds arbitrary bytes to the model-file path: validation, parsing, construction, then a short
// run. Exceptions are the expected outcome for bad files; crashes and sanitizer reports are not.
//
// The bytes go through the loader's path for bytes in memory, which the file path uses after
// reading the file, so no file is written. The memory budget is lowered so that inputs reach its
// limits without each one allocating the full budget first.
#include <cstdint>
#include <string>
#include <vector>

#include "model/loader.h"
#include "model/memory_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const qor::ScopedMemoryBudget budget(std::int64_t{64} << 20);
  std::unique_ptr<qor::DSP> model;
  try {
    model = qor::load_model_bytes(reinterpret_cast<const char*>(data), size, "fuzz.qor");
  } catch (const std::exception&) {
    return 0;
  }
  // A model that loads must also reset and run without fault. A long warm-up only runs the model's
  // own Process many times over; it would take most of the run and teach the fuzzer nothing new.
  if (model->WarmUpWork() > 10'000'000)
    model->SetWarmUpOnReset(false);
  try {
    model->Reset(48000.0, 64);
    std::vector<std::vector<double>> in(model->InChannels(), std::vector<double>(64, 0.25));
    std::vector<std::vector<double>> out(model->OutChannels(), std::vector<double>(64));
    std::vector<double*> in_ptrs, out_ptrs;
    for (auto& c : in)
      in_ptrs.push_back(c.data());
    for (auto& c : out)
      out_ptrs.push_back(c.data());
    model->Process(in_ptrs.data(), out_ptrs.data(), 64);
    model->Process(in_ptrs.data(), out_ptrs.data(), 17);
  } catch (const std::exception&) {
  }
  return 0;
}
