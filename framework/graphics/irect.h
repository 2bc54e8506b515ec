// IRECT: an axis-aligned rectangle in editor units (left, top, right, bottom as floats, y down),
// and IRECTList, the few rectangles of a redraw region [any thread; a value type].
//
// Every control's bounds, every drawing call and every event position is in editor units: the
// layout's coordinates, before the draw scale and the screen scale. A rectangle contains a point
// when L <= x < R and T <= y < B, so neighbouring rectangles never both contain a point and an
// all-zero rectangle contains nothing.
#pragma once

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace iplug {
namespace igraphics {

struct IRECT {
  float L = 0.0f;
  float T = 0.0f;
  float R = 0.0f;
  float B = 0.0f;

  IRECT() = default;
  IRECT(float l, float t, float r, float b)
      : L(l)
      , T(t)
      , R(r)
      , B(b)
  {
  }
  static IRECT MakeXYWH(float x, float y, float w, float h) { return IRECT(x, y, x + w, y + h); }

  float W() const { return R - L; }
  float H() const { return B - T; }
  float MW() const { return 0.5f * (L + R); }
  float MH() const { return 0.5f * (T + B); }
  float Area() const { return W() * H(); }
  // All four numbers zero: the "no rectangle" value.
  bool Empty() const { return L == 0.0f && T == 0.0f && R == 0.0f && B == 0.0f; }
  // Covers no area (also a rectangle turned inside out, or one with a non-finite edge).
  bool IsDegenerate() const { return !(R > L && B > T) || !AllFinite(); }
  bool AllFinite() const { return std::isfinite(L) && std::isfinite(T) && std::isfinite(R) && std::isfinite(B); }

  bool Contains(float x, float y) const { return L <= x && x < R && T <= y && y < B; }
  bool Contains(const IRECT& rhs) const { return rhs.L >= L && rhs.R <= R && rhs.T >= T && rhs.B <= B; }
  bool Intersects(const IRECT& rhs) const { return rhs.L < R && L < rhs.R && rhs.T < B && T < rhs.B; }
  // The common part; all zero when there is none.
  IRECT Intersect(const IRECT& rhs) const;
  // The smallest rectangle holding both; an Empty() side is ignored.
  IRECT Union(const IRECT& rhs) const;

  bool operator==(const IRECT& rhs) const = default;

  // --- Grow and shrink (a negative amount shrinks) ---------------------------------------------
  IRECT GetPadded(float amount) const { return IRECT(L - amount, T - amount, R + amount, B + amount); }
  IRECT GetPadded(float l, float t, float r, float b) const { return IRECT(L + l, T + t, R + r, B + b); }
  IRECT GetHPadded(float amount) const { return IRECT(L - amount, T, R + amount, B); }
  IRECT GetVPadded(float amount) const { return IRECT(L, T - amount, R, B + amount); }
  // Shrunk by amount on every side, never past its own centre.
  IRECT GetShrunk(float amount) const;
  void Pad(float amount) { *this = GetPadded(amount); }
  // Every edge moved towards or away from the centre so that W and H are multiplied by scale.
  IRECT GetScaledAboutCentre(float scale) const;
  // Every coordinate multiplied by scale (editor units to pixels).
  IRECT GetScaled(float scale) const { return IRECT(L * scale, T * scale, R * scale, B * scale); }
  // The smallest rectangle of whole pixels at scale that covers this one, in editor units.
  IRECT GetPixelAligned(float scale) const;

  // --- Move ----------------------------------------------------------------------------------
  IRECT GetTranslated(float x, float y) const { return IRECT(L + x, T + y, R + x, B + y); }
  IRECT GetHShifted(float x) const { return GetTranslated(x, 0.0f); }
  IRECT GetVShifted(float y) const { return GetTranslated(0.0f, y); }
  void Translate(float x, float y) { *this = GetTranslated(x, y); }

  // --- Parts ---------------------------------------------------------------------------------
  // A band of the given size along one edge.
  IRECT GetFromTop(float h) const { return IRECT(L, T, R, T + h); }
  IRECT GetFromBottom(float h) const { return IRECT(L, B - h, R, B); }
  IRECT GetFromLeft(float w) const { return IRECT(L, T, L + w, B); }
  IRECT GetFromRight(float w) const { return IRECT(R - w, T, R, B); }
  // What is left after removing such a band.
  IRECT GetReducedFromTop(float h) const { return IRECT(L, T + h, R, B); }
  IRECT GetReducedFromBottom(float h) const { return IRECT(L, T, R, B - h); }
  IRECT GetReducedFromLeft(float w) const { return IRECT(L + w, T, R, B); }
  IRECT GetReducedFromRight(float w) const { return IRECT(L, T, R - w, B); }
  // Cuts the band off this rectangle and returns it.
  IRECT ReduceFromTop(float h);
  IRECT ReduceFromBottom(float h);
  IRECT ReduceFromLeft(float w);
  IRECT ReduceFromRight(float w);
  // Slice index of n equal horizontal bands (rows), top first / vertical bands (columns), left
  // first. n > 0, 0 <= index < n.
  IRECT SubRectVertical(int n, int index) const;
  IRECT SubRectHorizontal(int n, int index) const;
  // The cell at row, column of an nRows x nColumns grid; by index, cells count row by row.
  IRECT GetGridCell(int row, int column, int nRows, int nColumns) const;
  IRECT GetGridCell(int cellIndex, int nRows, int nColumns) const;
  // A w x h rectangle with the same centre.
  IRECT GetCentredInside(float w, float h) const;
  IRECT GetCentredInside(float size) const { return GetCentredInside(size, size); }
  // The middle band of height 2 h (MidV) or width 2 w (MidH).
  IRECT GetMidVPadded(float h) const { return IRECT(L, MH() - h, R, MH() + h); }
  IRECT GetMidHPadded(float w) const { return IRECT(MW() - w, T, MW() + w, B); }
  // The point clamped into the rectangle.
  void Constrain(float& x, float& y) const;
};

std::ostream& operator<<(std::ostream& os, const IRECT& r);

// A redraw region: a few rectangles whose union is the area to draw. Adding merges rectangles
// that overlap; past kMaxRects the region collapses to its bounds, which keeps the cost of
// clipping and of the intersection tests flat however many controls are dirty.
class IRECTList {
public:
  static constexpr size_t kMaxRects = 16;

  // Degenerate rectangles are ignored.
  void Add(const IRECT& rect);
  void Clear() { mRects.clear(); }
  bool Empty() const { return mRects.empty(); }
  size_t Size() const { return mRects.size(); }
  const IRECT& Get(size_t i) const { return mRects[i]; }
  const std::vector<IRECT>& Rects() const { return mRects; }
  bool Intersects(const IRECT& rect) const;
  IRECT Bounds() const;

private:
  std::vector<IRECT> mRects;
};

} // namespace igraphics
} // namespace iplug
