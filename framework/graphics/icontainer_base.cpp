/*
 * Keeps a list of child controls and passes hiding and disabling on to them through their own
 * overrides, so nested containers pass them on in turn. AddChildControl needs the container to be
 * attached, because it hands the child to the container's graphics object.
 */
#include "framework/graphics/icontainer_base.h"

#include <cassert>

#include "framework/graphics/igraphics.h"

namespace iplug {
namespace igraphics {

IContainerBase::IContainerBase(const IRECT& bounds, int paramIdx, IActionFunction actionFunc)
    : IControl(bounds, paramIdx, std::move(actionFunc))
{
  SetIgnoreMouse(true);
}

void IContainerBase::Draw(IGraphics&) {}

void IContainerBase::Hide(bool hide)
{
  IControl::Hide(hide);
  for (IControl* child : mChildren)
    child->Hide(hide);
}

void IContainerBase::SetDisabled(bool disable)
{
  IControl::SetDisabled(disable);
  for (IControl* child : mChildren)
    child->SetDisabled(disable);
}

IControl* IContainerBase::AddChildControl(IControl* child, int ctrlTag, const char* group)
{
  assert(GetUI() != nullptr && "a container adds children once it is attached");
  // The call takes over the child even when it fails, so the caller must not use its pointer after
  // a null return.
  if (!GetUI()) {
    delete child;
    return nullptr;
  }
  // The parent is set before AttachControl, which runs the child's OnAttached, so the child can
  // already use GetParent there.
  child->SetParent(this);
  mChildren.push_back(child);
  GetUI()->AttachControl(child, ctrlTag, group);
  return child;
}

IControl* IContainerBase::GetChild(int idx) const
{
  if (idx < 0 || idx >= NChildren())
    return nullptr;
  return mChildren[static_cast<size_t>(idx)];
}

void IContainerBase::ForAllChildrenFunc(const std::function<void(int childIdx, IControl* child)>& func)
{
  for (int i = 0; i < NChildren(); ++i)
    func(i, mChildren[static_cast<size_t>(i)]);
}

} // namespace igraphics
} // namespace iplug
