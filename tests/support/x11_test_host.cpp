/*
 * Creates windows on an X server, feeds it synthetic input and reads back what it shows, all over
 * the one Xlib connection the constructor opens. The methods that issue requests use that
 * connection unchecked, so callers must see Ok() return true first. Input and window changes end
 * in a sync, so the server has handled them on return. Queries about windows that may have
 * vanished run under a scoped error handler that turns X errors into an empty or default result.
 * Screenshots build on each other: geometry first, then pixels, then the PNG.
 */
#include "tests/support/x11_test_host.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace kestrane::testing {

namespace {

// Questions about windows that may be gone end in BadWindow; the default handler would end the
// test program, so they are asked under this one.
int sTrappedErrors = 0;
int CountError(Display*, XErrorEvent*)
{
  ++sTrappedErrors;
  return 0;
}

// Swaps Xlib's process-wide error handler for the length of a scope. The counter is shared, so two
// of these must not overlap: the inner constructor would zero what the outer had counted.
class Trap {
public:
  explicit Trap(Display* d)
      : mDisplay(d)
  {
    // X errors arrive asynchronously. This round trip delivers those of earlier requests to the
    // handler still in place, so they are not counted here.
    XSync(mDisplay, False);
    sTrappedErrors = 0;
    mPrevious = XSetErrorHandler(&CountError);
  }
  ~Trap() { XSetErrorHandler(mPrevious); }
  bool Failed()
  {
    XSync(mDisplay, False);
    return sTrappedErrors != 0;
  }

private:
  Display* mDisplay;
  XErrorHandler mPrevious;
};

} // namespace

X11TestHost::X11TestHost()
    : mDisplay(XOpenDisplay(nullptr))
{
}

X11TestHost::~X11TestHost()
{
  // Closing the connection also makes the server free the windows and colormaps created through
  // it.
  if (mDisplay != nullptr) {
    XCloseDisplay(mDisplay);
  }
}

unsigned long X11TestHost::CreateTopLevel(int width, int height, int depth)
{
  const int screen = DefaultScreen(mDisplay);
  XSetWindowAttributes a{};
  a.background_pixel = BlackPixel(mDisplay, screen);
  // Selected at creation, before the window is mapped, so the MapNotify awaited below cannot be
  // missed.
  a.event_mask = StructureNotifyMask;
  unsigned long mask = CWBackPixel | CWEventMask;
  Visual* visual = CopyFromParent;
  int windowDepth = CopyFromParent;
  if (depth != 0) {
    XVisualInfo info{};
    if (XMatchVisualInfo(mDisplay, screen, depth, TrueColor, &info) == 0) {
      return 0;
    }
    visual = info.visual;
    windowDepth = info.depth;
    // The colormap lives as long as the connection.
    a.colormap = XCreateColormap(mDisplay, RootWindow(mDisplay, screen), visual, AllocNone);
    // A window whose depth differs from the root's needs its own colormap and border pixel; with
    // the inherited ones XCreateWindow fails with BadMatch.
    a.background_pixel = 0;
    a.border_pixel = 0;
    mask |= CWColormap | CWBorderPixel;
  }
  const Window w = XCreateWindow(mDisplay, RootWindow(mDisplay, screen), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, windowDepth, InputOutput, visual, mask, &a);
  XMapWindow(mDisplay, w);
  // Blocks without a time limit until the mapping is reported; other structure events of this
  // window are taken off the queue and dropped.
  for (XEvent ev;;) {
    XWindowEvent(mDisplay, w, StructureNotifyMask, &ev);
    if (ev.type == MapNotify) {
      break;
    }
  }
  Sync();
  return w;
}

void X11TestHost::Destroy(unsigned long window)
{
  XDestroyWindow(mDisplay, window);
  Sync();
}

