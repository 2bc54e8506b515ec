// IDrawContext: the drawing primitives a control's Draw uses, behind which sit Cairo
// (CairoDrawContext, the real one) and a recorder (RecordingDrawContext, for unit tests of
// controls) [GUI thread, inside a draw pass].
//
// Controls never call a context directly: they call the same-named methods of IGraphics, which
// forward to the context of the pass under way (and do nothing outside a pass).
//
// Conventions shared by every implementation:
//   - coordinates and sizes are editor units; the context maps them to pixels;
//   - angles are degrees with 0 pointing up and positive values turning clockwise;
//   - a blend may be null (opaque, "over"); its weight multiplies the alpha of what is drawn;
//   - a corner radius is limited to half the shorter side of its rectangle;
//   - a call with a non-finite coordinate, size or angle, or with nothing to draw (a negative
//     size, an empty text), draws nothing;
//   - thickness is a line width centred on the outline.
#pragma once

#include "framework/graphics/ibitmap.h"
#include "framework/graphics/icolor.h"
#include "framework/graphics/irect.h"
#include "framework/graphics/itext.h"

namespace iplug {
namespace igraphics {

enum class EFillRule { Winding, EvenOdd };
enum class ELineCap { Butt, Round, Square };
enum class ELineJoin { Miter, Round, Bevel };
enum class EWinding { CW, CCW };

struct IFillOptions {
  EFillRule mFillRule = EFillRule::Winding;
  bool mPreserve = false; // keep the path for a following stroke
};

struct IStrokeOptions {
  ELineCap mCapOption = ELineCap::Butt;
  ELineJoin mJoinOption = ELineJoin::Miter;
  float mMiterLimit = 10.0f;
  bool mPreserve = false;
};

class IDrawContext {
public:
  virtual ~IDrawContext() = default;

  // --- Clipping (nested; every push is matched by a pop) ------------------------------------
  virtual void PushClip(const IRECT& rect) = 0;
  virtual void PushClipRegion(const IRECTList& region) = 0;
  virtual void PopClip() = 0;
  // Replaces everything inside the current clip with color (no blending).
  virtual void Clear(const IColor& color) = 0;

  // --- Shapes --------------------------------------------------------------------------------
  virtual void FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend) = 0;
  virtual void DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend, float thickness) = 0;
  // Radii of the top-left, top-right, bottom-right and bottom-left corners.
  virtual void FillRoundRect(const IColor& color, const IRECT& bounds, float tl, float tr, float br, float bl,
                             const IBlend* blend) = 0;
  virtual void DrawRoundRect(const IColor& color, const IRECT& bounds, float tl, float tr, float br, float bl,
                             const IBlend* blend, float thickness) = 0;
  virtual void FillEllipse(const IColor& color, const IRECT& bounds, const IBlend* blend) = 0;
  virtual void DrawEllipse(const IColor& color, const IRECT& bounds, const IBlend* blend, float thickness) = 0;
  virtual void FillCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend) = 0;
  virtual void DrawCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend, float thickness) = 0;
  // The arc from a1 to a2 (clockwise; a2 < a1 goes the long way round).
  virtual void DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend,
                       float thickness) = 0;
  // The pie slice from a1 to a2.
  virtual void FillArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend) = 0;
  virtual void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend,
                        float thickness) = 0;
  // Vertical lines every gridSizeH from the left edge and horizontal lines every gridSizeV from
  // the top edge, inside bounds (the edges themselves are not drawn).
  virtual void DrawGrid(const IColor& color, const IRECT& bounds, float gridSizeH, float gridSizeV, const IBlend* blend,
                        float thickness) = 0;

  // --- Paths: build, then fill or stroke (which clears the path unless told to keep it) -------
  virtual void PathClear() = 0;
  virtual void PathMoveTo(float x, float y) = 0;
  virtual void PathLineTo(float x, float y) = 0;
  virtual void PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2) = 0;
  virtual void PathArc(float cx, float cy, float r, float a1, float a2, EWinding winding) = 0;
  virtual void PathCircle(float cx, float cy, float r) = 0;
  virtual void PathEllipse(const IRECT& bounds) = 0;
  virtual void PathRect(const IRECT& bounds) = 0;
  virtual void PathRoundRect(const IRECT& bounds, float tl, float tr, float br, float bl) = 0;
  virtual void PathClose() = 0;
  virtual void PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend) = 0;
  virtual void PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options,
                          const IBlend* blend) = 0;

  // --- Images --------------------------------------------------------------------------------
  // The part of bitmap that starts at (srcX, srcY) (editor units), unscaled, into dest.
  virtual void DrawBitmap(const IBitmap& bitmap, const IRECT& dest, float srcX, float srcY, const IBlend* blend) = 0;
  // The whole bitmap stretched to bounds.
  virtual void DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend) = 0;
  // The document scaled to fit bounds, keeping its proportions, centred.
  virtual void DrawSVG(const ISVG& svg, const IRECT& bounds, const IBlend* blend) = 0;

  // --- Text ----------------------------------------------------------------------------------
  // str (UTF-8; ill-formed bytes show as U+FFFD) aligned in bounds as text says.
  virtual void DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend) = 0;
  // The advance width of str; bounds becomes the box the text would occupy when drawn into it.
  virtual float MeasureText(const IText& text, const char* str, IRECT& bounds) = 0;
};

} // namespace igraphics
} // namespace iplug
