/*
 * Actions that controls and the plug-in trigger on the open editor. The show and hide functions
 * start from a calling control, climb to its graphics object and find their targets by tag, so no
 * pointer to another control is kept between calls. A missing caller or editor ends them early.
 */
#include "ui/editor_actions.h"

#include "framework/graphics/igraphics.h"
#include "framework/plugin/iplug_api_base.h"
#include "ui/editor_protocol.h"
#include "ui/qor_settings_page_control.h"
#include "ui/web_addresses.h"

using namespace iplug;
using namespace iplug::igraphics;

namespace {

void ShowOrHideSlimControls(IControl* caller, bool hide)
{
  IGraphics* ui = caller ? caller->GetUI() : nullptr;
  if (!ui)
    return;
  for (int tag : {kTagSlimBackdrop, kTagSlimKnob}) {
    if (IControl* control = ui->GetControlWithTag(tag))
      control->Hide(hide);
  }
  ui->SetAllControlsDirty();
}

} // namespace

void OpenDonatePage(IPlugAPIBase* plugin)
{
  if (IGraphics* ui = plugin ? plugin->GetUI() : nullptr)
    ui->OpenURL(kDonatePageURL);
}

void ShowSlimControls(IControl* caller) { ShowOrHideSlimControls(caller, false); }

void HideSlimControls(IControl* caller) { ShowOrHideSlimControls(caller, true); }

void ShowSettingsPage(IControl* caller)
{
  IGraphics* ui = caller ? caller->GetUI() : nullptr;
  if (!ui)
    return;
  // The cast gives null both when no control has the tag and when the control has another type, so
  // both cases change nothing.
  if (auto* page = dynamic_cast<QORSettingsPageControl*>(ui->GetControlWithTag(kTagSettingsPage)))
    page->HideAnimated(false);
}

void AllowMouseWhenDisabled(IControl* control)
{
  control->SetMouseOverWhenDisabled(true);
  control->SetMouseEventsWhenDisabled(true);
}
