#include "testsupport/display_test.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/toplevel.h>

#include "platform/mfc/wx_support.h"

// Last: Xlib defines names the headers above use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#ifndef LOCKVANE_SCREENSHOT_DIR
#define LOCKVANE_SCREENSHOT_DIR "screenshots"
#endif

namespace lockvane::mfc::testing {

void PumpEvents(int milliseconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  GetUiLoop()->RunUntil([&] { return std::chrono::steady_clock::now() >= until; });
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  GetUiLoop()->RunUntil([&] { return done() || std::chrono::steady_clock::now() >= until; });
  return done();
}

namespace {

// Whether another window lies over some of `gdk` on the screen (a tip, or
// a window of another process).
bool Covered(GdkWindow* gdk) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
  const Window root = DefaultRootWindow(display);
  // The screen's stacking order holds the root's children: ours, or the
  // frame a window manager put it in.
  Window ours = GDK_WINDOW_XID(gdk_window_get_toplevel(gdk));
  for (;;) {
    Window rootReturn, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, ours, &rootReturn, &parent, &children, &count)) return false;
    if (children != nullptr) XFree(children);
    if (parent == root) break;
    ours = parent;
  }
  XWindowAttributes mine;
  if (!XGetWindowAttributes(display, ours, &mine)) return false;
  Window rootReturn, parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return false;
  bool above = false;
  bool covered = false;
  for (unsigned i = 0; i < count && !covered; ++i) {
    if (children[i] == ours) {
      above = true;
      continue;
    }
    XWindowAttributes other;
    if (!above || !XGetWindowAttributes(display, children[i], &other) || other.map_state != IsViewable ||
        other.c_class == InputOnly)
      continue;
    covered = other.x < mine.x + mine.width && mine.x < other.x + other.width && other.y < mine.y + mine.height &&
              mine.y < other.y + other.height;
  }
  if (children != nullptr) XFree(children);
  return covered;
}

// Whether the X server itself shows the window: GDK counts a window shown as
// soon as it asked for it, before a window manager has framed and mapped it.
bool ShownOnServer(GdkWindow* gdk) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, GDK_WINDOW_XID(gdk_window_get_toplevel(gdk)), &attributes) &&
         attributes.map_state == IsViewable;
}

// A square of 32 pixels all pure black somewhere: no window of the program
// paints one (a QR code's darkest square is smaller), but the X server gives
// one back for what it has not been given drawn.
bool PartlyUnpainted(GdkPixbuf* pixels) {
  constexpr int kSide = 32;
  const int width = gdk_pixbuf_get_width(pixels);
  const int height = gdk_pixbuf_get_height(pixels);
  const int channels = gdk_pixbuf_get_n_channels(pixels);
  const int stride = gdk_pixbuf_get_rowstride(pixels);
  const guchar* bytes = gdk_pixbuf_read_pixels(pixels);
  auto black = [&](int x, int y) {
    const guchar* p = bytes + y * stride + x * channels;
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  };
  for (int top = 0; top + kSide <= height; top += kSide / 2)
    for (int left = 0; left + kSide <= width; left += kSide / 2) {
      bool all = true;
      for (int y = top; all && y < top + kSide; ++y)
        for (int x = left; all && x < left + kSide; ++x) all = black(x, y);
      if (all) return true;
    }
  return false;
}

GdkPixbuf* DrawOffScreen(GtkWidget* widget) {
  // A layout still pending (a line just added, say) is done first: GTK
  // draws nothing for a window that waits for one.
  if (GTK_IS_CONTAINER(widget)) gtk_container_check_resize(GTK_CONTAINER(widget));
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  GdkPixbuf* pixels = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height);
  cairo_surface_destroy(surface);
  return pixels;
}

}  // namespace

std::string SaveScreenshot(wxWindow* window, const std::string& name) {
  if (window == nullptr) return {};
  window->Refresh();
  window->Update();
  PumpEvents(250);
  GtkWidget* widget = window->GetHandle();
  GdkWindow* gdk = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
  if (gdk == nullptr) return {};
  GdkPixbuf* pixels = nullptr;
  // What the X server shows of a window is what was drawn after it mapped
  // it: on a busy machine that may come well after the pump above.
  if (gtk_widget_get_mapped(widget)) PumpUntil([&] { return ShownOnServer(gdk); }, 3000);
  if (gtk_widget_get_mapped(widget) && (!ShownOnServer(gdk) || Covered(gdk))) {
    // The X server keeps nothing of a window it does not show, nor of what
    // another window covers, and gives back black or whatever lay there.
    // Such a window is drawn afresh instead, though it then shows no
    // keyboard focus when it is not the active one.
    pixels = DrawOffScreen(widget);
  } else {
    pixels = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
    // On a loaded machine the X server has sometimes given back a window
    // shown, uncovered and drawn as black all over.
    if (pixels != nullptr && gtk_widget_get_mapped(widget) && PartlyUnpainted(pixels)) {
      g_object_unref(pixels);
      pixels = DrawOffScreen(widget);
    }
  }
  if (pixels == nullptr) return {};
  std::filesystem::create_directories(LOCKVANE_SCREENSHOT_DIR);
  std::string path = std::string(LOCKVANE_SCREENSHOT_DIR) + "/" + name + ".png";
  bool saved = gdk_pixbuf_save(pixels, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixels);
  return saved ? path : std::string();
}

