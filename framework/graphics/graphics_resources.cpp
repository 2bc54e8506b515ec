/*
 * Loads fonts, images and SVG documents by name and hands images and SVGs out as light handles
 * over shared objects. A loader finds the file, reads it through its library and, when a step
 * fails, writes one error line and returns false or an empty handle. Images and SVGs are looked up
 * in a cache before any decoding, and a handle keeps its data alive even after the cache is gone.
 * Font faces belong to the font list instead, and their FreeType side shares one library and one
 * mutex across the process.
 */
#include "framework/graphics/graphics_resources.h"

#include <cairo-ft.h>
#include <cmath>
#include <cstring>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <iostream>
#include <librsvg/rsvg.h>
#include <mutex>

#include "framework/graphics/api_resources.h"
#include "framework/graphics/image_decoder.h"
#include "framework/graphics/resource_locator.h"

namespace iplug {
namespace igraphics {

// --- Handles and API objects ---------------------------------------------------------------

APIBitmap::APIBitmap(cairo_surface_t* surface, int widthPx, int heightPx, int scale, std::string path)
    : mSurface(surface)
    , mWidthPx(widthPx)
    , mHeightPx(heightPx)
    , mScale(scale)
    , mPath(std::move(path))
{
}

// Gives up the surface reference taken over in the constructor, so whoever makes an APIBitmap must
// not destroy the surface as well.
APIBitmap::~APIBitmap() { cairo_surface_destroy(mSurface); }

APISVG::APISVG(RsvgHandle* handle, double width, double height, std::string path)
    : mHandle(handle)
    , mWidth(width)
    , mHeight(height)
    , mPath(std::move(path))
{
}

// Likewise releases the document reference that the constructor took over.
APISVG::~APISVG() { g_object_unref(mHandle); }

// A frame count of zero or less becomes 1, so a bitmap has at least one frame.
IBitmap::IBitmap(std::shared_ptr<const APIBitmap> api, int nFrames, bool framesAreHorizontal, std::string resourceName)
    : mAPI(std::move(api))
    , mN(nFrames > 0 ? nFrames : 1)
    , mFramesAreHorizontal(framesAreHorizontal)
    , mResourceName(std::move(resourceName))
{
}

float IBitmap::W() const
{
  // Editor units, not pixels: a file 200 pixels wide made for scale 2 is 100 units wide.
  return mAPI ? static_cast<float>(mAPI->WidthPx()) / static_cast<float>(mAPI->GetScale()) : 0.0f;
}

float IBitmap::H() const
{
  return mAPI ? static_cast<float>(mAPI->HeightPx()) / static_cast<float>(mAPI->GetScale()) : 0.0f;
}

int IBitmap::GetScale() const { return mAPI ? mAPI->GetScale() : 1; }

ISVG::ISVG(std::shared_ptr<const APISVG> api, std::string resourceName)
    : mAPI(std::move(api))
    , mResourceName(std::move(resourceName))
{
}

float ISVG::W() const { return mAPI ? static_cast<float>(mAPI->Width()) : 0.0f; }
float ISVG::H() const { return mAPI ? static_cast<float>(mAPI->Height()) : 0.0f; }

// --- Fonts ---------------------------------------------------------------------------------

namespace {

// Cairo identifies user data by the key's address, so the content does not matter but there must
// be just one such object.
const cairo_user_data_key_t kFreeTypeFaceKey{};

std::mutex& FreeTypeMutex()
{
  static std::mutex mutex;
  return mutex;
}

// One FreeType library for the process; editors of several plug-in instances share it, and
// every face is made and released under FreeTypeMutex.
FT_Library FreeType()
{
  // The library is set up once, on first use. A failure is remembered as null, and each later font
  // load then fails too.
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0)
      lib = nullptr;
    return lib;
  }();
  return library;
}

// Cairo calls this when the last reference to a font face goes, which can be long after
// GraphicsResources is destroyed.
void ReleaseFreeTypeFace(void* face)
{
  std::lock_guard<std::mutex> lock(FreeTypeMutex());
  FT_Done_Face(static_cast<FT_Face>(face));
}

// A new Cairo face for the TrueType file at path (one reference for the caller); null when
// FreeType cannot read it.
cairo_font_face_t* CreateFontFace(const std::string& path)
{
  FT_Face face = nullptr;
  {
    // The lock ends with this block because ReleaseFreeTypeFace, called further down on failure,
    // takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(FreeTypeMutex());
    if (!FreeType() || FT_New_Face(FreeType(), path.c_str(), 0, &face) != 0)
      return nullptr;
  }
  cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
  // Cairo may keep the face in its font caches after we let go; the FreeType face goes with the
  // last reference.
  if (cairo_font_face_set_user_data(cairoFace, &kFreeTypeFaceKey, face, &ReleaseFreeTypeFace) != CAIRO_STATUS_SUCCESS) {
    // The callback was not attached, so destroying the Cairo face leaves the FreeType face behind
    // and it has to be released by hand.
    cairo_font_face_destroy(cairoFace);
    ReleaseFreeTypeFace(face);
    return nullptr;
  }
  return cairoFace;
}

void Complain(const char* what, const std::string& name, const char* why)
{
  std::cerr << "IGraphics: cannot load " << what << " '" << name << "': " << why << std::endl;
}

} // namespace

GraphicsResources::GraphicsResources() = default;

GraphicsResources::~GraphicsResources()
{
  // Drops only the list's own reference; a cairo_t that still has the face selected keeps it
  // alive.
  for (auto& font : mFonts)
    cairo_font_face_destroy(font.second);
}

