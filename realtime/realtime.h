// The real-time marker of the whole program, and what it promises.
//
// QOR_AUDIO_THREAD marks every function that runs on the audio thread: the processing entries of
// the models, the DSP tools, the resampler, the engine and the plug-in wrapper, and the helpers
// they call. Such a function never allocates or frees memory, never waits for a lock (a try-lock
// with a fallback is allowed), never throws and never writes to a stream or a file. Where nothing
// below it can throw it is also declared noexcept.
//
// The macro expands to nothing for now: it is there to be grepped for, and to carry a real-time
// sanitizer's attribute once the toolchain has one. Every folder may include this header; it
// depends on nothing.
//
// Data that crosses to or from the audio thread goes through atomics that are lock-free on every
// target; each such member is followed by a static_assert of is_always_lock_free, so a type that
// would fall back to a hidden lock fails the build instead of the audio.
#pragma once

#define QOR_AUDIO_THREAD
