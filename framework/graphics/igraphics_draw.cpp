// IGraphics: the frame tick, dirty tracking, the draw pass and the drawing calls of controls.
//
// A frame, as the host runs it:
//  1. OnFrameTick: every control's animation takes a step (an animating control is redrawn at
//     every frame), tooltips are updated, and the bounds of every dirty control join the dirty
//     region; true when the region is not empty.
//  2. Draw: the region (or the area the host asks for), widened to whole device pixels, is
//     cleared to black and every visible control that touches it is drawn in attach order (each
//     clipped to its own bounds and to the region), then the overlays. What was painted leaves
//     the region; nothing is drawn while it is empty.
#include <cairo.h>
#include <cassert>
#include <cmath>
#include <iostream>

#include "framework/graphics/cairo_draw_context.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/recording_draw_context.h"

namespace iplug {
namespace igraphics {

// However many controls turn dirty between two draws, the host is asked once. The first call
// raises mRedrawRequested and calls RequestRedraw; later ones stop at the test until one of the
// Draw overloads lowers the flag.
void IGraphics::_OnControlDirtied()
{
  if (!mRedrawRequested) {
    // Raised before the call: if RequestRedraw led straight into Draw, which lowers the flag,
    // raising it afterwards would leave it stuck up and swallow the next requests.
    mRedrawRequested = true;
    mPlatform->RequestRedraw();
  }
}

void IGraphics::_InvalidateRect(const IRECT& rect)
{
  // The rectangle enters the region directly, since no control carries a dirty mark that
  // _CollectDirty could pick up for it.
  mDirtyRegion.Add(rect.Intersect(GetBounds()));
  _OnControlDirtied();
}

bool IGraphics::OnFrameTick()
{
  assert(OnGUIThread());
  // Sampled once before the animations, so all controls stepping in this tick measure against the
  // same GetFrameTimeMs.
  mFrameTime = GetTimeMs();
  // Indexing with a fresh size() at each step keeps the loop valid if an Animate attaches a
  // control and the vector reallocates; an iterator would dangle.
  for (size_t i = 0; i < mControls.size(); ++i)
    mControls[i]->Animate();
  _ForEachOverlay([](IControl* c) { c->Animate(); });
  // Runs before the collection, so an overlay it marks dirty is already in the region this tick
  // reports.
  _UpdateTooltip();
  _CollectDirty();
  return !mDirtyRegion.Empty();
}

// Turns the marks on controls into rectangles of mDirtyRegion. Hidden controls are not skipped:
// one that is dirty because it was just hidden still adds its area, and what lies beneath gets
// repainted there.
void IGraphics::_CollectDirty()
{
  const IRECT bounds = GetBounds();
  const auto collect = [&](IControl* c) {
    if (!c->IsDirty())
      return;
    mDirtyRegion.Add(c->GetRECT().Intersect(bounds));
    c->SetClean();
  };
  for (size_t i = 0; i < mControls.size(); ++i)
    collect(mControls[i].get());
  _ForEachOverlay(collect);
}

IRECT IGraphics::Draw(cairo_t* cr, float scale)
{
  assert(OnGUIThread());
  // Lowered before the early returns and the painting, so a control that turns dirty during its
  // own Draw can ask for another frame.
  mRedrawRequested = false;
  // The negated comparison also refuses NaN, for which every ordering test is false. Returning
  // before _CollectDirty keeps the dirty state for a later, valid draw.
  if (!cr || !(scale > 0.0f) || !std::isfinite(scale))
    return IRECT();
  // Collected again because events may have dirtied controls since the last tick.
  _CollectDirty();
  if (mDirtyRegion.Empty())
    return IRECT();
  // Copied and cleared before painting: an _InvalidateRect made by a control while it draws lands
  // in the emptied member and survives. Clearing afterwards would lose it.
  const IRECTList region = mDirtyRegion;
  mDirtyRegion.Clear();
  return _DrawOnto(cr, scale, region);
}

IRECT IGraphics::Draw(cairo_t* cr, float scale, const IRECT& area)
{
  assert(OnGUIThread());
  mRedrawRequested = false;
  if (!cr || !(scale > 0.0f) || !std::isfinite(scale) || area.IsDegenerate())
    return IRECT();
  _CollectDirty();
  // Aligned before the Contains test, so whole painted pixels count. At scale 2 an area ending at
  // 20.6 reaches device pixel 41.2, widens to 42 and so ends at 21; a dirty rectangle ending at
  // 20.9 is then covered.
  const IRECT painted = area.GetPixelAligned(scale);
  // What the area covers is painted now; the rest stays dirty and asks for another frame.
  IRECTList rest;
  for (const IRECT& r : mDirtyRegion.Rects()) {
    // A partly covered rectangle is kept whole, not cut. With 0..100 painted, a dirty 80..120
    // stays 80..120: the overlap is painted twice, but nothing is missed.
    if (!painted.Contains(r))
      rest.Add(r);
  }
  mDirtyRegion = rest;
  if (!mDirtyRegion.Empty())
    _OnControlDirtied();
  IRECTList region;
  region.Add(painted);
  return _DrawOnto(cr, scale, region);
}

IRECT IGraphics::_DrawOnto(cairo_t* cr, float scale, const IRECTList& dirty)
{
  // An edge inside a device pixel would leave that pixel a blend of the old and the new frame.
  const IRECT limit = GetBounds().GetPixelAligned(scale);
  // The limit is aligned too. An editor 301 units wide at scale 1.5 ends at device pixel 451.5;
  // cutting at the bare bounds would put the clip edge in the middle of the last pixel.
  IRECTList region;
  for (const IRECT& r : dirty.Rects())
    region.Add(r.GetPixelAligned(scale).Intersect(limit));
  if (region.Empty())
    return IRECT();
  {
    // The block destroys the context before cairo_status is read, so an error raised during its
    // destruction is seen as well.
    CairoDrawContext context(cr, scale, mResources);
    _DrawRegion(context, region);
  }
  // A cairo error sticks to the context and turns later calls into no-ops, so one check after the
  // pass covers all of it.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    // Static, hence shared by all editors in the process: one line in total, not one per frame.
    static bool reported = false;
    if (!reported) {
      reported = true;
      std::cerr << "IGraphics: the drawing context failed: " << cairo_status_to_string(cairo_status(cr)) << std::endl;
    }
  }
  // One enclosing rectangle, which may span unpainted gaps: pieces at 0..10 and 90..100 give
  // 0..100.
  return region.Bounds();
}

void IGraphics::_DrawRegion(IDrawContext& context, const IRECTList& region)
{
  // Restored at the end, so a pass started from inside a control's Draw hands the outer context
  // back.
  IDrawContext* previous = mContext;
  mContext = &context;
  // The clip must come before Clear, which would otherwise blacken pixels outside the region that
  // nothing redraws.
  context.PushClipRegion(region);
  context.Clear(COLOR_BLACK);
  for (size_t i = 0; i < mControls.size(); ++i) {
    IControl& control = *mControls[i];
    // Clean controls are drawn too when they touch the region, because Clear has wiped their
    // pixels there.
    if (!control.IsHidden() && region.Intersects(control.GetRECT()))
      _DrawControl(context, control);
  }
  _ForEachOverlay([&](IControl* overlay) {
    if (!overlay->IsHidden() && region.Intersects(overlay->GetRECT()))
      _DrawControl(context, *overlay);
  });
  context.PopClip();
  mContext = previous;
}

// Sets mContext itself because DrawControlInto arrives here without _DrawRegion. Visibility is
// left to the callers.
void IGraphics::_DrawControl(IDrawContext& context, IControl& control)
{
  IDrawContext* previous = mContext;
  mContext = &context;
  context.PushClip(control.GetRECT());
  // The control receives this object, not the context; its drawing calls come back through the
  // forwarders below and reach mContext.
  control.Draw(*this);
  context.PopClip();
  mContext = previous;
}

// Goes straight to _DrawRegion with the unaligned bounds, as no scale is known here.
void IGraphics::DrawAllInto(IDrawContext& context)
{
  assert(OnGUIThread());
  IRECTList region;
  region.Add(GetBounds());
  _DrawRegion(context, region);
}

void IGraphics::DrawControlInto(IDrawContext& context, IControl& control)
{
  assert(OnGUIThread());
  // No Clear precedes this, so the control is painted over whatever the context already holds.
  _DrawControl(context, control);
}

// --- Drawing calls: forwarded to the pass under way ------------------------------------------

void IGraphics::FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend)
{
  // mContext is set only while _DrawRegion or _DrawControl is running; at other times the call
  // falls through. The forwarders below use the same test.
  if (mContext)
    mContext->FillRect(color, bounds, blend);
}

