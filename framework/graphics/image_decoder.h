// DecodeImageFile: a PNG or JPEG file decoded by stb_image into a Cairo image surface [any
// thread; allocates].
//
// The surface is premultiplied ARGB32, the format Cairo draws fastest. The file is read whole
// (at most kMaxImageFileBytes) and its dimensions are checked before any pixel is decoded, so a
// damaged or hostile file costs a bounded amount of memory.
#pragma once

#include <cairo.h>
#include <cstdint>
#include <string>

namespace iplug {
namespace igraphics {

inline constexpr int64_t kMaxImageFileBytes = 64ll << 20;
inline constexpr int kMaxImageSide = 16384;

// A new surface (one reference for the caller), or null with the reason in error.
cairo_surface_t* DecodeImageFile(const std::string& path, std::string& error);

} // namespace igraphics
} // namespace iplug
