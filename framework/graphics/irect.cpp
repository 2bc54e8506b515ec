/*
 * Computes rectangles from rectangles and keeps the merged list that describes a redraw region.
 * Most operations return a new IRECT and leave the source alone, while the ReduceFrom methods also
 * move one edge of the source, so successive calls carve a layout in order. IRECTList::Add builds
 * on Intersects and Union so that stored rectangles never overlap, and falls back to Bounds when
 * the list grows too long.
 */
#include "framework/graphics/irect.h"

#include <cassert>

namespace iplug {
namespace igraphics {

IRECT IRECT::Intersect(const IRECT& rhs) const
{
  // Rectangles that merely share an edge do not intersect; without this test, separated ones would
  // give a rectangle turned inside out.
  if (!Intersects(rhs))
    return IRECT();
  return IRECT(std::max(L, rhs.L), std::max(T, rhs.T), std::min(R, rhs.R), std::min(B, rhs.B));
}

IRECT IRECT::Union(const IRECT& rhs) const
{
  if (Empty())
    return rhs;
  if (rhs.Empty())
    return *this;
  return IRECT(std::min(L, rhs.L), std::min(T, rhs.T), std::max(R, rhs.R), std::max(B, rhs.B));
}

IRECT IRECT::GetShrunk(float amount) const
{
  // Capping at half the size makes opposite edges meet at the centre: a width of 10 shrunk by 8
  // moves each side by 5.
  const float x = std::min(amount, 0.5f * W());
  const float y = std::min(amount, 0.5f * H());
  return IRECT(L + x, T + y, R - x, B - y);
}

IRECT IRECT::GetScaledAboutCentre(float scale) const
{
  const float hw = 0.5f * W() * scale;
  const float hh = 0.5f * H() * scale;
  return IRECT(MW() - hw, MH() - hh, MW() + hw, MH() + hh);
}

IRECT IRECT::GetPixelAligned(float scale) const
{
  // Written as a negation so that NaN is turned away along with zero and negative scales.
  if (!(scale > 0.0f))
    return *this;
  return IRECT(std::floor(L * scale) / scale, std::floor(T * scale) / scale, std::ceil(R * scale) / scale,
               std::ceil(B * scale) / scale);
}

IRECT IRECT::ReduceFromTop(float h)
{
  // The band must be taken before T moves. The height is not clamped, so an h above H() leaves
  // this rectangle inside out.
  const IRECT band = GetFromTop(h);
  T += h;
  return band;
}

IRECT IRECT::ReduceFromBottom(float h)
{
  const IRECT band = GetFromBottom(h);
  B -= h;
  return band;
}

IRECT IRECT::ReduceFromLeft(float w)
{
  const IRECT band = GetFromLeft(w);
  L += w;
  return band;
}

IRECT IRECT::ReduceFromRight(float w)
{
  const IRECT band = GetFromRight(w);
  R -= w;
  return band;
}

IRECT IRECT::SubRectVertical(int n, int index) const
{
  assert(n > 0 && index >= 0 && index < n);
  const float h = H() / static_cast<float>(n);
  const float t = T + h * static_cast<float>(index);
  // The last band ends exactly at B, so the bands tile the rectangle without a rounding gap.
  return IRECT(L, t, R, index == n - 1 ? B : t + h);
}

IRECT IRECT::SubRectHorizontal(int n, int index) const
{
  assert(n > 0 && index >= 0 && index < n);
  const float w = W() / static_cast<float>(n);
  const float l = L + w * static_cast<float>(index);
  return IRECT(l, T, index == n - 1 ? R : l + w, B);
}

IRECT IRECT::GetGridCell(int row, int column, int nRows, int nColumns) const
{
  return SubRectVertical(nRows, row).SubRectHorizontal(nColumns, column);
}

IRECT IRECT::GetGridCell(int cellIndex, int nRows, int nColumns) const
{
  assert(nColumns > 0);
  // With 3 columns, index 5 is row 1, column 2.
  return GetGridCell(cellIndex / nColumns, cellIndex % nColumns, nRows, nColumns);
}

IRECT IRECT::GetCentredInside(float w, float h) const
{
  return IRECT(MW() - 0.5f * w, MH() - 0.5f * h, MW() + 0.5f * w, MH() + 0.5f * h);
}

void IRECT::Constrain(float& x, float& y) const
{
  // std::clamp needs L <= R and T <= B. The result may equal R or B, which Contains excludes.
  x = std::clamp(x, L, R);
  y = std::clamp(y, T, B);
}

std::ostream& operator<<(std::ostream& os, const IRECT& r)
{
  return os << "(" << r.L << ", " << r.T << ", " << r.R << ", " << r.B << ")";
}

void IRECTList::Add(const IRECT& rect)
{
  if (rect.IsDegenerate())
    return;
  IRECT merged = rect;
  // Absorb every rectangle the new one touches; a union can reach further ones, so repeat.
  bool grew = true;
  // With (0,0,10,30) and (20,20,30,30) stored, adding (5,0,25,10) first absorbs the former, and
  // only the union (0,0,25,30) reaches the latter. Each repeat removes one entry, so the loop
  // ends.
  while (grew) {
    grew = false;
    for (size_t i = 0; i < mRects.size(); ++i) {
      if (mRects[i].Intersects(merged) || merged.Contains(mRects[i])) {
        merged = merged.Union(mRects[i]);
        mRects.erase(mRects.begin() + static_cast<std::ptrdiff_t>(i));
        grew = true;
        break;
      }
    }
  }
  mRects.push_back(merged);
  if (mRects.size() > kMaxRects) {
    const IRECT bounds = Bounds();
    mRects.assign(1, bounds);
  }
}

bool IRECTList::Intersects(const IRECT& rect) const
{
  for (const IRECT& r : mRects) {
    if (r.Intersects(rect))
      return true;
  }
  return false;
}

IRECT IRECTList::Bounds() const
{
  // Starts all zero, which Union ignores, so an empty list yields the all-zero rectangle.
  IRECT bounds;
  for (const IRECT& r : mRects)
    bounds = bounds.Union(r);
  return bounds;
}

} // namespace igraphics
} // namespace iplug
