// IColor, IBlend and IPattern: what a drawing call paints with [any thread; value types].
//
// A colour is four integers 0..255, alpha first (A, R, G, B), not premultiplied. A blend is the
// compositing operator and a weight 0..1 that multiplies the alpha of whatever is drawn with it
// (a control's blend carries its opacity). A pattern is a solid colour or a linear or radial
// gradient with colour stops.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace iplug {
namespace igraphics {

struct IColor {
  int A = 255;
  int R = 0;
  int G = 0;
  int B = 0;

  constexpr IColor() = default;
  constexpr IColor(int a, int r, int g, int b)
      : A(a)
      , R(r)
      , G(g)
      , B(b)
  {
  }

  bool operator==(const IColor& rhs) const = default;

  // The same colour with its alpha replaced (limited to 0..255).
  IColor WithAlpha(int alpha) const;
  // The same colour with its alpha multiplied by opacity (0..1).
  IColor WithOpacity(float opacity) const;
  // Red, green and blue each raised by amount and limited to 0..255; alpha unchanged. The accent
  // colours' lighter variant is WithAddedBrightness(25).
  IColor WithAddedBrightness(int amount) const;
  // Every component limited to 0..255.
  void Clamp();

  // Parses "#RRGGBB" (alpha 255) or "#AARRGGBB", hex digits in either case. Anything else (no
  // "#", another length, a non-hex digit, an empty text) gives no colour, so a caller that
  // applies the result only when there is one changes nothing.
  static std::optional<IColor> FromColorCode(std::string_view code);
};

inline constexpr IColor COLOR_TRANSPARENT(0, 0, 0, 0);
inline constexpr IColor COLOR_TRANSLUCENT(10, 0, 0, 0);
inline constexpr IColor COLOR_BLACK(255, 0, 0, 0);
inline constexpr IColor COLOR_WHITE(255, 255, 255, 255);
inline constexpr IColor COLOR_GRAY(255, 127, 127, 127);
inline constexpr IColor COLOR_LIGHT_GRAY(255, 240, 240, 240);
inline constexpr IColor COLOR_MID_GRAY(255, 200, 200, 200);
inline constexpr IColor COLOR_DARK_GRAY(255, 70, 70, 70);
inline constexpr IColor COLOR_RED(255, 255, 0, 0);
inline constexpr IColor COLOR_GREEN(255, 0, 255, 0);
inline constexpr IColor COLOR_BLUE(255, 0, 0, 255);
inline constexpr IColor COLOR_YELLOW(255, 255, 255, 0);
inline constexpr IColor COLOR_ORANGE(255, 255, 127, 0);

// Compositing operators; Default is "over".
enum class EBlend { Default, Clobber, SrcOver, SrcIn, SrcOut, SrcAtop, DstOver, DstIn, DstOut, DstAtop, Add, XOR };

struct IBlend {
  EBlend mMethod = EBlend::Default;
  float mWeight = 1.0f;

  constexpr IBlend() = default;
  constexpr explicit IBlend(EBlend method, float weight = 1.0f)
      : mMethod(method)
      , mWeight(weight)
  {
  }
  bool operator==(const IBlend& rhs) const = default;
};

// The weight of an optional blend, limited to 0..1 (1 without a blend).
float BlendWeight(const IBlend* blend);

struct IColorStop {
  IColor mColor;
  float mOffset = 0.0f; // 0..1 along the gradient

  bool operator==(const IColorStop& rhs) const = default;
};

enum class EPatternType { Solid, Linear, Radial };

// A gradient's coordinates are editor units: linear from (x1, y1) to (x2, y2); radial centred at
// (x1, y1) with radius r.
struct IPattern {
  EPatternType mType = EPatternType::Solid;
  std::vector<IColorStop> mStops;
  float mX1 = 0.0f;
  float mY1 = 0.0f;
  float mX2 = 0.0f;
  float mY2 = 0.0f;
  float mRadius = 0.0f;

  IPattern() { mStops.push_back({COLOR_BLACK, 0.0f}); }
  // A solid colour (implicit, so a colour can be passed where a pattern is expected).
  IPattern(const IColor& color) { mStops.push_back({color, 0.0f}); }

  static IPattern CreateLinearGradient(float x1, float y1, float x2, float y2, std::vector<IColorStop> stops);
  static IPattern CreateRadialGradient(float x, float y, float r, std::vector<IColorStop> stops);

  int NStops() const { return static_cast<int>(mStops.size()); }
  const IColorStop& GetStop(int i) const { return mStops.at(static_cast<size_t>(i)); }
  bool operator==(const IPattern& rhs) const = default;
};

} // namespace igraphics
} // namespace iplug
