/*
 * Draws shapes, paths, images and text on a caller's Cairo context, in editor units that the
 * constructor scales to pixels. A shape call checks its numbers, starts a new path, sets colour
 * and operator, then fills or strokes. The Path calls instead build one path over several calls,
 * in Cairo's own current path, until PathFill or PathStroke uses it. Cairo's save and restore do
 * not cover that path, so a shape, clip, image or text call in between discards it. Clips are
 * nested saved states, undone in reverse order.
 */
#include "framework/graphics/cairo_draw_context.h"

#include <algorithm>
#include <cmath>
#include <librsvg/rsvg.h>
#include <numbers>

#include "framework/graphics/api_resources.h"
#include "framework/graphics/cairo_text.h"
#include "framework/graphics/utf8.h"

namespace iplug {
namespace igraphics {

namespace {

template <typename... T> bool Finite(T... values) { return (std::isfinite(static_cast<double>(values)) && ...); }

bool Finite(const IRECT& r) { return r.AllFinite(); }

// Zero and negative sizes count as nothing to draw. The size test also protects AddEllipse and
// DrawFittedBitmap, where a zero size would give Cairo a scale of 0.
bool Drawable(const IRECT& r) { return r.AllFinite() && r.W() > 0.0f && r.H() > 0.0f; }

// Degrees from 12 o'clock, clockwise, to Cairo's radians from 3 o'clock (also clockwise, y down).
double ToCairoAngle(float degrees) { return (static_cast<double>(degrees) - 90.0) * std::numbers::pi / 180.0; }

// The limit is half the shorter side, so neighbouring corners cannot overlap: in a 100 by 20
// rectangle a radius of 30 becomes 10. The bounds must not have a negative size, because
// std::clamp needs its low limit at or below its high one; callers test Drawable first.
float ClampRadius(float r, const IRECT& bounds)
{
  const float limit = 0.5f * std::min(bounds.W(), bounds.H());
  return std::clamp(r, 0.0f, limit);
}

cairo_operator_t ToCairoOperator(EBlend method)
{
  switch (method) {
  case EBlend::Default:
  case EBlend::SrcOver:
    return CAIRO_OPERATOR_OVER;
  case EBlend::Clobber:
    return CAIRO_OPERATOR_SOURCE;
  // Cairo treats IN, OUT, DEST_IN and DEST_ATOP as unbounded: they also change pixels outside the
  // shape, as far as the clip reaches. A caller that wants only the shape affected has to push a
  // clip.
  case EBlend::SrcIn:
    return CAIRO_OPERATOR_IN;
  case EBlend::SrcOut:
    return CAIRO_OPERATOR_OUT;
  case EBlend::SrcAtop:
    return CAIRO_OPERATOR_ATOP;
  case EBlend::DstOver:
    return CAIRO_OPERATOR_DEST_OVER;
  case EBlend::DstIn:
    return CAIRO_OPERATOR_DEST_IN;
  case EBlend::DstOut:
    return CAIRO_OPERATOR_DEST_OUT;
  case EBlend::DstAtop:
    return CAIRO_OPERATOR_DEST_ATOP;
  case EBlend::Add:
    return CAIRO_OPERATOR_ADD;
  case EBlend::XOR:
    return CAIRO_OPERATOR_XOR;
  }
  // Reached only by a value that is not one of the enumerators above.
  return CAIRO_OPERATOR_OVER;
}

// Out-of-range values are pinned: 300 gives 1.0 and -5 gives 0.0.
double Channel(int v) { return std::clamp(v, 0, 255) / 255.0; }

} // namespace

CairoDrawContext::CairoDrawContext(cairo_t* cr, float scale, const GraphicsResources& resources)
    : mCr(cr)
    , mScale(scale)
    , mResources(resources)
{
  cairo_save(mCr);
  cairo_scale(mCr, scale, scale);
  cairo_new_path(mCr);
  SetTextFontOptions(mCr);
}

CairoDrawContext::~CairoDrawContext()
{
  // Clips still pushed lie above the constructor's save. Without this loop the restore below would
  // undo only the last clip and leave the scale in place.
  while (mClipDepth > 0)
    PopClip();
  cairo_restore(mCr);
}

// --- State ---------------------------------------------------------------------------------

void CairoDrawContext::SetOperator(const IBlend* blend)
{
  cairo_set_operator(mCr, ToCairoOperator(blend ? blend->mMethod : EBlend::Default));
}

void CairoDrawContext::SetSourceColor(const IColor& color, const IBlend* blend)
{
  // The blend weight multiplies the colour's alpha: A of 128 at a weight of 0.5 gives about 0.25.
  cairo_set_source_rgba(mCr, Channel(color.R), Channel(color.G), Channel(color.B),
                        Channel(color.A) * BlendWeight(blend));
  SetOperator(blend);
}

// Returns false only for a gradient with a non-finite coordinate or radius, and then leaves the
// source and operator as they were. A solid pattern never reads its coordinates, so bad ones do
// not matter there. A pattern without stops paints transparent.
bool CairoDrawContext::SetSourcePattern(const IPattern& pattern, const IBlend* blend)
{
  if (pattern.mType == EPatternType::Solid || pattern.mStops.empty()) {
    SetSourceColor(pattern.mStops.empty() ? COLOR_TRANSPARENT : pattern.mStops.front().mColor, blend);
    return true;
  }
  if (!Finite(pattern.mX1, pattern.mY1, pattern.mX2, pattern.mY2, pattern.mRadius))
    return false;
  // A radial gradient runs from radius 0 to mRadius around (mX1, mY1); mX2 and mY2 play no part in
  // it, though they must still be finite.
  cairo_pattern_t* p = pattern.mType == EPatternType::Linear
                           ? cairo_pattern_create_linear(pattern.mX1, pattern.mY1, pattern.mX2, pattern.mY2)
                           : cairo_pattern_create_radial(pattern.mX1, pattern.mY1, 0.0, pattern.mX1, pattern.mY1,
                                                         std::max(0.0f, pattern.mRadius));
  const double weight = BlendWeight(blend);
  for (const IColorStop& stop : pattern.mStops) {
    // Offsets are pinned to 0..1, so 1.5 becomes 1, and a NaN becomes 0.
    const double offset = std::isfinite(stop.mOffset) ? std::clamp(stop.mOffset, 0.0f, 1.0f) : 0.0;
    cairo_pattern_add_color_stop_rgba(p, offset, Channel(stop.mColor.R), Channel(stop.mColor.G), Channel(stop.mColor.B),
                                      Channel(stop.mColor.A) * weight);
  }
  cairo_set_source(mCr, p);
  // cairo_set_source took its own reference, so this drops only ours.
  cairo_pattern_destroy(p);
  SetOperator(blend);
  return true;
}

// Cairo intersects a new clip with the current one, so a nested push can only narrow the area. The
// matching pop also brings back the source, operator and line settings of this moment.
void CairoDrawContext::PushClip(const IRECT& rect)
{
  cairo_save(mCr);
  ++mClipDepth;
  cairo_new_path(mCr);
  if (Drawable(rect))
    cairo_rectangle(mCr, rect.L, rect.T, rect.W(), rect.H());
  // An unusable rectangle clips everything away: the pop still matches the push.
  cairo_clip(mCr);
}

void CairoDrawContext::PushClipRegion(const IRECTList& region)
{
  cairo_save(mCr);
  ++mClipDepth;
  cairo_new_path(mCr);
  // All rectangles go into one path before the single clip, because clipping to them one after
  // another would leave only their intersection. A region with no drawable rectangle clips
  // everything away.
  for (const IRECT& r : region.Rects()) {
    if (Drawable(r))
      cairo_rectangle(mCr, r.L, r.T, r.W(), r.H());
  }
  cairo_clip(mCr);
}

void CairoDrawContext::PopClip()
{
  // An extra pop is ignored; its restore would otherwise undo the constructor's save and lose the
  // scale.
  if (mClipDepth == 0)
    return;
  --mClipDepth;
  cairo_restore(mCr);
}

void CairoDrawContext::Clear(const IColor& color)
{
  cairo_save(mCr);
  // SOURCE replaces the pixels, alpha included, so a transparent colour really erases instead of
  // leaving the old picture. The current clip still limits the area.
  cairo_set_operator(mCr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(mCr, Channel(color.R), Channel(color.G), Channel(color.B), Channel(color.A));
  cairo_paint(mCr);
  cairo_restore(mCr);
}

// --- Shapes --------------------------------------------------------------------------------

void CairoDrawContext::Stroke(float thickness)
{
  // Cap and join are set every time because PathStroke leaves its own choice in the context.
  // cairo_stroke then empties the path.
  cairo_set_line_width(mCr, thickness);
  cairo_set_line_cap(mCr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(mCr, CAIRO_LINE_JOIN_MITER);
  cairo_stroke(mCr);
}

// Appends a clockwise outline that starts at the top right corner. cairo_arc draws a straight line
// from the previous point to its own start, which gives three of the sides, and closing the path
// gives the top one. A radius of 0 yields a square corner.
void CairoDrawContext::AddRoundRect(const IRECT& b, float tl, float tr, float br, float bl)
{
  tl = ClampRadius(tl, b);
  tr = ClampRadius(tr, b);
  br = ClampRadius(br, b);
  bl = ClampRadius(bl, b);
  const double pi = std::numbers::pi;
  // Without this, PathRoundRect would draw a line from the path's last point to the first corner.
  cairo_new_sub_path(mCr);
  cairo_arc(mCr, b.R - tr, b.T + tr, tr, -0.5 * pi, 0.0);
  cairo_arc(mCr, b.R - br, b.B - br, br, 0.0, 0.5 * pi);
  cairo_arc(mCr, b.L + bl, b.B - bl, bl, 0.5 * pi, pi);
  cairo_arc(mCr, b.L + tl, b.T + tl, tl, pi, 1.5 * pi);
  cairo_close_path(mCr);
}

// Scales a unit circle to the bounds. The transform is restored before the caller strokes, which
// keeps the line evenly thick; the points already added stay where they are. The size must not be
// 0: Cairo rejects a zero scale and then ignores all further drawing on the context.
void CairoDrawContext::AddEllipse(const IRECT& b)
{
  cairo_save(mCr);
  cairo_translate(mCr, b.MW(), b.MH());
  cairo_scale(mCr, 0.5 * b.W(), 0.5 * b.H());
  cairo_new_sub_path(mCr);
  cairo_arc(mCr, 0.0, 0.0, 1.0, 0.0, 2.0 * std::numbers::pi);
  cairo_close_path(mCr);
  cairo_restore(mCr);
}

void CairoDrawContext::FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend)
{
  if (!Drawable(bounds))
    return;
  cairo_new_path(mCr);
  cairo_rectangle(mCr, bounds.L, bounds.T, bounds.W(), bounds.H());
  SetSourceColor(color, blend);
  cairo_fill(mCr);
}

void CairoDrawContext::DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend, float thickness)
{
  // The stroke is centred on the edge, so a thickness of 2 reaches 1 unit outside the bounds and 1
  // inside.
  if (!Drawable(bounds) || !Finite(thickness) || thickness <= 0.0f)
    return;
  cairo_new_path(mCr);
  cairo_rectangle(mCr, bounds.L, bounds.T, bounds.W(), bounds.H());
  SetSourceColor(color, blend);
  Stroke(thickness);
}

void CairoDrawContext::FillRoundRect(const IColor& color, const IRECT& bounds, float tl, float tr, float br, float bl,
                                     const IBlend* blend)
{
  // Negative radii pass this test and become 0 in AddRoundRect.
  if (!Drawable(bounds) || !Finite(tl, tr, br, bl))
    return;
  cairo_new_path(mCr);
  AddRoundRect(bounds, tl, tr, br, bl);
  SetSourceColor(color, blend);
  cairo_fill(mCr);
}

void CairoDrawContext::DrawRoundRect(const IColor& color, const IRECT& bounds, float tl, float tr, float br, float bl,
                                     const IBlend* blend, float thickness)
{
  if (!Drawable(bounds) || !Finite(tl, tr, br, bl, thickness) || thickness <= 0.0f)
    return;
  cairo_new_path(mCr);
  AddRoundRect(bounds, tl, tr, br, bl);
  SetSourceColor(color, blend);
  Stroke(thickness);
}

void CairoDrawContext::FillEllipse(const IColor& color, const IRECT& bounds, const IBlend* blend)
{
  if (!Drawable(bounds))
    return;
  cairo_new_path(mCr);
  AddEllipse(bounds);
  SetSourceColor(color, blend);
  cairo_fill(mCr);
}

void CairoDrawContext::DrawEllipse(const IColor& color, const IRECT& bounds, const IBlend* blend, float thickness)
{
  if (!Drawable(bounds) || !Finite(thickness) || thickness <= 0.0f)
    return;
  cairo_new_path(mCr);
  AddEllipse(bounds);
  SetSourceColor(color, blend);
  Stroke(thickness);
}

void CairoDrawContext::FillCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend)
{
  if (!Finite(cx, cy, r) || r <= 0.0f)
    return;
  cairo_new_path(mCr);
  cairo_arc(mCr, cx, cy, r, 0.0, 2.0 * std::numbers::pi);
  SetSourceColor(color, blend);
  cairo_fill(mCr);
}

void CairoDrawContext::DrawCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend,
                                  float thickness)
{
  if (!Finite(cx, cy, r, thickness) || r <= 0.0f || thickness <= 0.0f)
    return;
  cairo_new_path(mCr);
  cairo_arc(mCr, cx, cy, r, 0.0, 2.0 * std::numbers::pi);
  SetSourceColor(color, blend);
  Stroke(thickness);
}

