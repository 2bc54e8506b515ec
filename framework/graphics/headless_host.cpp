/*
 * Runs an editor without a window, drawing into an image surface in memory and feeding it input
 * from plain calls. The graphics object comes either from a session that OpenEditor creates and
 * owns, or from the caller through Host; mGraphics points to it in both cases. Frame ticks the
 * editor, fits the surface to it and draws, and Pixel and WritePNG then read what the last Frame
 * left. Without a graphics object, input is ignored.
 */
#include "framework/graphics/headless_host.h"

#include <cairo.h>
#include <cmath>
#include <cstdint>

namespace iplug {
namespace igraphics {

HeadlessHost::HeadlessHost(IPlatformServices& platform)
    : mPlatform(platform)
{
}

HeadlessHost::~HeadlessHost()
{
  CloseEditor();
  if (mSurface)
    cairo_surface_destroy(mSurface);
}

IGraphics* HeadlessHost::OpenEditor(IPlugAPIBase& plugin)
{
  CloseEditor();
  mSession = std::make_unique<EditorSession>(plugin);
  mGraphics = mSession->Open(mPlatform);
  // A session that opened nothing is dropped, so mSession is set only while its editor is open.
  if (!mGraphics)
    mSession.reset();
  return mGraphics;
}

void HeadlessHost::CloseEditor()
{
  if (mSession) {
    mSession->Close();
    mSession.reset();
  }
  // The session owned the object this pointed to, so the pointer would dangle. A graphics object
  // given to Host is only forgotten, not destroyed.
  mGraphics = nullptr;
}

void HeadlessHost::Host(IGraphics& graphics)
{
  CloseEditor();
  // Borrowed: the caller keeps ownership and must keep the object alive until it is replaced or
  // the editor is closed.
  mGraphics = &graphics;
  graphics.AttachPlatform(&mPlatform);
  graphics.SetScreenScale(mPlatform.GetScreenScale());
  graphics.SetAllControlsDirty();
}

int HeadlessHost::SurfaceWidth() const { return mSurface ? cairo_image_surface_get_width(mSurface) : 0; }
int HeadlessHost::SurfaceHeight() const { return mSurface ? cairo_image_surface_get_height(mSurface) : 0; }

void HeadlessHost::_EnsureSurface()
{
  const float scale = mGraphics->GetScreenScale();
  // Rounded up so that a partly covered last pixel has room: 101 at scale 1.5 is 151.5 and gives
  // 152.
  const int w = static_cast<int>(std::ceil(mGraphics->GetWindowWidth() * scale));
  const int h = static_cast<int>(std::ceil(mGraphics->GetWindowHeight() * scale));
  if (mSurface && SurfaceWidth() == w && SurfaceHeight() == h)
    return;
  if (mSurface)
    cairo_surface_destroy(mSurface);
  mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // A new buffer has no old pixels to keep.
  mGraphics->SetAllControlsDirty();
}

IRECT HeadlessHost::Frame()
{
  if (!mGraphics)
    return IRECT();
  // Ticks before the surface is sized, so a size change made in the tick is already met by this
  // frame's buffer.
  mGraphics->OnFrameTick();
  _EnsureSurface();
  cairo_t* cr = cairo_create(mSurface);
  const IRECT drawn = mGraphics->Draw(cr, mGraphics->GetTotalScale());
  cairo_destroy(cr);
  // Completes pending drawing so that Pixel can read the memory directly.
  cairo_surface_flush(mSurface);
  // Only frames that painted something are counted.
  if (!drawn.Empty())
    ++mPaintedFrames;
  return drawn;
}

void HeadlessHost::MouseDown(float x, float y, const IMouseMod& mod)
{
  if (mGraphics)
    mGraphics->OnMouseDown(x, y, mod);
}

void HeadlessHost::MouseUp(float x, float y, const IMouseMod& mod)
{
  if (mGraphics)
    mGraphics->OnMouseUp(x, y, mod);
}

void HeadlessHost::MouseMove(float x, float y, const IMouseMod& mod)
{
  if (mGraphics)
    mGraphics->OnMouseMove(x, y, mod);
}

void HeadlessHost::Click(float x, float y, const IMouseMod& mod)
{
  MouseDown(x, y, mod);
  MouseUp(x, y, mod);
}

void HeadlessHost::Drag(float x0, float y0, float x1, float y1, int steps, const IMouseMod& mod)
{
  MouseDown(x0, y0, mod);
  // Zero or negative steps still make one move. From 0 to 10 in 4 steps, the moves go to 2.5, 5,
  // 7.5 and 10.
  const int n = steps > 0 ? steps : 1;
  for (int i = 1; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    MouseMove(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, mod);
  }
  MouseUp(x1, y1, mod);
}

void HeadlessHost::Wheel(float x, float y, float delta, const IMouseMod& mod)
{
  if (mGraphics)
    mGraphics->OnMouseWheel(x, y, mod, delta);
}

bool HeadlessHost::KeyDown(const IKeyPress& key, float x, float y)
{
  return mGraphics && mGraphics->OnKeyDown(x, y, key);
}

IColor HeadlessHost::Pixel(float x, float y) const
{
  if (!mSurface || !mGraphics)
    return COLOR_TRANSPARENT;
  const float scale = mGraphics->GetTotalScale();
  // Floor rather than a plain cast, which would turn -0.5 into pixel 0 instead of leaving it
  // outside.
  const int px = static_cast<int>(std::floor(x * scale));
  const int py = static_cast<int>(std::floor(y * scale));
  if (px < 0 || py < 0 || px >= SurfaceWidth() || py >= SurfaceHeight())
    return COLOR_TRANSPARENT;
  const unsigned char* data = cairo_image_surface_get_data(mSurface);
  const int stride = cairo_image_surface_get_stride(mSurface);
  // Rows are stride bytes apart, which may be more than 4 times the width. Each pixel is a
  // native-endian 32-bit word with alpha in the top byte.
  const uint32_t pixel = *reinterpret_cast<const uint32_t*>(
      data + static_cast<size_t>(py) * static_cast<size_t>(stride) + 4u * static_cast<size_t>(px));
  const int a = static_cast<int>(pixel >> 24);
  // Cairo stores colours multiplied by alpha, so this divides it out with rounding: 64 at alpha
  // 128 gives (16320 + 64) / 128 = 128. Alpha 0 gives 0 and avoids the division.
  const auto unpremultiply = [a](uint32_t c) { return a == 0 ? 0 : static_cast<int>((c * 255 + a / 2) / a); };
  return IColor(a, unpremultiply((pixel >> 16) & 0xFF), unpremultiply((pixel >> 8) & 0xFF),
                unpremultiply(pixel & 0xFF));
}

bool HeadlessHost::WritePNG(const std::string& path) const
{
  // False before the first Frame, when there is no surface yet.
  return mSurface && cairo_surface_write_to_png(mSurface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

} // namespace igraphics
} // namespace iplug
