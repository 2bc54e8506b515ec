/*
 * Records drawing calls as data instead of painting them. Each drawing, clip and path method
 * passes its operation name, colour, rectangle and numbers to Add, which appends one DrawCall;
 * methods with a pattern, options or text then fill these in through the reference Add returns.
 * Calls, Count and Drawing read the list back in the order it was recorded, and the stream
 * operator prints a single call. MeasureText stands apart: it records nothing and answers from a
 * small cairo context when resources were given, or from an estimate otherwise.
 */
#include "framework/graphics/recording_draw_context.h"

#include <cairo.h>
#include <cstring>

#include "framework/graphics/cairo_text.h"
#include "framework/graphics/utf8.h"

namespace iplug {
namespace igraphics {

// Prints one call on one line, with the colour as A,R,G,B. Arguments, blend and text appear only
// when present, and of the blend only the weight is shown. Pattern, fill, stroke and text style
// are not printed, so two calls that print alike may still differ.
std::ostream& operator<<(std::ostream& os, const DrawCall& call)
{
  os << call.op << "(color=(" << call.color.A << "," << call.color.R << "," << call.color.G << "," << call.color.B
     << ") rect=" << call.rect;
  if (!call.args.empty()) {
    os << " args=";
    for (size_t i = 0; i < call.args.size(); ++i)
      os << (i ? "," : "") << call.args[i];
  }
  if (call.blend)
    os << " blend=" << call.blend->mWeight;
  if (!call.text.empty())
    os << " text=\"" << call.text << "\"";
  return os << ")";
}

// Without resources no cairo context is made, mMeasure stays null and MeasureText falls back to
// its estimate.
RecordingDrawContext::RecordingDrawContext(const GraphicsResources* resources)
    : mResources(resources)
{
  if (mResources) {
    // Nothing is painted here, so one pixel is enough; the surface exists because a cairo context
    // needs a target.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    mMeasure = cairo_create(surface);
    // The context holds its own reference to the surface, so this gives up only the local one; the
    // surface goes when the destructor destroys the context.
    cairo_surface_destroy(surface);
    SetTextFontOptions(mMeasure);
  }
}

RecordingDrawContext::~RecordingDrawContext()
{
  if (mMeasure)
    cairo_destroy(mMeasure);
}

// Returns copies of the calls whose name matches op exactly, so later recording does not change a
// result already taken.
std::vector<DrawCall> RecordingDrawContext::Calls(const std::string& op) const
{
  std::vector<DrawCall> calls;
  for (const DrawCall& call : mCalls) {
    if (call.op == op)
      calls.push_back(call);
  }
  return calls;
}

size_t RecordingDrawContext::Count(const std::string& op) const { return Calls(op).size(); }

// Leaves out the three clip operations; Clear and the path-building calls count as drawing and
// stay in.
std::vector<DrawCall> RecordingDrawContext::Drawing() const
{
  std::vector<DrawCall> calls;
  for (const DrawCall& call : mCalls) {
    if (call.op != "PushClip" && call.op != "PopClip" && call.op != "PushClipRegion")
      calls.push_back(call);
  }
  return calls;
}

// Appends a call and returns a reference to the stored element, not to the local one, which has
// been moved from. Callers use the reference at once to add details, before another Add can grow
// the list. The pattern starts as the plain colour, and a null blend leaves the call's blend
// unset, which differs from a recorded default blend.
DrawCall& RecordingDrawContext::Add(const char* op, const IColor& color, const IRECT& rect, const IBlend* blend,
                                    std::vector<float> args)
{
  DrawCall call;
  call.op = op;
  call.color = color;
  call.pattern = IPattern(color);
  call.rect = rect;
  call.args = std::move(args);
  if (blend)
    call.blend = *blend;
  mCalls.push_back(std::move(call));
  return mCalls.back();
}

void RecordingDrawContext::PushClip(const IRECT& rect) { Add("PushClip", COLOR_TRANSPARENT, rect, nullptr); }

void RecordingDrawContext::PushClipRegion(const IRECTList& region)
{
  // Just the region's bounds are kept, so the record does not tell its separate rectangles apart.
  Add("PushClipRegion", COLOR_TRANSPARENT, region.Bounds(), nullptr);
}

void RecordingDrawContext::PopClip() { Add("PopClip", COLOR_TRANSPARENT, IRECT(), nullptr); }

void RecordingDrawContext::Clear(const IColor& color) { Add("Clear", color, IRECT(), nullptr); }

void RecordingDrawContext::FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend)
{
  Add("FillRect", color, bounds, blend);
}

void RecordingDrawContext::DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend, float thickness)
{
  Add("DrawRect", color, bounds, blend, {thickness});
}

