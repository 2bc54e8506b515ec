#include "framework/graphics/ibitmap_base.h"

#include "framework/graphics/igraphics.h"

namespace iplug {
namespace igraphics {

void IBitmapBase::SetBitmap(const IBitmap& bitmap)
{
  mBitmap = bitmap;
  if (mControl)
    mControl->SetDirty(false);
}

void IBitmapBase::ReloadBitmapForScale()
{
  IGraphics* graphics = mControl ? mControl->GetUI() : nullptr;
  if (!graphics || mBitmap.GetResourceName().empty())
    return;
  // Target scale 0: the graphics object's own rule, the screen scale rounded up.
  IBitmap reloaded =
      graphics->LoadBitmap(mBitmap.GetResourceName().c_str(), mBitmap.N(), mBitmap.GetFramesAreHorizontal());
  if (reloaded.IsValid())
    SetBitmap(reloaded);
}

} // namespace igraphics
} // namespace iplug
