/*
 * Writes small image, text and SVG files for tests and implements a plug-in that records what it
 * is told. The file writers throw std::runtime_error on failure, so a test stops at the missing
 * resource instead of failing later. TestPlugin appends its notifications to vectors in order of
 * arrival. The stb macro puts that library's function bodies into this unit, so no other unit
 * linked with it may define it too.
 */
#include "tests/framework/graphics/support/graphics_fixtures.h"

#include <cairo.h>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

using iplug::igraphics::IColor;

namespace kestrane::testing {

void WritePNG(const std::string& path, int w, int h, const PixelFunc& pixel)
{
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
    for (int x = 0; x < w; ++x) {
      const IColor c = pixel(x, y);
      // Cairo's ARGB32 holds colours premultiplied by alpha; adding 127 rounds to nearest. With A
      // = 128, a channel of 200 becomes (25600 + 127) / 255 = 100.
      const auto pre = [&](int v) { return static_cast<uint32_t>((v * c.A + 127) / 255); };
      row[x] = (static_cast<uint32_t>(c.A) << 24) | (pre(c.R) << 16) | (pre(c.G) << 8) | pre(c.B);
    }
  }
  // Cairo must be told that the pixels were changed directly, just as the flush has to come before
  // the first access.
  cairo_surface_mark_dirty(surface);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  // Destroyed before the status check so that the throw does not leak the surface.
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot write " + path);
}

void WritePNG(const std::string& path, int w, int h, const IColor& color)
{
  WritePNG(path, w, h, [&](int, int) { return color; });
}

void WriteJPEG(const std::string& path, int w, int h, const PixelFunc& pixel)
{
  // Three bytes per pixel without row padding, as stb expects; alpha is dropped. At w = 4, pixel
  // (1, 2) starts at (2 * 4 + 1) * 3 = 27.
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const IColor c = pixel(x, y);
      unsigned char* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
      p[0] = static_cast<unsigned char>(c.R);
      p[1] = static_cast<unsigned char>(c.G);
      p[2] = static_cast<unsigned char>(c.B);
    }
  }
  if (!stbi_write_jpg(path.c_str(), w, h, 3, rgb.data(), 95))
    throw std::runtime_error("cannot write " + path);
}

void WriteTextFile(const std::string& path, const std::string& text)
{
  // Binary mode keeps line endings as given on every platform. A failed open also shows in the
  // stream check after the write.
  std::ofstream file(path, std::ios::binary);
  file << text;
  if (!file)
    throw std::runtime_error("cannot write " + path);
}

std::string MakeSVG(int w, int h, const std::string& fillColor, const std::string& circleColor)
{
  const std::string sw = std::to_string(w);
  const std::string sh = std::to_string(h);
  // Integer division: 30 x 20 gives radius 5 around (15, 10), and a shorter side below 4 gives
  // radius 0, which draws no circle.
  const std::string r = std::to_string((w < h ? w : h) / 4);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + sw + "px\" height=\"" + sh + "px\" viewBox=\"0 0 " +
         sw + " " + sh + "\"><rect x=\"0\" y=\"0\" width=\"" + sw + "\" height=\"" + sh + "\" fill=\"" + fillColor +
         "\"/><circle cx=\"" + std::to_string(w / 2) + "\" cy=\"" + std::to_string(h / 2) + "\" r=\"" + r +
         "\" fill=\"" + circleColor + "\"/></svg>";
}

std::string RobotoPath() { return "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"; }

namespace {

iplug::Config TestConfig()
{
  iplug::Config config;
  // Has to cover every index the TestPlugin constructor initialises, 0 to 3.
  config.nParams = 4;
  config.channelIOStr = "1-2";
  config.pluginName = "GraphicsTest";
  config.plugWidth = 600;
  config.plugHeight = 400;
  config.vendorVersion = 0x00010101;
  config.plugHasUI = true;
  return config;
}

} // namespace

TestPlugin::TestPlugin()
    : iplug::IPlugAPP(iplug::InstanceInfo{}, TestConfig())
{
  GetParam(0)->InitDouble("Gain", 0.0, -10.0, 10.0, 0.1, "dB");
  GetParam(1)->InitBool("Switch", false);
  GetParam(2)->InitEnum("Mode", 1, {"Raw", "Normalized", "Calibrated"});
  GetParam(3)->InitDouble("Level", 12.0, -60.0, 60.0, 0.1, "dBu");
}

void TestPlugin::OnParamChangeUI(int paramIdx, iplug::EParamSource source) { uiChanges.push_back({paramIdx, source}); }

bool TestPlugin::OnMessage(int msgTag, int ctrlTag, int dataSize, const void* pData)
{
  // Copies the payload by length, so zero bytes survive and the record does not depend on the
  // sender's buffer. Null data or a size of zero or less is stored as an empty string.
  messages.push_back({msgTag, ctrlTag,
                      pData && dataSize > 0
                          ? std::string(static_cast<const char*>(pData), static_cast<size_t>(dataSize))
                          : std::string()});
  return true;
}

// Begin and end share one list, so a test can check their order: a gesture on parameter 2 adds
// "begin 2", then "end 2".
void TestPlugin::BeginInformHostOfParamChange(int paramIdx) { gestures.push_back("begin " + std::to_string(paramIdx)); }

void TestPlugin::EndInformHostOfParamChange(int paramIdx) { gestures.push_back("end " + std::to_string(paramIdx)); }

} // namespace kestrane::testing
