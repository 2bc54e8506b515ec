// Feeds arbitrary bytes to the model-file path: validation, parsing, construction, then a short
// run. Exceptions are the expected outcome for bad files; crashes and sanitizer reports are not.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "model/loader.h"

namespace {

const std::filesystem::path& scratch_file()
{
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kestrane_fuzz_model_" + std::to_string(::getpid()) + ".qor");
  return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  {
    std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::unique_ptr<qor::DSP> model;
  try {
    model = qor::load_model(scratch_file());
  } catch (const std::exception&) {
    return 0;
  }
  // A model that loads must also reset and run without fault.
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