bool GraphicsResources::LoadFont(const std::string& id, const std::string& fileName)
{
  const std::string path = LocateResource(fileName);
  if (path.empty()) {
    Complain("font", fileName, "not found in the resource folders");
    return false;
  }
  // The new face is made before the old one is touched, so a failed reload leaves the font under
  // this id as it was.
  cairo_font_face_t* face = CreateFontFace(path);
  if (!face) {
    Complain("font", fileName, "not a font FreeType can read");
    return false;
  }
  for (auto& font : mFonts) {
    if (font.first == id) {
      // Pointers handed out earlier by GetFontFace for this id are borrowed and may be dangling
      // after this.
      cairo_font_face_destroy(font.second);
      font.second = face;
      return true;
    }
  }
  mFonts.emplace_back(id, face);
  return true;
}

bool GraphicsResources::HasFont(const std::string& id) const
{
  for (const auto& font : mFonts) {
    if (font.first == id)
      return true;
  }
  return false;
}

cairo_font_face_t* GraphicsResources::GetFontFace(const std::string& id) const
{
  for (const auto& font : mFonts) {
    if (font.first == id)
      return font.second;
  }
  // The fallback follows loading order, since new fonts are appended and a replaced one keeps its
  // place.
  return mFonts.empty() ? nullptr : mFonts.front().second;
}

// --- Bitmaps -------------------------------------------------------------------------------

std::shared_ptr<const APIBitmap> GraphicsResources::DecodeBitmapFile(const std::string& path, int scale)
{
  std::string error;
  cairo_surface_t* surface = DecodeImageFile(path, error);
  if (!surface) {
    Complain("bitmap", path, error.c_str());
    return nullptr;
  }
  // Lets Cairo draw the surface in editor units. The width and height read next are still in
  // pixels.
  cairo_surface_set_device_scale(surface, scale, scale);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  return std::make_shared<const APIBitmap>(surface, w, h, scale, path);
}

IBitmap GraphicsResources::LoadBitmap(const std::string& name, int nFrames, bool framesAreHorizontal, int targetScale)
{
  const std::optional<BitmapVariant> variant = LocateBitmapVariant(name, targetScale);
  if (!variant) {
    Complain("bitmap", name, "not found in the resource folders");
    return IBitmap();
  }
  // The path names one scale variant, so the 1x and 2x files of the same image are cached
  // separately.
  auto cached = mBitmaps.find(variant->path);
  std::shared_ptr<const APIBitmap> api;
  if (cached != mBitmaps.end()) {
    api = cached->second;
  } else {
    api = DecodeBitmapFile(variant->path, variant->scale);
    // Failures are not cached, so the next request tries the file again.
    if (!api)
      return IBitmap();
    mBitmaps.emplace(variant->path, api);
  }
  // The frame layout belongs to the handle, so two controls can split the same cached image
  // differently.
  return IBitmap(api, nFrames, framesAreHorizontal, name);
}

// --- SVG documents -------------------------------------------------------------------------

namespace {

// Editor units per pixel at dpi for the unit names the loaders accept; px for anything else.
double UnitsPerPixel(const char* units, double dpi)
{
  if (!units || std::strcmp(units, "px") == 0)
    return 1.0;
  // At 144 dpi, a width of 144 pixels becomes 72 pt, 1 in, 25.4 mm or 2.54 cm.
  if (std::strcmp(units, "pt") == 0)
    return 72.0 / dpi;
  if (std::strcmp(units, "in") == 0)
    return 1.0 / dpi;
  if (std::strcmp(units, "mm") == 0)
    return 25.4 / dpi;
  if (std::strcmp(units, "cm") == 0)
    return 2.54 / dpi;
  return 1.0;
}

} // namespace

ISVG GraphicsResources::LoadSVG(const std::string& name, const char* units, float dpi)
{
  const std::string path = LocateResource(name);
  if (path.empty()) {
    Complain("SVG", name, "not found in the resource folders");
    return ISVG();
  }
  // A zero, negative or non-finite dpi falls back to 72, where one pixel equals one point.
  const double resolution = (dpi > 0.0f && std::isfinite(dpi)) ? dpi : 72.0;
  // Units and dpi are in the key because the stored size depends on both. Null units and "px" give
  // the same key.
  const std::string key = path + "|" + (units ? units : "px") + "|" + std::to_string(resolution);
  if (auto cached = mSVGs.find(key); cached != mSVGs.end())
    return ISVG(cached->second, name);

  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &error);
  if (!handle) {
    Complain("SVG", name, error ? error->message : "not an SVG document");
    if (error)
      g_error_free(error);
    return ISVG();
  }
  // Has to precede the size query, because lengths given in physical units turn into pixels
  // through the dpi.
  rsvg_handle_set_dpi(handle, resolution);
  double w = 0.0;
  double h = 0.0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
    // No width and height: the view box gives the size.
    gboolean hasWidth = FALSE;
    gboolean hasHeight = FALSE;
    gboolean hasViewBox = FALSE;
    RsvgLength width{};
    RsvgLength height{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &width, &hasHeight, &height, &hasViewBox, &viewBox);
    if (hasViewBox) {
      w = viewBox.width;
      h = viewBox.height;
    }
  }
  // Also catches a document with neither size nor view box, where both values are still 0, and
  // NaN, which fails the comparisons.
  if (!(w > 0.0 && h > 0.0 && std::isfinite(w) && std::isfinite(h))) {
    Complain("SVG", name, "the document has no size");
    // No APISVG owns the handle yet, so it is released here.
    g_object_unref(handle);
    return ISVG();
  }
  const double k = UnitsPerPixel(units, resolution);
  // From here the APISVG owns the handle, and its size is in the requested units.
  auto api = std::make_shared<const APISVG>(handle, w * k, h * k, path);
  mSVGs.emplace(key, api);
  return ISVG(api, name);
}

} // namespace igraphics
} // namespace iplug