void X11TestHost::SetXftDpi(int dpi)
{
  const Window root = DefaultRootWindow(mDisplay);
  if (dpi <= 0) {
    XDeleteProperty(mDisplay, root, XA_RESOURCE_MANAGER);
  } else {
    // Replaces the whole resource string, so entries set by others are gone afterwards. For dpi
    // 144 the second line is "Xft.dpi:", a tab and 144.
    const std::string text = "Xft.antialias:\t1\nXft.dpi:\t" + std::to_string(dpi) + "\n";
    XChangeProperty(mDisplay, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  }
  Sync();
}

std::vector<unsigned long> X11TestHost::Children(unsigned long window)
{
  Trap trap(mDisplay);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<unsigned long> out;
  if (XQueryTree(mDisplay, window, &root, &parent, &children, &count) != 0) {
    // Copied out because Xlib owns the array until XFree. Without children the pointer is null and
    // the count 0, which gives an empty vector.
    out.assign(children, children + count);
  }
  if (children != nullptr) {
    XFree(children);
  }
  return trap.Failed() ? std::vector<unsigned long>{} : out;
}

bool X11TestHost::Exists(unsigned long window)
{
  Trap trap(mDisplay);
  XWindowAttributes a{};
  const Status ok = XGetWindowAttributes(mDisplay, window, &a);
  return !trap.Failed() && ok != 0;
}

X11TestHost::Geometry X11TestHost::GeometryOf(unsigned long window)
{
  Trap trap(mDisplay);
  XWindowAttributes a{};
  Geometry g;
  if (XGetWindowAttributes(mDisplay, window, &a) != 0 && !trap.Failed()) {
    // IsViewable requires the ancestors to be mapped too. On failure the default zeros are
    // returned, which Pixels takes as nothing to read.
    g = {a.x, a.y, a.width, a.height, a.map_state == IsViewable};
  }
  return g;
}

void X11TestHost::MovePointer(unsigned long window, int x, int y)
{
  int rx = 0;
  int ry = 0;
  Window child = 0;
  // XTest places the pointer in root coordinates. For a window whose origin is at (100, 50) on the
  // root, the position (20, 30) becomes (120, 80).
  XTranslateCoordinates(mDisplay, window, DefaultRootWindow(mDisplay), x, y, &rx, &ry, &child);
  XTestFakeMotionEvent(mDisplay, DefaultScreen(mDisplay), rx, ry, CurrentTime);
  Sync();
}

void X11TestHost::Button(unsigned int button, bool press)
{
  // The last argument of the XTest calls is a delay in milliseconds; CurrentTime is 0, so the
  // event is sent at once.
  XTestFakeButtonEvent(mDisplay, button, press ? True : False, CurrentTime);
  Sync();
}

void X11TestHost::Click(unsigned int button)
{
  Button(button, true);
  Button(button, false);
}

void X11TestHost::Key(unsigned long keysym, bool press)
{
  // A keycode names a physical key: XK_a and XK_A share one on usual layouts, so the case comes
  // from holding Shift, as TypeKey does.
  const KeyCode code = XKeysymToKeycode(mDisplay, keysym);
  XTestFakeKeyEvent(mDisplay, code, press ? True : False, CurrentTime);
  Sync();
}

void X11TestHost::TypeKey(unsigned long keysym, bool shift)
{
  if (shift) {
    Key(XK_Shift_L, true);
  }
  Key(keysym, true);
  Key(keysym, false);
  if (shift) {
    Key(XK_Shift_L, false);
  }
}

void X11TestHost::Sync() { XSync(mDisplay, False); }

unsigned long X11TestHost::FocusWindow()
{
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(mDisplay, &focus, &revert);
  // With no focus Xlib reports None, which is 0 already; PointerRoot is a mode rather than a
  // window, so it becomes 0 too.
  return focus == PointerRoot ? 0 : focus;
}

std::uint32_t X11TestHost::PixelAt(unsigned long window, int x, int y)
{
  Trap trap(mDisplay);
  XImage* image = XGetImage(mDisplay, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr || trap.Failed()) {
    if (image != nullptr) {
      XDestroyImage(image);
    }
    // Cannot be mistaken for a colour, since real results are masked to 24 bits.
    return 0xFFFFFFFF;
  }
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return static_cast<std::uint32_t>(pixel & 0xFFFFFF); // TrueColor 24 bit: 0xRRGGBB
}

std::vector<std::uint32_t> X11TestHost::Pixels(unsigned long window)
{
  const Geometry g = GeometryOf(window);
  if (g.width <= 0 || g.height <= 0) {
    return {};
  }
  // Starts only after GeometryOf has ended its own trap, because both use the same counter.
  Trap trap(mDisplay);
  XImage* image = XGetImage(mDisplay, window, 0, 0, static_cast<unsigned>(g.width), static_cast<unsigned>(g.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr || trap.Failed()) {
    if (image != nullptr) {
      XDestroyImage(image);
    }
    return {};
  }
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    }
  }
  XDestroyImage(image);
  return pixels;
}

bool X11TestHost::SavePng(unsigned long window, const std::string& path)
{
  const Geometry g = GeometryOf(window);
  const std::vector<std::uint32_t> pixels = Pixels(window);
  // Pixels asks for the geometry again, so a resize in between can make the counts differ. The
  // empty check catches an unreadable window, where 0 equals 0 x 0.
  if (pixels.size() != static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height) || pixels.empty()) {
    return false;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.width, g.height);
  auto* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  cairo_surface_flush(surface);
  for (int y = 0; y < g.height; ++y) {
    // The stride is in bytes and may exceed width * 4, so rows are found through it. RGB24 keeps
    // each pixel in a native 32-bit word with an unused top byte, so 0xRRGGBB fits as is.
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < g.width; ++x) {
      row[x] = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width) + static_cast<std::size_t>(x)];
    }
  }
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

} // namespace kestrane::testing
