// CairoDrawContext: the drawing primitives on a Cairo context [GUI thread, one draw pass].
//
// The context is made for one pass onto a cairo_t the host owns, with the scale from editor
// units to the cairo_t's user units (draw scale x screen scale on a back buffer of device
// pixels). It saves the cairo_t's state on construction and restores it on destruction, so the
// host's transform and clip survive the pass. Every primitive checks its numbers first (a NaN
// or an infinite value reaching Cairo can leave the cairo_t in an error state that drops the
// rest of the frame) and passes text through SanitizeUTF8.
#pragma once

#include <cairo.h>

#include "framework/graphics/graphics_resources.h"
#include "framework/graphics/idraw_context.h"

namespace iplug {
namespace igraphics {

class CairoDrawContext : public IDrawContext {
public:
  // scale > 0 and finite. resources supplies the fonts and outlives the context.
  CairoDrawContext(cairo_t* cr, float scale, const GraphicsResources& resources);
  ~CairoDrawContext() override;
  CairoDrawContext(const CairoDrawContext&) = delete;
  CairoDrawContext& operator=(const CairoDrawContext&) = delete;

  cairo_t* GetCairo() const { return mCr; }
  float GetScale() const { return mScale; }

  void PushClip(const IRECT& rect) override;
  void PushClipRegion(const IRECTList& region) override;
  void PopClip() override;
  void Clear(const IColor& color) override;

  void FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend) override;
  void DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend, float thickness) override;
  void FillRoundRect(const IColor& color, const IRECT& bounds, float tl, float tr, float br, float bl,
                     const IBlend* blend) override;
  void DrawRoundRect(const IColor& color, const IRECT& bounds, float tl, float tr, float br, float bl,
                     const IBlend* blend, float thickness) override;
  void FillEllipse(const IColor& color, const IRECT& bounds, const IBlend* blend) override;
  void DrawEllipse(const IColor& color, const IRECT& bounds, const IBlend* blend, float thickness) override;
  void FillCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend) override;
  void DrawCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend, float thickness) override;
  void DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend,
               float thickness) override;
  void FillArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend) override;
  void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend,
                float thickness) override;
  void DrawGrid(const IColor& color, const IRECT& bounds, float gridSizeH, float gridSizeV, const IBlend* blend,
                float thickness) override;

  void PathClear() override;
  void PathMoveTo(float x, float y) override;
  void PathLineTo(float x, float y) override;
  void PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2) override;
  void PathArc(float cx, float cy, float r, float a1, float a2, EWinding winding) override;
  void PathCircle(float cx, float cy, float r) override;
  void PathEllipse(const IRECT& bounds) override;
  void PathRect(const IRECT& bounds) override;
  void PathRoundRect(const IRECT& bounds, float tl, float tr, float br, float bl) override;
  void PathClose() override;
  void PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend) override;
  void PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options,
                  const IBlend* blend) override;

  void DrawBitmap(const IBitmap& bitmap, const IRECT& dest, float srcX, float srcY, const IBlend* blend) override;
  void DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend) override;
  void DrawSVG(const ISVG& svg, const IRECT& bounds, const IBlend* blend) override;

  void DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend) override;
  float MeasureText(const IText& text, const char* str, IRECT& bounds) override;

private:
  void SetSourceColor(const IColor& color, const IBlend* blend);
  // False (and nothing set) for a pattern with a non-finite coordinate.
  bool SetSourcePattern(const IPattern& pattern, const IBlend* blend);
  void SetOperator(const IBlend* blend);
  void AddRoundRect(const IRECT& bounds, float tl, float tr, float br, float bl);
  void AddEllipse(const IRECT& bounds);
  void Stroke(float thickness);

  cairo_t* mCr;
  float mScale;
  const GraphicsResources& mResources;
  int mClipDepth = 0;
  // A path that met a non-finite point is dropped at the next fill or stroke.
  bool mPathInvalid = false;
};

} // namespace igraphics
} // namespace iplug
