// IContainerBaseWithNamedChildren: a container whose children can also be found by a name
// given when they are added [GUI thread].
//
// The settings page and its model information are such containers; the plug-in's handlers
// reach their rows by name ("ModelInfo", then "sampleRate").
#pragma once

#include <map>
#include <string>

#include "framework/graphics/icontainer_base.h"

class IContainerBaseWithNamedChildren : public iplug::igraphics::IContainerBase {
public:
  using IContainerBase::IContainerBase;

  // [after attachment, normally from OnAttached] Adds child (no group) under name and tag, as
  // AddChildControl does. A name added twice refers to the later child. Returns child.
  iplug::igraphics::IControl* AddNamedChildControl(iplug::igraphics::IControl* child, const char* name,
                                                   int ctrlTag = iplug::kNoTag);
  // The child added under name; null for a name never added.
  iplug::igraphics::IControl* GetNamedChild(const char* name) const;

private:
  std::map<std::string, int> mChildNames; // name -> index in the child list
};
