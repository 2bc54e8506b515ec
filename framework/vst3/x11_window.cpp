/*
 * Runs a child window inside the host's window over an X connection of its own and shows a Cairo
 * back buffer in it. Create builds the connection, window and buffer, and the other window
 * operations rely on it having succeeded. Exposures, resizes and invalidations only enlarge one
 * dirty rectangle, which Paint then draws into the buffer, copies to the window and clears. Input
 * goes from ProcessEvents to the caller's sink in logical units. Requests on windows run under an
 * ErrorTrap, because Xlib's default handler ends the process, and here that process is the host.
 */
#include "framework/vst3/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "framework/vst3/x11_input.h"

namespace vst3 {

namespace {

// Installs an error handler for one call into the server and takes the previous one back after.
// Errors of our connection are recorded; errors of any other connection (the host's, if it uses
// Xlib on this thread) go to the handler that was there before. Traps nest (a call made inside
// another keeps the outer one's handler).
class ErrorTrap {
public:
  // Only the outermost trap sets the display and clears the error; inner ones share both. Nested
  // traps must therefore be on the same connection, and since this state is static, on one thread
  // at a time.
  explicit ErrorTrap(Display* display)
      : mDisplay(display)
  {
    if (sDepth++ == 0) {
      sDisplay = display;
      sError = 0;
      sPrevious = XSetErrorHandler(&Handler);
    }
  }
  ~ErrorTrap()
  {
    if (--sDepth == 0) {
      XSetErrorHandler(sPrevious);
      sDisplay = nullptr;
    }
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits until the server has handled every request so far; the first error code since the
  // outermost trap began, or 0.
  int Sync()
  {
    // Xlib queues requests and errors come back later, so without this round trip a request that
    // failed could still read as 0.
    XSync(mDisplay, False);
    return sError;
  }

private:
  static int Handler(Display* display, XErrorEvent* event)
  {
    if (display == sDisplay) {
      // The first error is kept because later ones are often just its consequences.
      if (sError == 0) {
        sError = event->error_code;
      }
      return 0;
    }
    return sPrevious != nullptr ? sPrevious(display, event) : 0;
  }

  Display* mDisplay;
  static inline int sDepth = 0;
  static inline Display* sDisplay = nullptr;
  static inline int sError = 0;
  static inline XErrorHandler sPrevious = nullptr;
};

std::string ErrorName(Display* display, int code)
{
  char text[128] = {};
  XGetErrorText(display, code, text, sizeof text);
  return text;
}

// The back buffer's pixels (Cairo's RGB24: 32-bit words 0x00RRGGBB in the machine's byte order)
// go to the window as they are, so the window needs a 24-bit TrueColor visual with those masks.
bool TakesBackBufferPixels(const Visual* visual, int depth)
{
  // Depth is tested as well as the masks: a 32-bit visual with alpha can have the same three
  // masks, but its top byte would then be read from bits that RGB24 leaves unused.
  return visual != nullptr && depth == 24 && visual->c_class == TrueColor && visual->red_mask == 0xFF0000 &&
         visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF;
}

// The event kinds the server sends for our window. A new case in ProcessEvents gets nothing unless
// its mask is added here.
constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                            LeaveWindowMask | KeyPressMask | StructureNotifyMask;

} // namespace

// The result is the bounding box, so it may cover pixels that lie in neither rectangle: {10, 10,
// 20, 20} and {50, 40, 10, 10} give {10, 10, 50, 40}. Empty rectangles are passed over, since one
// at the origin would otherwise stretch the box to it.
PixelRect PixelRect::Union(const PixelRect& o) const
{
  if (o.Empty()) {
    return *this;
  }
  if (Empty()) {
    return o;
  }
  const int x0 = std::min(x, o.x);
  const int y0 = std::min(y, o.y);
  const int x1 = std::max(x + w, o.x + o.w);
  const int y1 = std::max(y + h, o.y + o.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Uses a short-lived connection of its own, so it needs no window. Without a display the scale is
// 1.
float X11ChildWindow::QueryScreenScale()
{
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return 1.0f;
  }
  // The resource string belongs to the display, so it has to be parsed before the connection
  // closes.
  const float scale = ScreenScaleFromResources(XResourceManagerString(display));
  XCloseDisplay(display);
  return scale;
}

// Each failure returns null with the reason in error. self owns the connection from the start and
// gets each resource as it is made, so an early return frees just what exists. trap is declared
// after self and so ends before self's destructor sets up its own.
std::unique_ptr<X11ChildWindow> X11ChildWindow::Create(unsigned long parent, int width, int height, std::string& error)
{
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    error = std::string("cannot open the X display \"") + (name != nullptr ? name : "") + "\"";
    return nullptr;
  }
  std::unique_ptr<X11ChildWindow> self(new X11ChildWindow());
  self->mDisplay = display;
  self->mParent = parent;
  // X refuses a window with a zero side.
  self->mWidth = std::max(width, 1);
  self->mHeight = std::max(height, 1);

  ErrorTrap trap(display);
  XWindowAttributes parentAttributes{};
  if (XGetWindowAttributes(display, parent, &parentAttributes) == 0 || trap.Sync() != 0) {
    error = "the host's window " + std::to_string(parent) + " does not exist";
    return nullptr; // the destructor closes the connection
  }
  XSetWindowAttributes attributes{};
  attributes.event_mask = kEventMask;
  // No background: the server leaves the old pixels until the first paint instead of flashing.
  attributes.background_pixmap = None;
  // Keeps the old pixels at the top left when the window is resized; by default the server may
  // discard them.
  attributes.bit_gravity = NorthWestGravity;
  unsigned long mask = CWEventMask | CWBackPixmap | CWBitGravity;
  // The parent's visual when it takes our pixels; otherwise a 24-bit one with a colormap of its
  // own (a host window with an alpha channel, for example).
  Visual* visual = parentAttributes.visual;
  int depth = parentAttributes.depth;
  if (!TakesBackBufferPixels(visual, depth)) {
    XVisualInfo info{};
    if (XMatchVisualInfo(display, XScreenNumberOfScreen(parentAttributes.screen), 24, TrueColor, &info) == 0 ||
        !TakesBackBufferPixels(info.visual, info.depth)) {
      error = "the display offers no 24-bit true-colour visual for the editor window";
      return nullptr;
    }
    visual = info.visual;
    depth = info.depth;
    // A TrueColor colormap is read-only, so AllocNone is the only allocation it accepts.
    self->mColormap = XCreateColormap(display, parent, visual, AllocNone);
    attributes.colormap = self->mColormap;
    // A window whose depth differs from its parent's cannot inherit the border, and creation would
    // fail with BadMatch. The colormap is given for the same reason: it must belong to the
    // window's visual.
    attributes.border_pixel = 0;
    mask |= CWColormap | CWBorderPixel;
  }
  const Window window =
      XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(self->mWidth), static_cast<unsigned>(self->mHeight), 0,
                    depth, InputOutput, visual, mask, &attributes);
  // XCreateWindow hands out an ID before the server has judged the request, so only the round trip
  // tells whether the window exists. mWindow is set after that, which keeps the destructor from
  // destroying a window that was never made.
  if (const int code = trap.Sync(); code != 0 || window == 0) {
    error = "cannot create the editor window: " + ErrorName(display, code);
    return nullptr;
  }
  self->mWindow = window;
  self->mVisual = visual;
  self->mGC = XCreateGC(display, window, 0, nullptr);
  self->mBackBuffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, self->mWidth, self->mHeight);
  if (cairo_surface_status(self->mBackBuffer) != CAIRO_STATUS_SUCCESS) {
    error = std::string("cannot draw the editor: ") + cairo_status_to_string(cairo_surface_status(self->mBackBuffer));
    return nullptr;
  }
  XMapWindow(display, window);
  if (const int code = trap.Sync(); code != 0) {
    error = "cannot show the editor window: " + ErrorName(display, code);
    return nullptr;
  }
  // The first Paint must draw the whole window.
  self->mDirty = {0, 0, self->mWidth, self->mHeight};
  return self;
}