// Angles are degrees clockwise from 12 o'clock. From -135 to 135, Cairo gets -225 and 45 degrees
// and draws 270 degrees over the top. When a2 is below a1, Cairo adds full turns to it, so 90 to 0
// also sweeps 270 degrees clockwise.
void CairoDrawContext::DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2,
                               const IBlend* blend, float thickness)
{
  if (!Finite(cx, cy, r, a1, a2, thickness) || r <= 0.0f || thickness <= 0.0f)
    return;
  cairo_new_path(mCr);
  cairo_arc(mCr, cx, cy, r, ToCairoAngle(a1), ToCairoAngle(a2));
  SetSourceColor(color, blend);
  Stroke(thickness);
}

void CairoDrawContext::FillArc(const IColor& color, float cx, float cy, float r, float a1, float a2,
                               const IBlend* blend)
{
  if (!Finite(cx, cy, r, a1, a2) || r <= 0.0f)
    return;
  cairo_new_path(mCr);
  // Starting at the centre makes a pie slice: the arc call adds the line from the centre to the
  // arc's start, and closing adds the one back. Angles 0 to 90 fill the top right quarter.
  cairo_move_to(mCr, cx, cy);
  cairo_arc(mCr, cx, cy, r, ToCairoAngle(a1), ToCairoAngle(a2));
  cairo_close_path(mCr);
  SetSourceColor(color, blend);
  cairo_fill(mCr);
}

