/*
 * Fills a small panel of text rows and decides when it may be seen. Setting or clearing the
 * information writes the row, updates mHasInfo and then calls _FollowPage, which goes through
 * Hide. The rows exist only once OnAttached has run; before that the lookup finds no row and the
 * text is dropped, although the flag still changes.
 */
#include "ui/model_info_control.h"

#include <locale>
#include <sstream>
#include <string>

#include "framework/graphics/ivlabel_control.h"

using namespace iplug::igraphics;

ModelInfoControl::ModelInfoControl(const IRECT& bounds, const IVStyle& style)
    : IContainerBaseWithNamedChildren(bounds)
    , mStyle(style)
{
}

ModelInfoControl::~ModelInfoControl() = default;

void ModelInfoControl::OnAttached()
{
  AddChildControl(new IVLabelControl(mRECT.SubRectVertical(4, 0), "Model information:", mStyle));
  AddNamedChildControl(new IVLabelControl(mRECT.SubRectVertical(4, 1), "", mStyle), kSampleRateRowName);
}

void ModelInfoControl::Hide(bool hide)
{
  IContainerBaseWithNamedChildren::Hide(hide || !mHasInfo);
  SetDirty(false);
}

void ModelInfoControl::SetModelInfo(const ModelInfoValues& values)
{
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << "Sample rate: ";
  if (values.sampleRate)
    text << *values.sampleRate << " Hz";
  else
    text << "(Unknown)";
  if (auto* row = dynamic_cast<ITextControl*>(GetNamedChild(kSampleRateRowName)))
    row->SetStr(text.str().c_str());
  // The flag must be set before _FollowPage, because Hide reads it.
  mHasInfo = true;
  _FollowPage();
}

void ModelInfoControl::ClearModelInfo()
{
  if (auto* row = dynamic_cast<ITextControl*>(GetNamedChild(kSampleRateRowName)))
    row->SetStr("");
  mHasInfo = false;
  _FollowPage();
}

void ModelInfoControl::_FollowPage()
{
  // Outside a shown page the next show applies the rule; on a shown page it applies now.
  const IControl* page = GetParent();
  // Hide(false) serves both cases: after ClearModelInfo the false flag turns it into hiding.
  if (page && !page->IsHidden())
    Hide(false);
}