X11ChildWindow::~X11ChildWindow() { _Destroy(); }

// Also runs on an object that Create left half built, so each resource is tested before it is
// freed. The host may already have destroyed the parent and our window with it; the trap absorbs
// the resulting errors.
void X11ChildWindow::_Destroy()
{
  if (mDisplay == nullptr) {
    return;
  }
  {
    ErrorTrap trap(mDisplay);
    if (mBackBuffer != nullptr) {
      cairo_surface_destroy(mBackBuffer);
      mBackBuffer = nullptr;
    }
    if (mGC != nullptr) {
      XFreeGC(mDisplay, mGC);
      mGC = nullptr;
    }
    if (mBlankCursor != 0) {
      XFreeCursor(mDisplay, mBlankCursor);
      mBlankCursor = 0;
    }
    if (mWindow != 0) {
      XDestroyWindow(mDisplay, mWindow);
      mWindow = 0;
    }
    if (mColormap != 0) {
      XFreeColormap(mDisplay, mColormap);
      mColormap = 0;
    }
    // Collects the errors of the requests above while the handler is still in place.
    trap.Sync();
  }
  // Comes last because the frees above are requests on this connection, and after the trap's block
  // because the trap compares against this display.
  XCloseDisplay(mDisplay);
  mDisplay = nullptr;
}

