// Reads a RIFF/WAVE impulse response (PCM 16, 24 or 32 bit, IEEE float 32 bit, plain or
// extensible, mono or stereo) strictly, and turns it into a Linear model record.
//
// Runs on the loading thread [any thread], never on the audio thread. Every size and offset read
// from the file is checked in 64-bit arithmetic before anything is read or allocated; the result is
// allocated once. Every failure is std::runtime_error
// "Could not load WAV impulse response [<path>]: <reason>".
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "model/loader.h"

namespace qor {

// Returns channels x frames samples in channel-major order (all of channel 0, then channel 1) and
// sets sample_rate and channels; on failure throws and leaves both unchanged.
std::vector<float> load_impulse_response_wav(const std::filesystem::path& path, double& sample_rate, int& channels);

// The same reader over bytes in memory; name stands for the path in the messages.
std::vector<float> parse_impulse_response_wav(const unsigned char* data, std::size_t size, const std::string& name,
                                              double& sample_rate, int& channels);

// Throws std::runtime_error "Could not load WAV impulse response [" + path + "]: " + message.
[[noreturn]] void throw_wav_error(const std::filesystem::path& path, const std::string& message);

// Fills record from the WAV file at path: architecture "Linear", version
// latest_supported_version, config {"receptive_field": frames, "bias": false, "in_channels": 1,
// "out_channels": channels}, no metadata, the file's rate. record is unchanged on failure.
void read_wav_model_record(const std::filesystem::path& path, ModelRecord& record);

// As read_wav_model_record, from bytes in memory.
void parse_wav_model_record(const unsigned char* data, std::size_t size, const std::string& name, ModelRecord& record);

} // namespace qor
