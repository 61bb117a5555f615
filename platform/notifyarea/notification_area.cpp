/*
 * Detects and watches the X11 system tray. A tray is present when some client owns the screen's
 * _NET_SYSTEM_TRAY_S<n> selection, and it appears when a new owner broadcasts a MANAGER client
 * message on the root window. The watcher filters root-window events and defers its callback to an
 * idle source. Destroying it removes the filter and any queued idle call. On a non-X11 display
 * nothing is watched and no tray is reported.
 */
#include "platform/notifyarea/notification_area.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <string>

namespace lockvane::notifyarea {

namespace {

// The tray selection of the default screen ("_NET_SYSTEM_TRAY_S<n>").
bool trayAtoms(Display** display, Atom* selection, Atom* manager, GdkWindow** root) {
  GdkDisplay* gdkDisplay = gdk_display_get_default();
  // Without an X11 display there is no tray selection, so both callers give up.
  if (gdkDisplay == nullptr || !GDK_IS_X11_DISPLAY(gdkDisplay)) return false;
  GdkScreen* screen = gdk_display_get_default_screen(gdkDisplay);
  char name[40];
  // The screen number comes from X, so screen 0 gives _NET_SYSTEM_TRAY_S0; 40 bytes hold the
  // 18-character prefix and any int.
  std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", XScreenNumberOfScreen(gdk_x11_screen_get_xscreen(screen)));
  *display = GDK_DISPLAY_XDISPLAY(gdkDisplay);
  *selection = gdk_x11_get_xatom_by_name_for_display(gdkDisplay, name);
  if (manager != nullptr) *manager = gdk_x11_get_xatom_by_name_for_display(gdkDisplay, "MANAGER");
  if (root != nullptr) *root = gdk_screen_get_root_window(screen);
  return true;
}

}  // namespace

struct NotificationAreaWatcher::State {
  std::function<void()> appeared;
  GdkWindow* root = nullptr;
  Atom selection = None;
  Atom manager = None;

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    const auto* event = static_cast<const XEvent*>(native);
    auto* state = static_cast<State*>(data);
    // The MANAGER message carries the selection atom in data.l[1], which tells the tray's
    // announcement apart from other selections' managers.
    if (event->type == ClientMessage && event->xclient.message_type == state->manager &&
        static_cast<Atom>(event->xclient.data.l[1]) == state->selection) {
      // Not from inside the filter: the handler may run a nested loop.
      g_idle_add_full(
          G_PRIORITY_DEFAULT_IDLE,
          [](gpointer data) -> gboolean {
            auto* state = static_cast<State*>(data);
            if (state->appeared) state->appeared();
            return G_SOURCE_REMOVE;
          },
          state, nullptr);
    }
    return GDK_FILTER_CONTINUE;
  }
};

NotificationAreaWatcher::NotificationAreaWatcher(std::function<void()> appeared) {
  auto state = std::make_unique<State>();
  Display* display = nullptr;
  // On failure m_state stays null, so the watcher does nothing and its destructor returns at once.
  if (!trayAtoms(&display, &state->selection, &state->manager, &state->root)) return;
  state->appeared = std::move(appeared);
  // The announcement goes to the clients that listen to the root window's
  // structure events.
  gdk_window_set_events(state->root,
                        static_cast<GdkEventMask>(gdk_window_get_events(state->root) | GDK_STRUCTURE_MASK));
  gdk_window_add_filter(state->root, &State::filter, state.get());
  m_state = std::move(state);
}

NotificationAreaWatcher::~NotificationAreaWatcher() {
  if (!m_state) return;
  gdk_window_remove_filter(m_state->root, &State::filter, m_state.get());
  // An announcement already queued must not reach the freed state.
  while (g_idle_remove_by_data(m_state.get())) {
  }
}

bool NotificationAreaPresent() {
  Display* display = nullptr;
  Atom selection = None;
  if (!trayAtoms(&display, &selection, nullptr, nullptr)) return false;
  // Only a current owner counts; with none, no tray is running now.
  return XGetSelectionOwner(display, selection) != None;
}

}  // namespace lockvane::notifyarea
