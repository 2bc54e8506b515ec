// AboutControl: the settings page's about box: the product, its maker and version, and links to
// the base project, the maker's site and the third-party notices [GUI thread].
#pragma once

#include "framework/graphics/icontainer_base.h"
#include "framework/graphics/itext.h"
#include "framework/graphics/ivstyle.h"

class AboutControl : public iplug::igraphics::IContainerBase {
public:
  // style: the plain lines' style (its value text); linkText: the links' text (white).
  AboutControl(const iplug::igraphics::IRECT& bounds, const iplug::igraphics::IVStyle& style,
               const iplug::igraphics::IText& linkText);
  ~AboutControl() override;

  // Six rows of the full width: "Kestrane", "By Tollmere", the version line, then the links
  // "Based on CorvalisPlugin", the maker's site and "Third party notices".
  void OnAttached() override;

private:
  iplug::igraphics::IVStyle mStyle;
  iplug::igraphics::IText mLinkText;
};
