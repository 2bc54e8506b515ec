/*
 * Reads a whole image file into memory, has stb_image check the header and decode it, and converts
 * the pixels to Cairo's layout. Each failing step returns null with a reason in error, after
 * freeing what it held. stb_image is compiled into this unit with file access left out, so it
 * works on the memory buffer alone.
 */
#include "framework/graphics/image_decoder.h"

#include <fstream>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

namespace iplug {
namespace igraphics {

cairo_surface_t* DecodeImageFile(const std::string& path, std::string& error)
{
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) {
    error = "cannot open the file";
    return nullptr;
  }
  // The stream was opened at its end, so the position is the file's size; a failed tellg gives -1
  // and is refused by the same test.
  const std::streamoff size = file.tellg();
  if (size <= 0 || size > kMaxImageFileBytes) {
    error = "the file is empty or too large";
    return nullptr;
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) {
    error = "cannot read the file";
    return nullptr;
  }
  int w = 0;
  int h = 0;
  int channels = 0;
  const int length = static_cast<int>(bytes.size());
  if (!stbi_info_from_memory(bytes.data(), length, &w, &h, &channels)) {
    error = stbi_failure_reason();
    return nullptr;
  }
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) {
    error = "the image is larger than " + std::to_string(kMaxImageSide) + " pixels on a side";
    return nullptr;
  }
  // The final 4 asks for RGBA whatever the file holds, which lets the loop below step four bytes
  // per pixel.
  unsigned char* rgba = stbi_load_from_memory(bytes.data(), length, &w, &h, &channels, 4);
  if (!rgba) {
    error = stbi_failure_reason();
    return nullptr;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    stbi_image_free(rgba);
    cairo_surface_destroy(surface);
    error = "out of memory";
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* dst = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    const unsigned char* src = rgba + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
    uint32_t* row = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * static_cast<size_t>(stride));
    for (int x = 0; x < w; ++x) {
      const uint32_t r = src[4 * x], g = src[4 * x + 1], b = src[4 * x + 2], a = src[4 * x + 3];
      // Cairo wants premultiplied alpha; +127 rounds the division by 255 to nearest.
      const uint32_t pr = (r * a + 127) / 255, pg = (g * a + 127) / 255, pb = (b * a + 127) / 255;
      // ARGB32 is one native-endian 32-bit word, so shifts suit either byte order. For r = 200 and
      // a = 128, pr is 25727 / 255 = 100.
      row[x] = (a << 24) | (pr << 16) | (pg << 8) | pb;
    }
  }
  cairo_surface_mark_dirty(surface);
  stbi_image_free(rgba);
  return surface;
}

} // namespace igraphics
} // namespace iplug
