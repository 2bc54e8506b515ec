// Named children: each name finds the child added under it, whatever the children added before
// or after it, and a name never added finds nothing.
#include <gtest/gtest.h>

#include "framework/graphics/igraphics.h"
#include "tests/framework/graphics/support/probe_control.h"
#include "ui/icontainer_base_with_named_children.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// Adds its four children when it is attached and keeps pointers to the named ones, so the test can
// compare identities and not just names.
class Page : public IContainerBaseWithNamedChildren {
public:
  Page(EventLog& log)
      : IContainerBaseWithNamedChildren(IRECT(0, 0, 100, 100))
      , mLog(log)
  {
  }
  void OnAttached() override
  {
    // "Plain" is given only to the probe and not registered with the container, so a lookup must
    // not find it.
    AddChildControl(new ProbeControl(mRECT, "Plain", mLog));
    first = AddNamedChildControl(new ProbeControl(mRECT, "First", mLog), "First", 5);
    second = AddNamedChildControl(new ProbeControl(mRECT, "Second", mLog), "Second");
    // Uses "First" a second time, which moves the name to this child.
    again = AddNamedChildControl(new ProbeControl(mRECT, "Again", mLog), "First");
  }
  IControl* first = nullptr;
  IControl* second = nullptr;
  IControl* again = nullptr;

private:
  EventLog& mLog;
};

} // namespace

TEST(IContainerBaseWithNamedChildren, NamesFindTheirChildrenAndUnknownNamesFindNothing)
{
  IGraphics g(nullptr, 100, 100);
  EventLog log;
  auto* page = static_cast<Page*>(g.AttachControl(new Page(log)));
  // Four children: reusing a name does not replace the earlier child, which the tag lookup below
  // still finds.
  ASSERT_EQ(page->NChildren(), 4);
  EXPECT_EQ(page->GetNamedChild("Second"), page->second);
  EXPECT_EQ(page->GetNamedChild("First"), page->again) << "a name added twice refers to the later child";
  EXPECT_EQ(g.GetControlWithTag(5), page->first);
  EXPECT_EQ(page->first->GetParent(), page);
  EXPECT_EQ(page->GetNamedChild("Plain"), nullptr);
  EXPECT_EQ(page->GetNamedChild("ModelInfo"), nullptr);
  EXPECT_EQ(page->GetNamedChild(""), nullptr);
  // A null name is accepted and finds nothing.
  EXPECT_EQ(page->GetNamedChild(nullptr), nullptr);
}
