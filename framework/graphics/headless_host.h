// HeadlessHost: a host without a window. It draws a graphics object onto a Cairo image surface,
// writes it to PNG and drives it with synthetic events, for tests, benchmarks and the
// screenshots in docs/ [GUI thread].
//
//   FakePlatform platform;                 // any IPlatformServices (the clock drives animations)
//   HeadlessHost host(platform);
//   IGraphics* g = host.OpenEditor(plugin); // or host.Host(graphics) for a bare graphics object
//   host.Frame();                           // tick + draw what is dirty
//   host.Click(120, 160);
//   host.WritePNG("/tmp/editor.png");
//
// The surface is the editor's window size times the screen scale in device pixels, made again
// whenever either changes; it keeps its pixels between frames, as a window's back buffer does.
// Event positions are editor units.
#pragma once

#include <memory>
#include <string>

#include "framework/graphics/editor_session.h"
#include "framework/graphics/igraphics.h"

typedef struct _cairo_surface cairo_surface_t;

namespace iplug {
namespace igraphics {

class HeadlessHost {
public:
  explicit HeadlessHost(IPlatformServices& platform);
  ~HeadlessHost();
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  // Opens plugin's editor through an EditorSession; null when it has none.
  IGraphics* OpenEditor(IPlugAPIBase& plugin);
  void CloseEditor();
  // Hosts a graphics object the caller owns (attaches the platform and its screen scale).
  void Host(IGraphics& graphics);
  IGraphics* Graphics() const { return mGraphics; }

  // One frame: the tick, then a draw of whatever is dirty. Returns the area drawn (editor
  // units; empty when nothing was drawn).
  IRECT Frame();
  // Frames every frameMs for ms of the platform's clock; the clock must be a fake one that
  // advance() moves (FakePlatform::AdvanceMs).
  template <typename Advance> void RunFor(double ms, Advance advance, double frameMs = 1000.0 / 60.0)
  {
    for (double t = 0.0; t < ms; t += frameMs) {
      advance(frameMs);
      Frame();
    }
  }
  // Frames drawn that painted something, since the start.
  int PaintedFrames() const { return mPaintedFrames; }

  // --- Synthetic events (editor units) -------------------------------------------------------
  void MouseDown(float x, float y, const IMouseMod& mod = IMouseMod(true));
  void MouseUp(float x, float y, const IMouseMod& mod = IMouseMod(true));
  void MouseMove(float x, float y, const IMouseMod& mod = IMouseMod());
  void Click(float x, float y, const IMouseMod& mod = IMouseMod(true));
  // Press at (x0, y0), steps moves to (x1, y1), release.
  void Drag(float x0, float y0, float x1, float y1, int steps = 4, const IMouseMod& mod = IMouseMod(true));
  void Wheel(float x, float y, float delta, const IMouseMod& mod = IMouseMod());
  bool KeyDown(const IKeyPress& key, float x = 0.0f, float y = 0.0f);

  // --- Output --------------------------------------------------------------------------------
  cairo_surface_t* Surface() const { return mSurface; }
  int SurfaceWidth() const;
  int SurfaceHeight() const;
  // The colour (not premultiplied) of the device pixel under (x, y) in editor units; transparent
  // outside the surface.
  IColor Pixel(float x, float y) const;
  bool WritePNG(const std::string& path) const;

private:
  void _EnsureSurface();

  IPlatformServices& mPlatform;
  std::unique_ptr<EditorSession> mSession;
  IGraphics* mGraphics = nullptr;
  cairo_surface_t* mSurface = nullptr;
  int mPaintedFrames = 0;
};

} // namespace igraphics
} // namespace iplug
