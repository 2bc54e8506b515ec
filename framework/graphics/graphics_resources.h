// GraphicsResources: the fonts, bitmaps and SVG documents one graphics object has loaded, by
// name [GUI thread].
//
// Files are found through resource_locator.h. Fonts are our own TTF files read by FreeType and
// handed to Cairo (cairo-ft); bitmaps (PNG, JPEG) are decoded by stb_image; SVG documents are
// parsed by librsvg. Decoded images are cached by file, so a control that reloads its bitmap
// after a scale change, or a second control with the same image, costs no second decode. A file
// that is missing or cannot be decoded gives an invalid handle and one line on the standard
// error stream; nothing is thrown.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/ibitmap.h"

typedef struct _cairo_font_face cairo_font_face_t;

namespace iplug {
namespace igraphics {

class GraphicsResources {
public:
  GraphicsResources();
  ~GraphicsResources();
  GraphicsResources(const GraphicsResources&) = delete;
  GraphicsResources& operator=(const GraphicsResources&) = delete;

  // Makes the TrueType file fileName (a resource name or an absolute path) available under id.
  // Loading an id again replaces it. False when the file is missing or not a font.
  bool LoadFont(const std::string& id, const std::string& fileName);
  bool HasFont(const std::string& id) const;
  // The face of id; the first font loaded when id was never loaded; null when none was.
  cairo_font_face_t* GetFontFace(const std::string& id) const;

  // See IGraphics::LoadBitmap. targetScale 1..3 (outside values are limited to it).
  IBitmap LoadBitmap(const std::string& name, int nFrames, bool framesAreHorizontal, int targetScale);
  // See IGraphics::LoadSVG.
  ISVG LoadSVG(const std::string& name, const char* units, float dpi);

  // Decodes an image file outside the resource folders (absolute path); null on failure.
  static std::shared_ptr<const APIBitmap> DecodeBitmapFile(const std::string& path, int scale);

private:
  std::vector<std::pair<std::string, cairo_font_face_t*>> mFonts;
  std::map<std::string, std::shared_ptr<const APIBitmap>> mBitmaps; // by file path
  std::map<std::string, std::shared_ptr<const APISVG>> mSVGs;       // by file path and dpi
};

} // namespace igraphics
} // namespace iplug
