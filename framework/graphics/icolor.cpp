/*
 * Implements the colour arithmetic, the colour code parser, the blend weight rule and the gradient
 * factories. The colour methods return a changed copy, except Clamp, which works in place.
 */
#include "framework/graphics/icolor.h"

#include <algorithm>
#include <cmath>

namespace iplug {
namespace igraphics {

namespace {

int Clamp255(int v) { return std::clamp(v, 0, 255); }

int HexDigit(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

IColor IColor::WithAlpha(int alpha) const { return IColor(Clamp255(alpha), R, G, B); }

IColor IColor::WithOpacity(float opacity) const
{
  // A NaN or infinite opacity counts as 1 and leaves the alpha as it is; an alpha of 255 at 0.5
  // gives 127.5, which rounds to 128.
  const float o = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 1.0f;
  return IColor(static_cast<int>(std::lround(static_cast<float>(A) * o)), R, G, B);
}

IColor IColor::WithAddedBrightness(int amount) const
{
  return IColor(A, Clamp255(R + amount), Clamp255(G + amount), Clamp255(B + amount));
}

void IColor::Clamp()
{
  A = Clamp255(A);
  R = Clamp255(R);
  G = Clamp255(G);
  B = Clamp255(B);
}

std::optional<IColor> IColor::FromColorCode(std::string_view code)
{
  if (code.empty() || code[0] != '#' || (code.size() != 7 && code.size() != 9))
    return std::nullopt;
  int bytes[4] = {255, 0, 0, 0};
  const size_t n = (code.size() - 1) / 2;
  // Digit pairs fill the array from its end: "#RRGGBB" has n = 3, so writing starts at bytes[1]
  // and the alpha keeps its preset 255, while "#AARRGGBB" has n = 4 and overwrites it.
  int* out = bytes + (4 - n);
  for (size_t i = 0; i < n; ++i) {
    const int hi = HexDigit(code[1 + 2 * i]);
    const int lo = HexDigit(code[2 + 2 * i]);
    if (hi < 0 || lo < 0)
      return std::nullopt;
    out[i] = hi * 16 + lo;
  }
  return IColor(bytes[0], bytes[1], bytes[2], bytes[3]);
}

float BlendWeight(const IBlend* blend)
{
  // A NaN or infinite weight is treated like a missing blend.
  if (!blend || !std::isfinite(blend->mWeight))
    return 1.0f;
  return std::clamp(blend->mWeight, 0.0f, 1.0f);
}

IPattern IPattern::CreateLinearGradient(float x1, float y1, float x2, float y2, std::vector<IColorStop> stops)
{
  IPattern p;
  p.mType = EPatternType::Linear;
  // Replaces the black stop that the default constructor added, so an empty list leaves the
  // pattern with no stops.
  p.mStops = std::move(stops);
  p.mX1 = x1;
  p.mY1 = y1;
  p.mX2 = x2;
  p.mY2 = y2;
  return p;
}

IPattern IPattern::CreateRadialGradient(float x, float y, float r, std::vector<IColorStop> stops)
{
  IPattern p;
  p.mType = EPatternType::Radial;
  p.mStops = std::move(stops);
  p.mX1 = x;
  p.mY1 = y;
  p.mRadius = r;
  return p;
}

} // namespace igraphics
} // namespace iplug