void RecordingDrawContext::FillRoundRect(const IColor& color, const IRECT& bounds, float tl, float tr, float br,
                                         float bl, const IBlend* blend)
{
  // The radii are stored in the parameter order: top left, top right, bottom right, bottom left.
  // DrawRoundRect adds the thickness as a fifth number.
  Add("FillRoundRect", color, bounds, blend, {tl, tr, br, bl});
}

void RecordingDrawContext::DrawRoundRect(const IColor& color, const IRECT& bounds, float tl, float tr, float br,
                                         float bl, const IBlend* blend, float thickness)
{
  Add("DrawRoundRect", color, bounds, blend, {tl, tr, br, bl, thickness});
}

void RecordingDrawContext::FillEllipse(const IColor& color, const IRECT& bounds, const IBlend* blend)
{
  Add("FillEllipse", color, bounds, blend);
}

void RecordingDrawContext::DrawEllipse(const IColor& color, const IRECT& bounds, const IBlend* blend, float thickness)
{
  Add("DrawEllipse", color, bounds, blend, {thickness});
}

void RecordingDrawContext::FillCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend)
{
  // The rectangle is the square around the circle: centre (50, 40) and radius 10 give 40, 30, 60,
  // 50. The exact centre and radius are in the arguments.
  Add("FillCircle", color, IRECT(cx - r, cy - r, cx + r, cy + r), blend, {cx, cy, r});
}

void RecordingDrawContext::DrawCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend,
                                      float thickness)
{
  Add("DrawCircle", color, IRECT(cx - r, cy - r, cx + r, cy + r), blend, {cx, cy, r, thickness});
}

void RecordingDrawContext::DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2,
                                   const IBlend* blend, float thickness)
{
  // The rectangle encloses the full circle whatever the angles are, so it can be larger than the
  // arc itself.
  Add("DrawArc", color, IRECT(cx - r, cy - r, cx + r, cy + r), blend, {cx, cy, r, a1, a2, thickness});
}

void RecordingDrawContext::FillArc(const IColor& color, float cx, float cy, float r, float a1, float a2,
                                   const IBlend* blend)
{
  Add("FillArc", color, IRECT(cx - r, cy - r, cx + r, cy + r), blend, {cx, cy, r, a1, a2});
}

void RecordingDrawContext::DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend,
                                    float thickness)
{
  // The end points go into the rectangle unsorted, so a line drawn from right to left has L
  // greater than R.
  Add("DrawLine", color, IRECT(x1, y1, x2, y2), blend, {x1, y1, x2, y2, thickness});
}

void RecordingDrawContext::DrawGrid(const IColor& color, const IRECT& bounds, float gridSizeH, float gridSizeV,
                                    const IBlend* blend, float thickness)
{
  Add("DrawGrid", color, bounds, blend, {gridSizeH, gridSizeV, thickness});
}

void RecordingDrawContext::PathClear() { Add("PathClear", COLOR_TRANSPARENT, IRECT(), nullptr); }

void RecordingDrawContext::PathMoveTo(float x, float y)
{
  // Path points are kept in the arguments; the rectangle stays empty.
  Add("PathMoveTo", COLOR_TRANSPARENT, IRECT(), nullptr, {x, y});
}

void RecordingDrawContext::PathLineTo(float x, float y)
{
  Add("PathLineTo", COLOR_TRANSPARENT, IRECT(), nullptr, {x, y});
}

void RecordingDrawContext::PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2)
{
  Add("PathCubicBezierTo", COLOR_TRANSPARENT, IRECT(), nullptr, {c1x, c1y, c2x, c2y, x2, y2});
}

void RecordingDrawContext::PathArc(float cx, float cy, float r, float a1, float a2, EWinding winding)
{
  // The arguments are floats, so the winding is stored as 0 for clockwise and 1 otherwise.
  Add("PathArc", COLOR_TRANSPARENT, IRECT(cx - r, cy - r, cx + r, cy + r), nullptr,
      {cx, cy, r, a1, a2, winding == EWinding::CW ? 0.0f : 1.0f});
}

void RecordingDrawContext::PathCircle(float cx, float cy, float r)
{
  Add("PathCircle", COLOR_TRANSPARENT, IRECT(cx - r, cy - r, cx + r, cy + r), nullptr, {cx, cy, r});
}

