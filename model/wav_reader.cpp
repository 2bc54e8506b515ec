#include "model/wav_reader.h"

#include <stdexcept>

namespace qor {

void read_wav_model_record(const std::filesystem::path& path, ModelRecord&)
{
  throw std::runtime_error("WAV impulse responses are not supported yet: " + path.string());
}

} // namespace qor
