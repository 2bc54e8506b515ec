// IContainerBase: a control that groups other controls, its children [GUI thread].
//
// Children are attached to the graphics object like any control, but from the container's
// OnAttached (AddChildControl), so in the drawing order they follow the container directly;
// the container keeps them in its child list, in order, and is their parent. Hiding or
// disabling the container does the same to every child through the child's own Hide and
// SetDisabled. A container draws nothing itself and takes no mouse unless it says so
// (SetIgnoreMouse(false)), so clicks reach its children.
#pragma once

#include <functional>
#include <vector>

#include "framework/graphics/icontrol.h"

namespace iplug {
namespace igraphics {

class IContainerBase : public IControl {
public:
  explicit IContainerBase(const IRECT& bounds, int paramIdx = kNoParameter, IActionFunction actionFunc = nullptr);

  void Draw(IGraphics& g) override;
  void Hide(bool hide) override;
  void SetDisabled(bool disable) override;

  // [after attachment, normally from OnAttached] Attaches child to the graphics object with tag
  // and group, makes this its parent and appends it to the children. Returns child.
  IControl* AddChildControl(IControl* child, int ctrlTag = kNoTag, const char* group = "");
  // Null for an index outside the list.
  IControl* GetChild(int idx) const;
  int NChildren() const { return static_cast<int>(mChildren.size()); }
  void ForAllChildrenFunc(const std::function<void(int childIdx, IControl* child)>& func);

protected:
  // Owned by the graphics object, like every attached control.
  std::vector<IControl*> mChildren;
};

} // namespace igraphics
} // namespace iplug
