/*
 * Builds a colour set in two layers: the defaults first, then the caller's list over them from the
 * front.
 */
#include "framework/graphics/ivstyle.h"

#include <cassert>

namespace iplug {
namespace igraphics {

IVColorSpec::IVColorSpec(std::initializer_list<IColor> colors)
{
  assert(colors.size() <= static_cast<size_t>(kNumVColors));
  ResetColors();
  size_t i = 0;
  for (const IColor& c : colors) {
    // Where NDEBUG removes the assert, this check still keeps a longer list from writing past the
    // array.
    if (i >= mColors.size())
      break;
    mColors[i++] = c;
  }
}

void IVColorSpec::ResetColors()
{
  // The order must follow EVColor, since GetColor indexes by role.
  mColors = {DEFAULT_BGCOLOR, DEFAULT_FGCOLOR, DEFAULT_PRCOLOR, DEFAULT_FRCOLOR, DEFAULT_HLCOLOR,
             DEFAULT_SHCOLOR, DEFAULT_X1COLOR, DEFAULT_X2COLOR, DEFAULT_X3COLOR};
}

} // namespace igraphics
} // namespace iplug
