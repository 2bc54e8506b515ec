/*
 * Turns each call on the control into one line of text in the shared log, in the form event, name,
 * detail. The handlers build only the detail and leave the rest to Log, so tests can compare whole
 * strings. Drawing is the exception: it is counted in draws and not logged.
 */
#include "tests/framework/graphics/support/probe_control.h"

#include <cmath>

#include "framework/graphics/ipopup_menu.h"

using namespace iplug::igraphics;

namespace kestrane::testing {

namespace {

// Built with appends: GCC 12 warns falsely about " " + std::to_string(...).
std::string Number(float v) { return std::to_string(static_cast<int>(std::lround(v))); }

// Rounds to whole units, so 12.4, 33.6 becomes "12,34".
std::string Position(float x, float y)
{
  std::string s = Number(x);
  s += ',';
  s += Number(y);
  return s;
}

} // namespace

// The log is kept by reference and must outlive the control.
ProbeControl::ProbeControl(const IRECT& bounds, std::string name, EventLog& log, IColor fill, int paramIdx)
    : IControl(bounds, paramIdx)
    , color(fill)
    , mName(std::move(name))
    , mLog(log)
{
}

// An empty detail adds no trailing space, so the entry is exactly "out Name".
void ProbeControl::Log(const std::string& what, const std::string& detail)
{
  std::string entry = what;
  entry += ' ';
  entry += mName;
  if (!detail.empty()) {
    entry += ' ';
    entry += detail;
  }
  mLog.push_back(entry);
}

void ProbeControl::Draw(IGraphics& g)
{
  ++draws;
  g.FillRect(color, mRECT, &mBlend);
}

void ProbeControl::OnMouseDown(float x, float y, const IMouseMod&) { Log("down", Position(x, y)); }
void ProbeControl::OnMouseUp(float x, float y, const IMouseMod&) { Log("up", Position(x, y)); }

// Gives the position, then the movement after a "d", as in "drag Name 30,40 d5,-2".
void ProbeControl::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod&)
{
  std::string detail = Position(x, y);
  detail += " d";
  detail += Position(dX, dY);
  Log("drag", detail);
}

void ProbeControl::OnMouseDblClick(float, float, const IMouseMod&) { Log("double"); }
void ProbeControl::OnMouseWheel(float, float, const IMouseMod&, float d) { Log("wheel", Number(d)); }

void ProbeControl::OnMouseOver(float x, float y, const IMouseMod& mod)
{
  // Read before the base handler runs, so it holds the state from before this move.
  const bool arriving = !mMouseIsOver;
  IControl::OnMouseOver(x, y, mod);
  if (arriving || logEveryOver)
    Log("over");
}

void ProbeControl::OnMouseOut()
{
  IControl::OnMouseOut();
  Log("out");
}

bool ProbeControl::OnKeyDown(float, float, const IKeyPress& key)
{
  // Logged before the decision, so keys that the control declines appear too.
  Log("key", std::to_string(key.VK));
  return handlesKey != 0 && key.VK == handlesKey;
}

void ProbeControl::OnRescale() { Log("rescale"); }
void ProbeControl::OnResize() { Log("resize"); }
void ProbeControl::OnAttached() { Log("attached"); }

void ProbeControl::OnMsgFromDelegate(int msgTag, int dataSize, const void* pData)
{
  std::string detail = std::to_string(msgTag);
  // The bytes are appended by length, so the data needs no terminator and may contain NULs.
  // Without data the entry ends at the tag.
  if (pData && dataSize > 0) {
    detail += ' ';
    detail.append(static_cast<const char*>(pData), static_cast<size_t>(dataSize));
  }
  Log("msg", detail);
}

void ProbeControl::OnPopupMenuSelection(IPopupMenu* menu, int)
{
  // A null menu means that nothing was chosen.
  Log("menu", menu ? std::to_string(menu->GetChosenItemIdx()) : std::string("dismissed"));
}

void ProbeControl::OnTextEntryCompletion(const char* str, int) { Log("text", str); }

} // namespace kestrane::testing