void CairoDrawContext::DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend,
                                float thickness)
{
  if (!Finite(x1, y1, x2, y2, thickness) || thickness <= 0.0f)
    return;
  cairo_new_path(mCr);
  cairo_move_to(mCr, x1, y1);
  cairo_line_to(mCr, x2, y2);
  SetSourceColor(color, blend);
  Stroke(thickness);
}

// gridSizeH is the step between vertical lines and gridSizeV the step between horizontal ones.
// Lines start one step in and leave out the edges: a width of 100 from 0 with a step of 25 gives
// lines at 25, 50 and 75.
void CairoDrawContext::DrawGrid(const IColor& color, const IRECT& bounds, float gridSizeH, float gridSizeV,
                                const IBlend* blend, float thickness)
{
  if (!Drawable(bounds) || !Finite(gridSizeH, gridSizeV, thickness) || thickness <= 0.0f)
    return;
  cairo_new_path(mCr);
  // A step below a hundredth of a unit would only make a flood of lines.
  if (gridSizeH >= 0.01f) {
    for (float x = bounds.L + gridSizeH; x < bounds.R; x += gridSizeH) {
      cairo_move_to(mCr, x, bounds.T);
      cairo_line_to(mCr, x, bounds.B);
    }
  }
  if (gridSizeV >= 0.01f) {
    for (float y = bounds.T + gridSizeV; y < bounds.B; y += gridSizeV) {
      cairo_move_to(mCr, bounds.L, y);
      cairo_line_to(mCr, bounds.R, y);
    }
  }
  SetSourceColor(color, blend);
  // All lines are stroked as one path, so a translucent colour is not darker where they cross.
  Stroke(thickness);
}

