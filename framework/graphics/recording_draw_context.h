// RecordingDrawContext: a drawing context that draws nothing and records every primitive with
// its arguments, for unit tests of controls [GUI thread].
//
//   RecordingDrawContext rec(&graphics.GetResources());
//   graphics.DrawControlInto(rec, knob);
//   auto arcs = rec.Calls("DrawArc");   // each with its colour, centre, radius, angles, blend
//
// Each call is recorded under the primitive's name, with the arguments that are not a colour,
// rectangle, text, pattern or blend in `args`, in the order of the primitive's parameters:
//   FillRoundRect/DrawRoundRect: tl, tr, br, bl [, thickness]   DrawRect/DrawEllipse: thickness
//   FillCircle: cx, cy, r          DrawCircle: cx, cy, r, thickness
//   DrawArc: cx, cy, r, a1, a2, thickness    FillArc: cx, cy, r, a1, a2
//   DrawLine: x1, y1, x2, y2, thickness      DrawGrid: gridSizeH, gridSizeV, thickness
//   PathMoveTo/PathLineTo: x, y    PathCubicBezierTo: c1x, c1y, c2x, c2y, x2, y2
//   PathArc: cx, cy, r, a1, a2, winding (0 CW, 1 CCW)    PathCircle: cx, cy, r
//   PathRoundRect: tl, tr, br, bl  PathStroke: thickness
//   DrawBitmap: srcX, srcY         (resource names of bitmaps and SVGs go to `text`)
// Measuring uses the graphics object's real fonts when resources are given and hold a font (so
// layouts that depend on text widths behave as they will on screen), else 0.6 x size per byte.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "framework/graphics/graphics_resources.h"
#include "framework/graphics/idraw_context.h"

typedef struct _cairo cairo_t;

namespace iplug {
namespace igraphics {

struct DrawCall {
  std::string op;
  IColor color; // the colour of shapes and texts; the first stop of a pattern
  IPattern pattern;
  IRECT rect; // bounds, dest or clip rectangle
  std::vector<float> args;
  std::optional<IBlend> blend;
  std::string text; // drawn text, or the bitmap's / SVG's resource name
  IText textStyle;
  IFillOptions fill;
  IStrokeOptions stroke;
};

std::ostream& operator<<(std::ostream& os, const DrawCall& call);

class RecordingDrawContext : public IDrawContext {
public:
  explicit RecordingDrawContext(const GraphicsResources* resources = nullptr);
  ~RecordingDrawContext() override;
  RecordingDrawContext(const RecordingDrawContext&) = delete;
  RecordingDrawContext& operator=(const RecordingDrawContext&) = delete;

  const std::vector<DrawCall>& Calls() const { return mCalls; }
  // The calls of one primitive, in order.
  std::vector<DrawCall> Calls(const std::string& op) const;
  size_t Count(const std::string& op) const;
  // Every call without the clip pushes and pops the graphics object adds around each control.
  std::vector<DrawCall> Drawing() const;
  void Clear() { mCalls.clear(); }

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
  DrawCall& Add(const char* op, const IColor& color, const IRECT& rect, const IBlend* blend,
                std::vector<float> args = {});

  std::vector<DrawCall> mCalls;
  const GraphicsResources* mResources;
  cairo_t* mMeasure = nullptr; // on a 1 x 1 scratch surface
};

} // namespace igraphics
} // namespace iplug
