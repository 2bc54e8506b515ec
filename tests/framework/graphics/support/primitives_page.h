// The primitives page: a 600 x 400 editor page of 24 cells, each showing one drawing primitive
// (shapes, arcs, lines, grid, gradients, bitmaps, JPEG, SVG, blend, path, text alignments,
// clipping, ill-formed UTF-8, rotation) over a gradient background, with a caption. The tests
// render it at 1x and 2x and probe it; the benchmark redraws it; docs/ shows it.
#pragma once

#include <string>
#include <vector>

#include "framework/graphics/igraphics.h"

namespace kestrane::testing {

struct PixelProbe {
  const char* what;
  float x; // editor units
  float y;
  iplug::igraphics::IColor expected;
  int tolerance; // per channel
};

class PrimitivesPage {
public:
  static constexpr int kWidth = 600;
  static constexpr int kHeight = 400;
  static constexpr int kColumns = 6;
  static constexpr int kRows = 4;

  // Writes the page's images into folder: "Pattern.png" (40 x 40, four coloured quadrants) with
  // its "Pattern@2x.png", "Photo.jpg" (64 x 48 gradient) and "Icon.svg" (60 x 30).
  static void WriteAssets(const std::string& folder);
  // Loads Roboto and the assets (the resource folder must hold them) and attaches the page's
  // controls: the background, then one control per cell. Returns the cell controls.
  static std::vector<iplug::igraphics::IControl*> Attach(iplug::igraphics::IGraphics& g);
  // The bounds of cell i (row by row).
  static iplug::igraphics::IRECT Cell(int i);
  // The drawing area of a cell (inside its margin, above its caption).
  static iplug::igraphics::IRECT Area(int i);
  // Points whose colour the page fixes, at any scale.
  static std::vector<PixelProbe> Probes();
};

} // namespace kestrane::testing