// --- Paths ---------------------------------------------------------------------------------

void CairoDrawContext::PathClear()
{
  cairo_new_path(mCr);
  // Only this line clears the mark in these methods; PathFill and PathStroke come here to end a
  // bad path.
  mPathInvalid = false;
}

void CairoDrawContext::PathMoveTo(float x, float y)
{
  if (!Finite(x, y)) {
    // One bad point spoils the whole path, since merely skipping it would draw a different shape.
    // Later good points do not repair it.
    mPathInvalid = true;
    return;
  }
  cairo_move_to(mCr, x, y);
}

void CairoDrawContext::PathLineTo(float x, float y)
{
  if (!Finite(x, y)) {
    mPathInvalid = true;
    return;
  }
  // With no current point, Cairo treats this as a move.
  cairo_line_to(mCr, x, y);
}

void CairoDrawContext::PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2)
{
  if (!Finite(c1x, c1y, c2x, c2y, x2, y2)) {
    mPathInvalid = true;
    return;
  }
  cairo_curve_to(mCr, c1x, c1y, c2x, c2y, x2, y2);
}

void CairoDrawContext::PathArc(float cx, float cy, float r, float a1, float a2, EWinding winding)
{
  // Unlike in DrawArc, a radius of 0 is accepted and adds just the centre point.
  if (!Finite(cx, cy, r, a1, a2) || r < 0.0f) {
    mPathInvalid = true;
    return;
  }
  // With y pointing down, growing angles run clockwise. From 0 to 90, CW sweeps the top right
  // quarter and the other winding takes the remaining 270 degrees. Either way a line joins the
  // current point to the arc's start.
  if (winding == EWinding::CW)
    cairo_arc(mCr, cx, cy, r, ToCairoAngle(a1), ToCairoAngle(a2));
  else
    cairo_arc_negative(mCr, cx, cy, r, ToCairoAngle(a1), ToCairoAngle(a2));
}