int X11ChildWindow::ConnectionFd() const { return ConnectionNumber(mDisplay); }

// Climbs from the host's window towards the root and returns the first window that carries
// WM_STATE, the property a window manager puts on an application's top-level window. If none has
// it, the result is the last window reached, normally the one just below the root. For parent P in
// top-level T in manager frame F, that is T with the property and F without. The 64 steps bound
// the number of round trips.
unsigned long X11ChildWindow::TopLevel() const
{
  ErrorTrap trap(mDisplay);
  // True asks for the atom only if it exists already. If it does not, no window can have the
  // property and the test is skipped.
  const Atom wmState = XInternAtom(mDisplay, "WM_STATE", True);
  Window current = mParent;
  Window topmost = mParent;
  for (int depth = 0; depth < 64; ++depth) {
    if (wmState != None) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      // A length of 0 fetches no contents; the returned type alone tells whether the property is
      // there.
      const int got = XGetWindowProperty(mDisplay, current, wmState, 0, 0, False, AnyPropertyType, &type, &format,
                                         &items, &after, &data);
      if (data != nullptr) {
        XFree(data);
      }
      if (got == Success && type != None) {
        return current; // the application's own top-level window, inside any frame of the manager
      }
    }
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Fails when the window has gone meanwhile; the last one reached is then the answer.
    if (XQueryTree(mDisplay, current, &root, &up, &children, &count) == 0) {
      break;
    }
    if (children != nullptr) {
      XFree(children);
    }
    if (up == 0 || up == root) {
      break;
    }
    current = up;
    topmost = up;
  }
  return topmost;
}