wxWindow* FindShownTopLevel(const std::function<bool(wxWindow*)>& match) {
  for (wxWindow* w : wxTopLevelWindows) {
    if (w->IsShown() && match(w)) return w;
  }
  return nullptr;
}

bool WaitForFocusIn(wxWindow* top, wxWindow* control, int timeoutMs) {
  if (top == nullptr) return false;
  auto focused = [&] {
    wxWindow* focus = wxWindow::FindFocus();
    if (focus == nullptr) return false;
    return control != nullptr ? focus == control : wxGetTopLevelParent(focus) == top;
  };
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    top->Raise();
    if (control != nullptr) {
      control->SetFocus();
    } else if (!focused()) {
      top->SetFocus();
    }
    if (PumpUntil(focused, 500)) {
      PumpEvents(50);  // let the toolkit finish the change before keys arrive
      return focused();
    }
  }
  return false;
}

namespace {

wxButton* firstButtonOf(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    if (auto* button = dynamic_cast<wxButton*>(child)) return button;
    if (wxButton* inner = firstButtonOf(child)) return inner;
  }
  return nullptr;
}

}  // namespace

namespace {

// The root's children, bottom first, as the server keeps them.
std::vector<Window> rootChildren(Display* display) {
  std::vector<Window> out;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0 && children != nullptr) {
    out.assign(children, children + count);
    XFree(children);
  }
  return out;
}

// A property of 32-bit items (atoms, cardinals), at most `most`; empty when
// the window has none of `type`.
std::vector<long> longProperty(Display* display, Window window, Atom name, Atom type, long most) {
  Atom actual = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* value = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(display, window, name, 0, most, False, type, &actual, &format, &items, &after, &value) ==
          Success &&
      value != nullptr) {
    const auto* first = reinterpret_cast<const long*>(value);
    if (actual == type && format == 32) out.assign(first, first + items);
    XFree(value);
  }
  return out;
}

std::string textProperty(Display* display, Window window, Atom name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* value = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, name, 0, 1024, False, type, &actual, &format, &items, &after, &value) ==
          Success &&
      value != nullptr) {
    if (actual == type && format == 8) text.assign(reinterpret_cast<const char*>(value), items);
    XFree(value);
  }
  return text;
}

// A window that goes while it is looked at is no fault.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::vector<unsigned long> MappedPopupMenus() {
  std::vector<unsigned long> menus;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return menus;
  const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  const Atom menu = XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  // A menu is a window of the root of its own (override-redirect).
  for (const Window child : rootChildren(display)) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, child, &attributes) == 0 || attributes.map_state != IsViewable) continue;
    for (const long atom : longProperty(display, child, type, XA_ATOM, 8))
      if (static_cast<Atom>(atom) == menu) menus.push_back(child);
  }
  XCloseDisplay(display);
  return menus;
}

std::vector<TopLevelWindow> TopLevelWindowsTopFirst() {
  std::vector<TopLevelWindow> windows;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return windows;
  // The handler is the process's: the toolkit's own connection is not used
  // meanwhile on this (the UI) thread.
  XErrorHandler previous = XSetErrorHandler(ignoreErrors);
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom netPid = XInternAtom(display, "_NET_WM_PID", False);
  const std::vector<Window> children = rootChildren(display);
  for (auto child = children.rbegin(); child != children.rend(); ++child) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, *child, &attributes) == 0) continue;
    TopLevelWindow window;
    window.id = *child;
    window.shown = attributes.map_state == IsViewable;
    window.title = textProperty(display, *child, netName, utf8);
    if (window.title.empty()) window.title = textProperty(display, *child, XA_WM_NAME, XA_STRING);
    const std::vector<long> pid = longProperty(display, *child, netPid, XA_CARDINAL, 1);
    if (!pid.empty()) window.pid = pid.front();
    windows.push_back(std::move(window));
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return windows;
}

unsigned long XidOf(wxWindow* window) {
  GtkWidget* widget = window != nullptr ? window->GetHandle() : nullptr;
  GdkWindow* gdk = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
  return gdk != nullptr ? GDK_WINDOW_XID(gdk_window_get_toplevel(gdk)) : 0;
}

void PressAnyButtonOfShownDialogs() {
  for (wxWindow* w : wxTopLevelWindows) {
    if (!w->IsShown() || dynamic_cast<wxDialog*>(w) == nullptr) continue;
    if (wxButton* button = firstButtonOf(w)) {
      wxCommandEvent click(wxEVT_BUTTON, button->GetId());
      click.SetEventObject(button);
      button->GetEventHandler()->ProcessEvent(click);
    }
  }
  PumpEvents(100);
}

}  // namespace lockvane::mfc::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "display tests need a display: run them under xvfb-run -a\n");
    return 1;
  }
  wxTheApp->SetExitOnFrameDelete(false);
  lockvane::mfc::InitWindowLayer();
  lockvane::mfc::SetToolkitAssertHook([](const std::string& text) { ADD_FAILURE() << text; });
  lockvane::mfc::WxUiLoop loop;
  lockvane::mfc::SetUiLoop(&loop);
  int result = RUN_ALL_TESTS();
  loop.Stop();
  lockvane::mfc::SetUiLoop(nullptr);
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
