#include "platform/notifyarea/tray_manager.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace lockvane::notifyarea {

namespace {
Display* xdisplay(void* display) { return static_cast<Display*>(display); }
}  // namespace

TrayManager::TrayManager() : m_display(XOpenDisplay(nullptr)) {}

TrayManager::~TrayManager() {
  Stop();
  if (m_display != nullptr) XCloseDisplay(xdisplay(m_display));
}

bool TrayManager::Start() {
  if (m_display == nullptr) return false;
  Stop();
  Display* display = xdisplay(m_display);
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  char name[40];
  std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", screen);
  const Atom selection = XInternAtom(display, name, False);
  const Atom manager = XInternAtom(display, "MANAGER", False);
  m_window = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, selection, m_window, CurrentTime);
  if (XGetSelectionOwner(display, selection) != m_window) {
    XDestroyWindow(display, m_window);
    m_window = 0;
    XSync(display, False);
    return false;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = root;
  event.xclient.message_type = manager;
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = static_cast<long>(selection);
  event.xclient.data.l[2] = static_cast<long>(m_window);
  XSendEvent(display, root, False, StructureNotifyMask, &event);
  XSync(display, False);
  return true;
}

void TrayManager::Stop() {
  if (m_display == nullptr || m_window == 0) return;
  // The selection goes with its owner window.
  XDestroyWindow(xdisplay(m_display), m_window);
  XSync(xdisplay(m_display), False);
  m_window = 0;
}

}  // namespace lockvane::notifyarea