// Handles events until none are left. The sink runs inside the loop and may call other methods
// here, as traps nest, but it must not destroy this window, because the loop goes on using the
// connection.
void X11ChildWindow::ProcessEvents(float drawScale, const std::function<void(const ViewEvent&)>& sink)
{
  ErrorTrap trap(mDisplay);
  // Drains fully because events that Xlib has already read into its queue no longer make the
  // descriptor readable; one left behind could wait until the next input.
  while (XPending(mDisplay) > 0) {
    XEvent ev;
    XNextEvent(mDisplay, &ev);
    if (ev.xany.window != mWindow) {
      continue;
    }
    switch (ev.type) {
    case Expose:
      // Only records the damage, so a burst of exposures ends in one Paint.
      Invalidate({ev.xexpose.x, ev.xexpose.y, ev.xexpose.width, ev.xexpose.height});
      break;
    case MotionNotify: {
      XEvent next;
      if (XPending(mDisplay) > 0 && XPeekEvent(mDisplay, &next) == 0 && next.type == MotionNotify &&
          next.xany.window == mWindow) {
        break; // a newer position is already waiting
      }
      if (auto e = PointerEventFromX(ev.type, ev.xmotion.x, ev.xmotion.y, ev.xmotion.state, 0, drawScale)) {
        sink(*e);
      }
      break;
    }
    case ButtonPress:
    case ButtonRelease:
      if (auto e =
              PointerEventFromX(ev.type, ev.xbutton.x, ev.xbutton.y, ev.xbutton.state, ev.xbutton.button, drawScale)) {
        sink(*e);
      }
      break;
    case EnterNotify:
    case LeaveNotify: {
      const bool enter = ev.type == EnterNotify;
      // X also sends crossings when a pointer grab starts or ends. Only a change of side is passed
      // on, so the sink does not get two enters in a row.
      if (enter == mPointerInside) {
        break;
      }
      mPointerInside = enter;
      if (auto e = PointerEventFromX(ev.type, ev.xcrossing.x, ev.xcrossing.y, ev.xcrossing.state, 0, drawScale)) {
        sink(*e);
      }
      break;
    }
    case KeyPress: {
      char text[16];
      KeySym keysym = NoSymbol;
      // Only the keysym is used, with Shift and Lock applied. The text buffer would hold a control
      // byte for Control combinations.
      XLookupString(&ev.xkey, text, sizeof text, &keysym, nullptr);
      if (auto e = KeyEventFromKeysym(keysym, ev.xkey.state)) {
        // A key event carries the pointer's position in the window, converted to logical units
        // like pointer events.
        e->x = static_cast<float>(ev.xkey.x) / drawScale;
        e->y = static_cast<float>(ev.xkey.y) / drawScale;
        sink(*e);
      }
      break;
    }
    default:
      break;
    }
  }
}

// The new buffer is made before the old one is dropped, so a failed allocation still leaves
// something to draw into. The buffer may then be smaller than the window, which Paint allows for.
// A new buffer starts blank, so everything is marked dirty.
void X11ChildWindow::Resize(int width, int height)
{
  mWidth = std::max(width, 1);
  mHeight = std::max(height, 1);
  ErrorTrap trap(mDisplay);
  XResizeWindow(mDisplay, mWindow, static_cast<unsigned>(mWidth), static_cast<unsigned>(mHeight));
  XFlush(mDisplay);
  cairo_surface_t* buffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, mWidth, mHeight);
  if (cairo_surface_status(buffer) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mBackBuffer);
    mBackBuffer = buffer;
  } else {
    cairo_surface_destroy(buffer); // out of memory: the old buffer goes on serving its part
  }
  mDirty = {0, 0, mWidth, mHeight};
}

// Clips the edges rather than the size, so a rectangle that starts outside keeps just its visible
// part: in a 400 x 300 window {390, -5, 20, 10} becomes {390, 0, 10, 5}. One that lies wholly
// outside gets a zero side and adds nothing.
void X11ChildWindow::Invalidate(const PixelRect& rect)
{
  const int x0 = std::clamp(rect.x, 0, mWidth);
  const int y0 = std::clamp(rect.y, 0, mHeight);
  const int x1 = std::clamp(rect.x + std::max(rect.w, 0), 0, mWidth);
  const int y1 = std::clamp(rect.y + std::max(rect.h, 0), 0, mHeight);
  mDirty = mDirty.Union({x0, y0, x1 - x0, y1 - y0});
}

