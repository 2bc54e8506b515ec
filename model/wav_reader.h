// Reads a RIFF/WAVE impulse response into a Linear model record.
#pragma once

#include <filesystem>

#include "model/loader.h"

namespace qor {

// Fills record from the WAV file at path: architecture "Linear", version
// latest_supported_version, no metadata. Throws on an unreadable or malformed file.
void read_wav_model_record(const std::filesystem::path& path, ModelRecord& record);

} // namespace qor
