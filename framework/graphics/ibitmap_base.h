// IBitmapBase: the mix-in of controls drawn with a bitmap [GUI thread].
//
// It holds the control's bitmap and can reload it by its resource name for the current screen
// scale (rounded up), keeping its frame count and orientation, as a control's OnRescale needs.
#pragma once

#include "framework/graphics/ibitmap.h"

namespace iplug {
namespace igraphics {

class IControl;

class IBitmapBase {
public:
  explicit IBitmapBase(const IBitmap& bitmap)
      : mBitmap(bitmap)
  {
  }
  virtual ~IBitmapBase() = default;

  // The control the mix-in belongs to (its constructor passes this).
  void AttachIControl(IControl* control) { mControl = control; }
  const IBitmap& GetBitmap() const { return mBitmap; }
  // Replaces the bitmap and redraws the control.
  void SetBitmap(const IBitmap& bitmap);
  // Reloads the bitmap for ceil(screen scale); keeps the old one when the control is not
  // attached or the reload fails.
  void ReloadBitmapForScale();

protected:
  IBitmap mBitmap;
  IControl* mControl = nullptr;
};

} // namespace igraphics
} // namespace iplug