void CairoDrawContext::PathCircle(float cx, float cy, float r)
{
  if (!Finite(cx, cy, r) || r < 0.0f) {
    mPathInvalid = true;
    return;
  }
  // Keeps the circle from being joined by a line to what the path already holds.
  cairo_new_sub_path(mCr);
  cairo_arc(mCr, cx, cy, r, 0.0, 2.0 * std::numbers::pi);
  cairo_close_path(mCr);
}

void CairoDrawContext::PathEllipse(const IRECT& bounds)
{
  if (!Finite(bounds)) {
    mPathInvalid = true;
    return;
  }
  // A finite but empty rectangle adds nothing and leaves the path valid.
  if (Drawable(bounds))
    AddEllipse(bounds);
}

void CairoDrawContext::PathRect(const IRECT& bounds)
{
  if (!Finite(bounds)) {
    mPathInvalid = true;
    return;
  }
  cairo_rectangle(mCr, bounds.L, bounds.T, bounds.W(), bounds.H());
}

void CairoDrawContext::PathRoundRect(const IRECT& bounds, float tl, float tr, float br, float bl)
{
  if (!Finite(bounds) || !Finite(tl, tr, br, bl)) {
    mPathInvalid = true;
    return;
  }
  if (Drawable(bounds))
    AddRoundRect(bounds, tl, tr, br, bl);
}

