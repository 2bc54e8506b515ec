// IText: how a text is drawn (font, size, colour, alignment, angle) and the colours of a text
// entry opened over it [any thread; a value type].
//
// The font is the identifier given to IGraphics::LoadFont ("Roboto-Regular"); an identifier that
// was never loaded draws with the first font loaded, and with no font loaded no text is drawn. The size is in editor
// units (the height of the em square), so a 17-point text is 17 units at draw scale 1.
#pragma once

#include <string>

#include "framework/graphics/icolor.h"

namespace iplug {
namespace igraphics {

enum class EAlign { Near, Center, Far };
enum class EVAlign { Top, Middle, Bottom };

inline constexpr const char* DEFAULT_FONT = "Roboto-Regular";
inline constexpr float DEFAULT_TEXT_SIZE = 14.0f;
inline constexpr IColor DEFAULT_TEXT_FGCOLOR = COLOR_BLACK;
inline constexpr IColor DEFAULT_TEXTENTRY_BGCOLOR = COLOR_WHITE;
inline constexpr IColor DEFAULT_TEXTENTRY_FGCOLOR = COLOR_BLACK;

struct IText {
  std::string mFont = DEFAULT_FONT;
  float mSize = DEFAULT_TEXT_SIZE;
  IColor mFGColor = DEFAULT_TEXT_FGCOLOR;
  IColor mTextEntryBGColor = DEFAULT_TEXTENTRY_BGCOLOR;
  IColor mTextEntryFGColor = DEFAULT_TEXTENTRY_FGCOLOR;
  float mAngle = 0.0f; // degrees, clockwise, about the centre of the bounds the text is drawn in
  EAlign mAlign = EAlign::Center;
  EVAlign mVAlign = EVAlign::Middle;

  IText() = default;
  IText(float size, const IColor& color = DEFAULT_TEXT_FGCOLOR, const char* font = DEFAULT_FONT,
        EAlign align = EAlign::Center, EVAlign valign = EVAlign::Middle, float angle = 0.0f,
        const IColor& textEntryBGColor = DEFAULT_TEXTENTRY_BGCOLOR,
        const IColor& textEntryFGColor = DEFAULT_TEXTENTRY_FGCOLOR)
      : mFont(font ? font : DEFAULT_FONT)
      , mSize(size)
      , mFGColor(color)
      , mTextEntryBGColor(textEntryBGColor)
      , mTextEntryFGColor(textEntryFGColor)
      , mAngle(angle)
      , mAlign(align)
      , mVAlign(valign)
  {
  }
  IText(float size, EVAlign valign, const IColor& color = DEFAULT_TEXT_FGCOLOR)
      : IText(size, color, DEFAULT_FONT, EAlign::Center, valign)
  {
  }
  IText(float size, EAlign align, const IColor& color = DEFAULT_TEXT_FGCOLOR)
      : IText(size, color, DEFAULT_FONT, align)
  {
  }

  IText WithFont(const char* font) const { return With(&IText::mFont, std::string(font ? font : DEFAULT_FONT)); }
  IText WithSize(float size) const { return With(&IText::mSize, size); }
  IText WithFGColor(const IColor& color) const { return With(&IText::mFGColor, color); }
  IText WithTEColors(const IColor& bg, const IColor& fg) const
  {
    IText t = *this;
    t.mTextEntryBGColor = bg;
    t.mTextEntryFGColor = fg;
    return t;
  }
  IText WithAngle(float angle) const { return With(&IText::mAngle, angle); }
  IText WithAlign(EAlign align) const { return With(&IText::mAlign, align); }
  IText WithVAlign(EVAlign valign) const { return With(&IText::mVAlign, valign); }

  bool operator==(const IText& rhs) const = default;

private:
  template <typename T> IText With(T IText::*field, T value) const
  {
    IText t = *this;
    t.*field = std::move(value);
    return t;
  }
};

inline const IText DEFAULT_TEXT = IText();

} // namespace igraphics
} // namespace iplug