void IGraphics::DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend, float thickness)
{
  if (mContext)
    mContext->DrawRect(color, bounds, blend, thickness);
}

void IGraphics::FillRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius, const IBlend* blend)
{
  FillRoundRect(color, bounds, cornerRadius, cornerRadius, cornerRadius, cornerRadius, blend);
}

void IGraphics::FillRoundRect(const IColor& color, const IRECT& bounds, float tl, float tr, float br, float bl,
                              const IBlend* blend)
{
  if (mContext)
    mContext->FillRoundRect(color, bounds, tl, tr, br, bl, blend);
}

void IGraphics::DrawRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius, const IBlend* blend,
                              float thickness)
{
  DrawRoundRect(color, bounds, cornerRadius, cornerRadius, cornerRadius, cornerRadius, blend, thickness);
}

void IGraphics::DrawRoundRect(const IColor& color, const IRECT& bounds, float tl, float tr, float br, float bl,
                              const IBlend* blend, float thickness)
{
  if (mContext)
    mContext->DrawRoundRect(color, bounds, tl, tr, br, bl, blend, thickness);
}

void IGraphics::FillEllipse(const IColor& color, const IRECT& bounds, const IBlend* blend)
{
  if (mContext)
    mContext->FillEllipse(color, bounds, blend);
}