void X11ChildWindow::Paint(const std::function<void(cairo_t*, const PixelRect&)>& draw)
{
  const int bufferW = cairo_image_surface_get_width(mBackBuffer);
  const int bufferH = cairo_image_surface_get_height(mBackBuffer);
  PixelRect dirty = mDirty;
  // Cleared before drawing, so that whatever is invalidated during draw is kept for the next
  // Paint.
  mDirty = {};
  // Limits the region to the buffer: with 800 pixels of buffer, a region from x 700 that is 300
  // wide is cut to 100.
  dirty.w = std::min(dirty.x + dirty.w, bufferW) - dirty.x;
  dirty.h = std::min(dirty.y + dirty.h, bufferH) - dirty.y;
  if (dirty.Empty()) {
    return;
  }
  cairo_t* cr = cairo_create(mBackBuffer);
  cairo_rectangle(cr, dirty.x, dirty.y, dirty.w, dirty.h);
  // Keeps draw from touching pixels outside the region, which would not be copied to the window.
  cairo_clip(cr);
  try {
    draw(cr, dirty);
  } catch (...) {
    cairo_destroy(cr);
    throw;
  }
  cairo_destroy(cr);
  // Cairo may hold back drawing; the flush completes it before the pixels are read directly.
  cairo_surface_flush(mBackBuffer);

  // An image header over the buffer's own memory; Xlib converts the byte order if the server's
  // differs and splits the request if it is too large for one.
  ErrorTrap trap(mDisplay);
  XImage* image =
      XCreateImage(mDisplay, static_cast<Visual*>(mVisual), 24, ZPixmap, 0,
                   reinterpret_cast<char*>(cairo_image_surface_get_data(mBackBuffer)), static_cast<unsigned>(bufferW),
                   static_cast<unsigned>(bufferH), 32, cairo_image_surface_get_stride(mBackBuffer));
  if (image == nullptr) {
    return;
  }
  // XCreateImage assumes the server's byte order, but the words are in this machine's, so Xlib has
  // to be told before it can convert.
  image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  XPutImage(mDisplay, mWindow, mGC, image, dirty.x, dirty.y, dirty.x, dirty.y, static_cast<unsigned>(dirty.w),
            static_cast<unsigned>(dirty.h));
  // XDestroyImage would otherwise free the pixels that the surface still uses.
  image->data = nullptr; // the buffer's memory stays Cairo's
  XDestroyImage(image);
  XFlush(mDisplay);
}

void X11ChildWindow::TakeKeyboardFocus()
{
  ErrorTrap trap(mDisplay);
  // With RevertToParent the focus falls to the host's window if ours goes away while holding it.
  XSetInputFocus(mDisplay, mWindow, RevertToParent, CurrentTime);
  trap.Sync(); // a window not yet viewable refuses the focus; that is only noted
}

void X11ChildWindow::ReleaseKeyboardFocus()
{
  ErrorTrap trap(mDisplay);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(mDisplay, &focus, &revert);
  // Gives the focus back only if we still have it; the user may have moved to another window,
  // which must not lose it.
  if (focus == mWindow) {
    XSetInputFocus(mDisplay, TopLevel(), RevertToParent, CurrentTime);
  }
  trap.Sync();
}

void X11ChildWindow::SetCursorHidden(bool hidden)
{
  ErrorTrap trap(mDisplay);
  if (!hidden) {
    XUndefineCursor(mDisplay, mWindow);
  } else {
    // Made on first use and kept until _Destroy, so hiding the cursor again costs one request.
    if (mBlankCursor == 0) {
      const char bits[1] = {0};
      const Pixmap blank = XCreateBitmapFromData(mDisplay, mWindow, bits, 1, 1);
      XColor black{};
      // The same empty bitmap serves as shape and mask. A mask of zeros shows no pixel, so the
      // colour does not matter, and the pixmap can be freed once the cursor exists.
      mBlankCursor = XCreatePixmapCursor(mDisplay, blank, blank, &black, &black, 0, 0);
      XFreePixmap(mDisplay, blank);
    }
    XDefineCursor(mDisplay, mWindow, mBlankCursor);
  }
  XFlush(mDisplay);
}

} // namespace vst3