void CairoDrawContext::PathClose() { cairo_close_path(mCr); }

// An invalid path or an unusable pattern draws nothing and drops the path, even when mPreserve is
// set.
void CairoDrawContext::PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend)
{
  if (mPathInvalid || !SetSourcePattern(pattern, blend)) {
    PathClear();
    return;
  }
  // The rule matters where outlines overlap: with two circles one inside the other, both added by
  // PathCircle, winding fills the inner one too and even-odd leaves it as a hole.
  cairo_set_fill_rule(mCr,
                      options.mFillRule == EFillRule::Winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  if (options.mPreserve)
    cairo_fill_preserve(mCr);
  else
    cairo_fill(mCr);
}

void CairoDrawContext::PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options,
                                  const IBlend* blend)
{
  if (mPathInvalid || !Finite(thickness, options.mMiterLimit) || thickness <= 0.0f ||
      !SetSourcePattern(pattern, blend)) {
    // With mPreserve, a sound path survives a refused stroke, such as one of thickness 0, so a
    // later fill can still use it. An invalid path is always dropped.
    if (!options.mPreserve || mPathInvalid)
      PathClear();
    return;
  }
  cairo_set_line_width(mCr, thickness);
  // The option's numeric value is the index, so both tables must keep the order of their
  // enumerators, and a new enumerator needs an entry here.
  static constexpr cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
  static constexpr cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
  cairo_set_line_cap(mCr, caps[static_cast<int>(options.mCapOption)]);
  cairo_set_line_join(mCr, joins[static_cast<int>(options.mJoinOption)]);
  cairo_set_miter_limit(mCr, std::max(1.0f, options.mMiterLimit));
  if (options.mPreserve)
    cairo_stroke_preserve(mCr);
  else
    cairo_stroke(mCr);
}

// --- Images --------------------------------------------------------------------------------

void CairoDrawContext::DrawBitmap(const IBitmap& bitmap, const IRECT& dest, float srcX, float srcY, const IBlend* blend)
{
  if (!bitmap.IsValid() || !Drawable(dest) || !Finite(srcX, srcY))
    return;
  cairo_save(mCr);
  cairo_new_path(mCr);
  cairo_rectangle(mCr, dest.L, dest.T, dest.W(), dest.H());
  cairo_clip(mCr);
  // Places the image so that its point (srcX, srcY) falls on the top left of dest, at its natural
  // size. With dest.L at 10 and srcX at 64 the image starts at -54, and the clip hides all but the
  // wanted part.
  cairo_set_source_surface(mCr, bitmap.GetAPIBitmap()->GetSurface(), dest.L - srcX, dest.T - srcY);
  SetOperator(blend);
  // An image has no single colour whose alpha could carry the weight, so it is applied while
  // painting.
  cairo_paint_with_alpha(mCr, BlendWeight(blend));
  cairo_restore(mCr);
}

