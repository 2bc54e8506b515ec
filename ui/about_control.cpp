#include "ui/about_control.h"

#include <string>

#include "framework/graphics/igraphics.h"
#include "framework/graphics/iurl_control.h"
#include "framework/graphics/ivlabel_control.h"
#include "framework/plugin/iplug_api_base.h"
#include "ui/palette.h"
#include "ui/text_fit.h"
#include "ui/third_party_notices.h"
#include "ui/web_addresses.h"

using namespace iplug::igraphics;

namespace {

constexpr int kRows = 6;

// "Version v1.1.1 x86-64 APP": the plug-in's version, the processor and the plug-in format.
std::string VersionLine(const iplug::IPlugAPIBase* plugin)
{
  const int version = plugin ? plugin->GetPluginVersion() : 0;
  iplug::WDL_String number;
  number.SetFormatted(64, "v%d.%d.%d", (version >> 16) & 0xFFFF, (version >> 8) & 0xFF, version & 0xFF);
  iplug::WDL_String line;
  line.SetFormatted(256, "Version %s %s %s", number.Get(), "x86-64", plugin ? plugin->GetAPIStr() : "");
  return line.str();
}

} // namespace

AboutControl::AboutControl(const IRECT& bounds, const IVStyle& style, const IText& linkText)
    : IContainerBase(bounds)
    , mStyle(style)
    , mLinkText(linkText)
{
}

AboutControl::~AboutControl() = default;

void AboutControl::OnAttached()
{
  IGraphics* g = GetUI();
  const std::string version = VersionLine(GetDelegate());
  // A row is shorter than a line of the page's field text: the lines are drawn at the size
  // whose line height fits the row, so that no descender is cut off.
  const float rowHeight = mRECT.H() / kRows;
  const IVStyle style = mStyle.WithValueText(FitTextHeight(*g, mStyle.valueText, rowHeight));
  const IText linkText = FitTextHeight(*g, mLinkText, rowHeight);
  const auto row = [&](int i) { return mRECT.SubRectVertical(kRows, i); };
  AddChildControl(new IVLabelControl(row(0), "Kestrane", style));
  AddChildControl(new IVLabelControl(row(1), "By Tollmere", style));
  AddChildControl(new IVLabelControl(row(2), version.c_str(), style));
  // The links: white, fainter under the mouse and once clicked.
  AddChildControl(new IURLControl(row(3), "Based on CorvalisPlugin", kBaseProjectRepositoryURL, linkText,
                                  COLOR_TRANSPARENT, LinkColor, PressedLinkColor));
  AddChildControl(
      new IURLControl(row(4), kMakerSiteText, kMakerSiteURL, linkText, COLOR_TRANSPARENT, LinkColor, PressedLinkColor));
  AddChildControl(new ThirdPartyNoticesControl(row(5), linkText));
}
