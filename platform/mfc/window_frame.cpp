/*
 * Works out where a GTK window's outer frame lies on an X11 screen. The window manager's frame
 * extents are read from the window's _NET_FRAME_EXTENTS property, and FrameEdgesOf can ask the
 * manager to set them before the window is shown. ScreenFrameOf and CentredFrame add those edges
 * around the client area to get the frame's place and size; CentredFrame also centres the frame
 * and clamps it into the work area. CentreAgainWhenMapped covers edges guessed before mapping: on
 * the first map it reads the real edges and moves the window if they differ.
 */
#include "platform/mfc/window_frame.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace lockvane::mfc {
namespace {

struct XWindowOf {
  Display* display = nullptr;
  Window id = 0;
};

// Returns an empty result when the widget is null, has no GdkWindow yet, or is not drawn through
// X11; callers test the display for null.
XWindowOf xWindowOf(GtkWidget* widget) {
  GdkWindow* drawn = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
  if (drawn == nullptr || !GDK_IS_X11_WINDOW(drawn)) return {};
  return {GDK_WINDOW_XDISPLAY(drawn), GDK_WINDOW_XID(drawn)};
}

// The property holds four 32-bit cardinals: left, right, top and bottom. Anything else fails and
// leaves the edges untouched.
bool readEdges(Display* display, Window id, FrameEdges* edges) {
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int got = XGetWindowProperty(display, id, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data);
  const bool ok = got == Success && type == XA_CARDINAL && format == 32 && count == 4 && data != nullptr;
  if (ok) {
    // Xlib hands format-32 data back as an array of long, whatever the width of long.
    const auto* values = reinterpret_cast<const long*>(data);
    *edges = {static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
              static_cast<int>(values[3])};
  }
  // Freed whether or not the checks passed, since data of the wrong type may still have been
  // returned.
  if (data != nullptr) XFree(data);
  return ok;
}

}  // namespace

bool FrameEdgesOf(GtkWidget* window, bool ask, FrameEdges* edges) {
  const XWindowOf x = xWindowOf(window);
  if (x.display == nullptr) return false;
  // If the property is already set, there is no need to ask the manager.
  if (readEdges(x.display, x.id, edges)) return true;
  // Asked only of a manager that says it answers.
  if (!ask || !gdk_x11_screen_supports_net_wm_hint(gtk_widget_get_screen(window),
                                                   gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS")))
    return false;
  // The manager answers by setting the property on the window, mapped or
  // not; it does so at once, so a short wait is enough.
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = x.id;
  request.xclient.message_type = XInternAtom(x.display, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  XSendEvent(x.display, DefaultRootWindow(x.display), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &request);
  XFlush(x.display);
  // Polls every 5 ms for at most 500 ms, about 100 reads in all.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  do {
    if (readEdges(x.display, x.id, edges)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool ScreenFrameOf(GtkWidget* window, FrameRect* frame) {
  const XWindowOf x = xWindowOf(window);
  if (x.display == nullptr) return false;
  XWindowAttributes attributes{};
  // Only a viewable window has a place on the screen.
  if (XGetWindowAttributes(x.display, x.id, &attributes) == 0 || attributes.map_state != IsViewable) return false;
  int left = 0, top = 0;
  Window child = 0;
  if (!XTranslateCoordinates(x.display, x.id, DefaultRootWindow(x.display), 0, 0, &left, &top, &child)) return false;
  FrameEdges edges;
  readEdges(x.display, x.id, &edges);  // none: no manager decorates it
  *frame = {left - edges.left, top - edges.top, attributes.width + edges.left + edges.right,
            attributes.height + edges.top + edges.bottom};
  return true;
}

// Centres the outer frame in the area, then clamps its corner into the work area. std::max keeps
// the upper clamp bound at or above the lower one, so a frame bigger than the work area is pinned
// to the work area's top-left corner. An area of 1920 by 1080 at the origin with an 802 by 631
// frame gives x 559 and y 224.
FramePoint CentredFrame(const FrameRect& area, const FrameRect& work, int width, int height, const FrameEdges& edges) {
  const int outerWidth = width + edges.left + edges.right;
  const int outerHeight = height + edges.top + edges.bottom;
  const int x = area.x + (area.width - outerWidth) / 2;
  const int y = area.y + (area.height - outerHeight) / 2;
  return {std::clamp(x, work.x, std::max(work.x, work.x + work.width - outerWidth)),
          std::clamp(y, work.y, std::max(work.y, work.y + work.height - outerHeight))};
}

namespace {

// Data for the one-shot map handler. It lives on the heap and is deleted by the closure's destroy
// notify when the handler is disconnected.
struct Recentre {
  FrameRect area, work;
  FrameEdges guessed;
  gulong handler = 0;
};

gboolean onMapped(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* recentre = static_cast<Recentre*>(data);
  FrameEdges edges;
  const XWindowOf x = xWindowOf(window);
  // Moves the window only when the real edges can be read and differ from the guess the first
  // placement used.
  if (x.display != nullptr && readEdges(x.display, x.id, &edges) &&
      (edges.left != recentre->guessed.left || edges.right != recentre->guessed.right ||
       edges.top != recentre->guessed.top || edges.bottom != recentre->guessed.bottom)) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x.display, x.id, &attributes) != 0) {
      const FramePoint at = CentredFrame(recentre->area, recentre->work, attributes.width, attributes.height, edges);
      gtk_window_move(GTK_WINDOW(window), at.x, at.y);
    }
  }
  // Once: frees `recentre`.
  g_signal_handler_disconnect(window, recentre->handler);
  // Returning FALSE lets other map-event handlers run.
  return FALSE;
}

}  // namespace

void CentreAgainWhenMapped(GtkWidget* window, const FrameRect& area, const FrameRect& work, const FrameEdges& guessed) {
  // A window that is already mapped gets no further map event, so nothing is connected.
  if (window == nullptr || gtk_widget_get_mapped(window)) return;
  auto* recentre = new Recentre{area, work, guessed};
  recentre->handler = g_signal_connect_data(
      window, "map-event", G_CALLBACK(onMapped), recentre,
      [](gpointer data, GClosure*) { delete static_cast<Recentre*>(data); }, GConnectFlags(0));
}

}  // namespace lockvane::mfc
