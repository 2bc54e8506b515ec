#include "ui/icontainer_base_with_named_children.h"

using namespace iplug::igraphics;

IControl* IContainerBaseWithNamedChildren::AddNamedChildControl(IControl* child, const char* name, int ctrlTag)
{
  const int index = NChildren();
  IControl* added = AddChildControl(child, ctrlTag);
  if (added)
    mChildNames[name ? name : ""] = index;
  return added;
}

IControl* IContainerBaseWithNamedChildren::GetNamedChild(const char* name) const
{
  const auto it = mChildNames.find(name ? name : "");
  // A name never added has no entry, so it finds nothing rather than the first child.
  return it == mChildNames.end() ? nullptr : GetChild(it->second);
}
