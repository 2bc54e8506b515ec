/*
 * Inspects and drives another program's windows purely through the X connection held by the test
 * host. Windows are looked up from the root's children, and the ids found can be passed to the
 * functions that close a window or read its icons.
 */
#include "tests/app/x11_tools.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace app_integration {

using kestrane::testing::X11TestHost;

namespace {

std::string Title(Display* dpy, Window window)
{
  std::string title;
  XTextProperty property;
  if (XGetWMName(dpy, window, &property) && property.value) {
    title.assign(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
  }
  return title;
}

} // namespace

std::vector<unsigned long> TopLevelsTitled(X11TestHost& x, const std::string& title)
{
  std::vector<unsigned long> found;
  for (const unsigned long window : x.Children(DefaultRootWindow(x.Display()))) {
    // Unmapped windows are skipped before their title is fetched.
    if (x.GeometryOf(window).viewable && Title(x.Display(), window) == title)
      found.push_back(window);
  }
  return found;
}

void CloseWindow(X11TestHost& x, unsigned long window)
{
  Display* dpy = x.Display();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // which decides itself whether to close.
  XSendEvent(dpy, window, False, NoEventMask, &event);
  // XSendEvent only queues the request; without the flush it could sit in Xlib's buffer while the
  // test waits.
  XFlush(dpy);
}

std::vector<int> IconSizes(X11TestHost& x, unsigned long window)
{
  Display* dpy = x.Display();
  std::vector<int> sizes;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, window, XInternAtom(dpy, "_NET_WM_ICON", False), 0, 1 << 22, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) != Success ||
      !data)
    return sizes;
  // Width, height, then width x height pixels, per icon; format-32 items arrive as longs.
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  // Needs both header items in range. Icons of 16x16 and 32x32 give count 1284: i goes 0, 258,
  // 1284, and the loop ends.
  for (unsigned long i = 0; i + 1 < count;) {
    const unsigned long width = items[i];
    const unsigned long height = items[i + 1];
    // An empty icon ends the scan, keeping the widths already read.
    if (width == 0 || height == 0)
      break;
    sizes.push_back(static_cast<int>(width));
    i += 2 + width * height;
  }
  XFree(data);
  return sizes;
}

void ParkPointer(kestrane::testing::X11TestHost& x) { x.MovePointer(DefaultRootWindow(x.Display()), 0, 0); }

} // namespace app_integration