void RecordingDrawContext::PathEllipse(const IRECT& bounds) { Add("PathEllipse", COLOR_TRANSPARENT, bounds, nullptr); }

void RecordingDrawContext::PathRect(const IRECT& bounds) { Add("PathRect", COLOR_TRANSPARENT, bounds, nullptr); }

void RecordingDrawContext::PathRoundRect(const IRECT& bounds, float tl, float tr, float br, float bl)
{
  Add("PathRoundRect", COLOR_TRANSPARENT, bounds, nullptr, {tl, tr, br, bl});
}

void RecordingDrawContext::PathClose() { Add("PathClose", COLOR_TRANSPARENT, IRECT(), nullptr); }

void RecordingDrawContext::PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend)
{
  // The call's single colour is the pattern's first stop, or transparent when it has no stops. The
  // full pattern then replaces the one Add made from that colour, so gradients keep their other
  // stops.
  DrawCall& call =
      Add("PathFill", pattern.mStops.empty() ? COLOR_TRANSPARENT : pattern.mStops.front().mColor, IRECT(), blend);
  call.pattern = pattern;
  call.fill = options;
}

void RecordingDrawContext::PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options,
                                      const IBlend* blend)
{
  DrawCall& call = Add("PathStroke", pattern.mStops.empty() ? COLOR_TRANSPARENT : pattern.mStops.front().mColor,
                       IRECT(), blend, {thickness});
  call.pattern = pattern;
  call.stroke = options;
}

void RecordingDrawContext::DrawBitmap(const IBitmap& bitmap, const IRECT& dest, float srcX, float srcY,
                                      const IBlend* blend)
{
  // A bitmap is identified by its resource name, stored as the call's text; its pixels are not
  // recorded.
  Add("DrawBitmap", COLOR_TRANSPARENT, dest, blend, {srcX, srcY}).text = bitmap.GetResourceName();
}

void RecordingDrawContext::DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend)
{
  Add("DrawFittedBitmap", COLOR_TRANSPARENT, bounds, blend).text = bitmap.GetResourceName();
}

void RecordingDrawContext::DrawSVG(const ISVG& svg, const IRECT& bounds, const IBlend* blend)
{
  Add("DrawSVG", COLOR_TRANSPARENT, bounds, blend).text = svg.GetResourceName();
}

void RecordingDrawContext::DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend)
{
  DrawCall& call = Add("DrawText", text.mFGColor, bounds, blend);
  // A null string is recorded as empty text. The rectangle is the one passed in, not the measured
  // box of the text.
  call.text = str ? str : "";
  call.textStyle = text;
}

// Takes the area to align in through bounds, replaces it with the text's box and returns the
// width.
float RecordingDrawContext::MeasureText(const IText& text, const char* str, IRECT& bounds)
{
  if (!str || !*str) {
    // Empty text collapses to a zero-size box at the top left corner, whatever the alignment.
    bounds = IRECT(bounds.L, bounds.T, bounds.L, bounds.T);
    return 0.0f;
  }
  // mMeasure is set only when resources were given, so testing it first also guards the
  // dereference of mResources. If no font can be selected, the estimate below is used.
  if (mMeasure && SelectFont(mMeasure, *mResources, text)) {
    const TextLayout layout = LayoutText(mMeasure, text, SanitizeUTF8(str), bounds);
    bounds = layout.Box();
    return layout.width;
  }
  // The estimate is 0.6 of the text size per byte, so five ASCII letters at size 20 are 60 wide.
  // Multi-byte UTF-8 characters count once per byte.
  const float width = 0.6f * text.mSize * static_cast<float>(std::strlen(str));
  // In an area from 0 to 100, a width of 60 starts at 0 for Near, 40 for Far and 20 when centred.
  const float x = text.mAlign == EAlign::Near  ? bounds.L
                  : text.mAlign == EAlign::Far ? bounds.R - width
                                               : bounds.MW() - 0.5f * width;
  // The estimated box is one text size high, with no allowance for line breaks.
  const float y = text.mVAlign == EVAlign::Top      ? bounds.T
                  : text.mVAlign == EVAlign::Bottom ? bounds.B - text.mSize
                                                    : bounds.MH() - 0.5f * text.mSize;
  bounds = IRECT(x, y, x + width, y + text.mSize);
  return width;
}

} // namespace igraphics
} // namespace iplug
