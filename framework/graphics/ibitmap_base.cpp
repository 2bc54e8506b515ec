#include "framework/graphics/ibitmap_base.h"

#include <cmath>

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
  const int scale = static_cast<int>(std::ceil(graphics->GetScreenScale()));
  IBitmap reloaded =
      graphics->LoadBitmap(mBitmap.GetResourceName().c_str(), mBitmap.N(), mBitmap.GetFramesAreHorizontal(), scale);
  if (reloaded.IsValid())
    SetBitmap(reloaded);
}

} // namespace igraphics
} // namespace iplug
