// ProbeControl: a control that fills its bounds with one colour and logs every call the
// graphics object makes on it ("down Name 12,34", "over Name", "key Name 27" ...) into a log the
// test shares between controls, so the order of events across controls can be checked
// [test GUI thread].
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/icontrol.h"
#include "framework/graphics/igraphics.h"

namespace kestrane::testing {

using EventLog = std::vector<std::string>;

class ProbeControl : public iplug::igraphics::IControl {
public:
  ProbeControl(const iplug::igraphics::IRECT& bounds, std::string name, EventLog& log,
               iplug::igraphics::IColor color = iplug::igraphics::COLOR_GRAY, int paramIdx = iplug::kNoParameter);

  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  bool OnKeyDown(float x, float y, const iplug::igraphics::IKeyPress& key) override;
  void OnRescale() override;
  void OnResize() override;
  void OnAttached() override;
  void OnMsgFromDelegate(int msgTag, int dataSize, const void* pData) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  void OnTextEntryCompletion(const char* str, int valIdx) override;

  // Keys with this code are handled (OnKeyDown returns true); kVK_NONE handles none.
  int handlesKey = 0;
  // Log "over" only once per arrival instead of at every move.
  bool logEveryOver = false;
  int draws = 0;
  iplug::igraphics::IColor color;

private:
  void Log(const std::string& what, const std::string& detail = "");
  std::string mName;
  EventLog& mLog;
};

} // namespace kestrane::testing