void IGraphics::DrawEllipse(const IColor& color, const IRECT& bounds, const IBlend* blend, float thickness)
{
  if (mContext)
    mContext->DrawEllipse(color, bounds, blend, thickness);
}

void IGraphics::FillCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend)
{
  if (mContext)
    mContext->FillCircle(color, cx, cy, r, blend);
}

void IGraphics::DrawCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend, float thickness)
{
  if (mContext)
    mContext->DrawCircle(color, cx, cy, r, blend, thickness);
}

void IGraphics::DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend,
                        float thickness)
{
  if (mContext)
    mContext->DrawArc(color, cx, cy, r, a1, a2, blend, thickness);
}

void IGraphics::FillArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend)
{
  if (mContext)
    mContext->FillArc(color, cx, cy, r, a1, a2, blend);
}

void IGraphics::DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend,
                         float thickness)
{
  if (mContext)
    mContext->DrawLine(color, x1, y1, x2, y2, blend, thickness);
}

void IGraphics::DrawGrid(const IColor& color, const IRECT& bounds, float gridSizeH, float gridSizeV,
                         const IBlend* blend, float thickness)
{
  if (mContext)
    mContext->DrawGrid(color, bounds, gridSizeH, gridSizeV, blend, thickness);
}

void IGraphics::PathClear()
{
  // No path is kept in this object: steps issued outside a pass are dropped, not saved for the
  // next one.
  if (mContext)
    mContext->PathClear();
}

void IGraphics::PathMoveTo(float x, float y)
{
  if (mContext)
    mContext->PathMoveTo(x, y);
}

void IGraphics::PathLineTo(float x, float y)
{
  if (mContext)
    mContext->PathLineTo(x, y);
}

void IGraphics::PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2)
{
  if (mContext)
    mContext->PathCubicBezierTo(c1x, c1y, c2x, c2y, x2, y2);
}

void IGraphics::PathArc(float cx, float cy, float r, float a1, float a2, EWinding winding)
{
  if (mContext)
    mContext->PathArc(cx, cy, r, a1, a2, winding);
}

void IGraphics::PathCircle(float cx, float cy, float r)
{
  if (mContext)
    mContext->PathCircle(cx, cy, r);
}

void IGraphics::PathEllipse(const IRECT& bounds)
{
  if (mContext)
    mContext->PathEllipse(bounds);
}

void IGraphics::PathRect(const IRECT& bounds)
{
  if (mContext)
    mContext->PathRect(bounds);
}

void IGraphics::PathRoundRect(const IRECT& bounds, float cornerRadius)
{
  PathRoundRect(bounds, cornerRadius, cornerRadius, cornerRadius, cornerRadius);
}

void IGraphics::PathRoundRect(const IRECT& bounds, float tl, float tr, float br, float bl)
{
  if (mContext)
    mContext->PathRoundRect(bounds, tl, tr, br, bl);
}

void IGraphics::PathClose()
{
  if (mContext)
    mContext->PathClose();
}

void IGraphics::PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend)
{
  if (mContext)
    mContext->PathFill(pattern, options, blend);
}

void IGraphics::PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options, const IBlend* blend)
{
  if (mContext)
    mContext->PathStroke(pattern, thickness, options, blend);
}

void IGraphics::DrawBitmap(const IBitmap& bitmap, const IRECT& dest, float srcX, float srcY, const IBlend* blend)
{
  if (mContext)
    mContext->DrawBitmap(bitmap, dest, srcX, srcY, blend);
}

void IGraphics::DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend)
{
  if (mContext)
    mContext->DrawFittedBitmap(bitmap, bounds, blend);
}

void IGraphics::DrawSVG(const ISVG& svg, const IRECT& bounds, const IBlend* blend)
{
  if (mContext)
    mContext->DrawSVG(svg, bounds, blend);
}

void IGraphics::DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend)
{
  if (mContext)
    mContext->DrawText(text, str, bounds, blend);
}

float IGraphics::MeasureText(const IText& text, const char* str, IRECT& bounds)
{
  if (mContext)
    return mContext->MeasureText(text, str, bounds);
  // Kept apart from mContext, which stays null so that drawing calls outside a pass remain without
  // effect. mResources is declared earlier in the class and therefore outlives this context, which
  // is given its address.
  if (!mMeasureContext)
    mMeasureContext = std::make_unique<RecordingDrawContext>(&mResources);
  return mMeasureContext->MeasureText(text, str, bounds);
}

} // namespace igraphics
} // namespace iplug
