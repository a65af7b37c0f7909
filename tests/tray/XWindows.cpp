/*
 * Finds and acts on another process's X windows through plain Xlib requests, opening a connection
 * in each public call and closing it on return. Both waits poll shownWindowOf, which walks the
 * root window's direct children and matches them by process id, mapped state and class. The id
 * from waitForShownWindow is what askToClose takes, and waitUntilNoneShown can then confirm that
 * the process has no shown window left. setWorkArea stands apart: it writes two properties on the
 * root window for other clients to read.
 */
#include "XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <memory>
#include <thread>

namespace bltest {

namespace {

using DisplayPtr = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

// Another client's windows come and go between two requests: an error about one that went is
// no failure (the request then reports nothing).
int ignoreErrors(Display *, XErrorEvent *) { return 0; }

// Xlib's default error handler ends the process, and the handler is global to it, so the
// replacement goes in before the first request. A failed open gives an empty pointer, for which
// the deleter does not run.
DisplayPtr openDisplay() {
  XSetErrorHandler(ignoreErrors);
  return DisplayPtr(XOpenDisplay(nullptr), &XCloseDisplay);
}

std::optional<pid_t> pidOf(Display *display, ::Window window) {
  const Atom property = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  // Success does not mean the property is there: a missing one, or one of another type, also
  // succeeds, with a count of zero.
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) != Success)
    return std::nullopt;
  std::optional<pid_t> pid;
  // Xlib hands out format 32 items as C longs, 8 bytes each on 64-bit Linux, hence the read
  // through unsigned long.
  if (data && count == 1 && format == 32)
    pid = static_cast<pid_t>(*reinterpret_cast<unsigned long *>(data));
  if (data)
    XFree(data);
  return pid;
}

std::optional<::Window> shownWindowOf(Display *display, pid_t pid) {
  ::Window root = 0, parent = 0;
  ::Window *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return std::nullopt;
  std::optional<::Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    // A window a window manager would manage: mapped and with a class (Qt's 1 x 1 helper
    // windows have none).
    XClassHint hint{};
    // An empty pid equals no number, so windows without the property drop out. XGetClassHint comes
    // last because its strings need freeing: no later test can fail and leak them.
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && pidOf(display, children[i]) == pid &&
        XGetClassHint(display, children[i], &hint)) {
      found = children[i];
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
  }
  if (children)
    XFree(children);
  return found;
}

} // namespace

std::optional<unsigned long> waitForShownWindow(pid_t pid) {
  const DisplayPtr display = openDisplay();
  if (!display)
    return std::nullopt;
  for (;;) {
    if (const auto window = shownWindowOf(display.get(), pid))
      return *window;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool waitUntilNoneShown(pid_t pid) {
  const DisplayPtr display = openDisplay();
  if (!display)
    return false;
  while (shownWindowOf(display.get(), pid))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return true;
}

bool askToClose(unsigned long window) {
  const DisplayPtr display = openDisplay();
  if (!display)
    return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // A nonzero result says only that the event was put on the wire format, not that the window
  // closed or still existed.
  const bool sent = XSendEvent(display.get(), window, False, NoEventMask, &event) != 0;
  XFlush(display.get());
  return sent;
}

bool setWorkArea(int x, int y, int width, int height) {
  const DisplayPtr display = openDisplay();
  if (!display)
    return false;
  // Format 32 data must be passed as longs, whatever their size; an int array would be misread
  // where long is wider.
  const long area[] = {x, y, width, height};
  const Atom workArea = XInternAtom(display.get(), "_NET_WORKAREA", False);
  // Toolkits read the free area only from a window manager that says it publishes one.
  XChangeProperty(display.get(), DefaultRootWindow(display.get()),
                  XInternAtom(display.get(), "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(&workArea), 1);
  XChangeProperty(display.get(), DefaultRootWindow(display.get()), workArea, XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char *>(area), 4);
  // Waits until the server has handled both changes, so a client started after the return finds
  // them.
  XSync(display.get(), False);
  return true;
}

} // namespace bltest