void CairoDrawContext::DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend)
{
  // The bitmap's size divides the bounds below, so it must be above 0.
  if (!bitmap.IsValid() || !Drawable(bounds) || !(bitmap.W() > 0.0f && bitmap.H() > 0.0f))
    return;
  cairo_save(mCr);
  cairo_new_path(mCr);
  cairo_rectangle(mCr, bounds.L, bounds.T, bounds.W(), bounds.H());
  cairo_clip(mCr);
  cairo_translate(mCr, bounds.L, bounds.T);
  // Each axis has its own factor, so the proportions may change: a bitmap of 50 by 50 in bounds of
  // 100 by 50 is stretched 2 times across and 1 time down.
  cairo_scale(mCr, bounds.W() / bitmap.W(), bounds.H() / bitmap.H());
  cairo_set_source_surface(mCr, bitmap.GetAPIBitmap()->GetSurface(), 0.0, 0.0);
  // Padding the edges keeps a stretched image from fading into transparency at its border.
  cairo_pattern_set_extend(cairo_get_source(mCr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(mCr), CAIRO_FILTER_GOOD);
  SetOperator(blend);
  cairo_paint_with_alpha(mCr, BlendWeight(blend));
  cairo_restore(mCr);
}

void CairoDrawContext::DrawSVG(const ISVG& svg, const IRECT& bounds, const IBlend* blend)
{
  if (!svg.IsValid() || !Drawable(bounds))
    return;
  const RsvgRectangle viewport{bounds.L, bounds.T, bounds.W(), bounds.H()};
  // An SVG may paint many overlapping elements. Any other blend is therefore applied once to the
  // finished picture, drawn into a group first; applied to each element, a half weight would let
  // the lower ones show through.
  const bool direct = !blend || (blend->mMethod == EBlend::Default && BlendWeight(blend) >= 1.0f);
  cairo_save(mCr);
  cairo_new_path(mCr);
  if (!direct)
    cairo_push_group(mCr);
  GError* error = nullptr;
  rsvg_handle_render_document(svg.GetAPISVG()->GetHandle(), mCr, &viewport, &error);
  if (error)
    g_error_free(error);
  if (!direct) {
    cairo_pop_group_to_source(mCr);
    // Set only after the pop, since the pop restores the state saved at the push.
    SetOperator(blend);
    cairo_paint_with_alpha(mCr, BlendWeight(blend));
  }
  cairo_restore(mCr);
}

// --- Text ----------------------------------------------------------------------------------

void CairoDrawContext::DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend)
{
  if (!str || !*str || !Finite(bounds) || !Finite(text.mAngle))
    return;
  // Comes before the layout and cairo_show_text because both work with the font now set on the
  // context. Without a font nothing is drawn.
  if (!SelectFont(mCr, mResources, text))
    return;
  // cairo_show_text accepts only valid UTF-8; anything else puts the context into a lasting error
  // that stops later drawing.
  const std::string utf8 = SanitizeUTF8(str);
  const TextLayout layout = LayoutText(mCr, text, utf8, bounds);
  cairo_save(mCr);
  if (text.mAngle != 0.0f) {
    // Turns the text about the centre of its bounds; positive angles run clockwise. The layout was
    // computed for the unturned bounds, so the context turns and the position stays the same.
    cairo_translate(mCr, bounds.MW(), bounds.MH());
    cairo_rotate(mCr, static_cast<double>(text.mAngle) * std::numbers::pi / 180.0);
    cairo_translate(mCr, -bounds.MW(), -bounds.MH());
  }
  cairo_new_path(mCr);
  cairo_move_to(mCr, layout.x, layout.y);
  SetSourceColor(text.mFGColor, blend);
  cairo_show_text(mCr, utf8.c_str());
  cairo_restore(mCr);
}

// On entry bounds is the area to lay the text out in, on return the box the text takes up. With no
// text or no font it shrinks to an empty box at its top left corner, and the width is 0.
float CairoDrawContext::MeasureText(const IText& text, const char* str, IRECT& bounds)
{
  if (!str || !*str || !Finite(bounds) || !SelectFont(mCr, mResources, text)) {
    bounds = IRECT(bounds.L, bounds.T, bounds.L, bounds.T);
    return 0.0f;
  }
  const TextLayout layout = LayoutText(mCr, text, SanitizeUTF8(str), bounds);
  bounds = layout.Box();
  return layout.width;
}

} // namespace igraphics
} // namespace iplug
