// Feeds arbitrary bytes to the WAV impulse-response reader and, when they are accepted, builds the
// Linear model and runs one block through it. Only the reader's and the model's documented
// exceptions may come out; anything else (a crash, a sanitizer report, another exception) is a bug.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "model/loader.h"
#include "model/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  qor::ModelRecord record;
  try {
    qor::parse_wav_model_record(data, size, "fuzz.wav", record);
  } catch (const std::runtime_error&) {
    return 0;
  }
  auto model = qor::create_model(record);
  // At the file's own rate, so that an odd rate cannot turn a small file into a huge resampled
  // response; the resampler has its own tests.
  model->Reset(model->ExpectedSampleRate(), 64);
  std::vector<double> in(64, 0.25), out0(64), out1(64);
  in[0] = 1.0;
  double* ip[] = {in.data()};
  double* op[] = {out0.data(), out1.data()};
  model->Process(ip, op, 64);
  return 0;
}
