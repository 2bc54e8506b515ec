// APIBitmap and APISVG: the Cairo and librsvg objects behind IBitmap and ISVG [GUI thread].
// Only the drawing contexts and the resource cache see them; controls use the handles.
#pragma once

#include <cairo.h>
#include <string>

typedef struct _RsvgHandle RsvgHandle;

namespace iplug {
namespace igraphics {

// A decoded image: a premultiplied ARGB32 image surface whose device scale is the scale the
// file was drawn for, so that as a source it measures widthPx / scale editor units.
class APIBitmap {
public:
  // Takes the reference to surface.
  APIBitmap(cairo_surface_t* surface, int widthPx, int heightPx, int scale, std::string path);
  ~APIBitmap();
  APIBitmap(const APIBitmap&) = delete;
  APIBitmap& operator=(const APIBitmap&) = delete;

  cairo_surface_t* GetSurface() const { return mSurface; }
  int WidthPx() const { return mWidthPx; }
  int HeightPx() const { return mHeightPx; }
  int GetScale() const { return mScale; }
  const std::string& GetPath() const { return mPath; }

private:
  cairo_surface_t* mSurface;
  int mWidthPx;
  int mHeightPx;
  int mScale;
  std::string mPath;
};

// A parsed SVG document and its intrinsic size in editor units.
class APISVG {
public:
  // Takes the reference to handle.
  APISVG(RsvgHandle* handle, double width, double height, std::string path);
  ~APISVG();
  APISVG(const APISVG&) = delete;
  APISVG& operator=(const APISVG&) = delete;

  RsvgHandle* GetHandle() const { return mHandle; }
  double Width() const { return mWidth; }
  double Height() const { return mHeight; }
  const std::string& GetPath() const { return mPath; }

private:
  RsvgHandle* mHandle;
  double mWidth;
  double mHeight;
  std::string mPath;
};

} // namespace igraphics
} // namespace iplug
