#include "platform/mfc/wx_support.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/fontutil.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <csignal>

#include "platform/mfc/resources.h"
#include "platform/mfc/window_frame.h"
#include "platform/text/utf16.h"
#include "platform/trace/debug_output.h"

namespace lockvane::mfc {

WxUiLoop::WxUiLoop() : m_owner(std::this_thread::get_id()) {}

bool WxUiLoop::IsUiThread() const { return std::this_thread::get_id() == m_owner; }

bool WxUiLoop::Post(std::function<void()> work) {
  if (m_stopped.load() || wxTheApp == nullptr) return false;
  // CallAfter queues a thread-safe event and wakes the toolkit's loop.
  wxTheApp->CallAfter([work = std::move(work)] { work(); });
  return true;
}

void WxUiLoop::RunUntil(const std::function<bool()>& done) {
  wxGUIEventLoop loop;
  wxEventLoopActivator active(&loop);
  while (!done() && !m_stopped.load()) {
    if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
    if (done()) break;
    if (m_idleWaitMs == kUntilEvent) {
      loop.Dispatch();
    } else {
      // A slice keeps `done` checked even when no event comes.
      loop.DispatchTimeout(m_idleWaitMs);
    }
  }
}

bool WxUiLoop::Stopped() const { return m_stopped.load(); }

void WxUiLoop::Stop() { m_stopped.store(true); }

namespace {
std::function<void()> g_stopSignal;

gboolean onStopSignal(gpointer) {
  if (g_stopSignal) g_stopSignal();
  return G_SOURCE_CONTINUE;
}
}  // namespace

void OnStopSignal(std::function<void()> stop) {
  static bool installed = false;
  g_stopSignal = std::move(stop);
  if (installed) return;
  installed = true;
  // The toolkit's loop takes the signal from its handler through a pipe it
  // watches, so the loop wakes for it and the work runs on the UI thread.
  g_unix_signal_add(SIGTERM, onStopSignal, nullptr);
  g_unix_signal_add(SIGINT, onStopSignal, nullptr);
}

HeldInput HeldInput::Current() {
  HeldInput held;
  held.m_event = gtk_get_current_event();  // a copy of its own, or null
  return held;
}

HeldInput& HeldInput::operator=(HeldInput&& other) noexcept {
  if (this != &other) {
    if (m_event != nullptr) gdk_event_free(static_cast<GdkEvent*>(m_event));
    m_event = std::exchange(other.m_event, nullptr);
  }
  return *this;
}

HeldInput::~HeldInput() {
  if (m_event != nullptr) gdk_event_free(static_cast<GdkEvent*>(m_event));
}

namespace {
void onMenuHidden(GtkWidget*, gpointer open) { *static_cast<bool*>(open) = false; }
}  // namespace

void PopupMenuFor(wxMenu& menu, const HeldInput& click, const std::function<void(int id)>& chosen) {
  // As the toolkit's own popups: the menu's commands go to the window it was
  // popped up from, here a hidden one of its own.
  auto* from = new wxTopLevelWindow(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0);
  from->Bind(wxEVT_MENU, [&chosen](wxCommandEvent& e) { chosen(e.GetId()); });
  menu.SetInvokingWindow(from);
  menu.UpdateUI();
  bool open = true;
  const gulong hidden = g_signal_connect(menu.m_menu, "hide", G_CALLBACK(onMenuHidden), &open);
  // The menu starts at the click's time: the click's own button release
  // then leaves it up, however late it is read.
  gtk_menu_popup_at_pointer(GTK_MENU(menu.m_menu), static_cast<const GdkEvent*>(click.Event()));
  // A menu that could not take the pointer and keyboard is not shown.
  if (!gtk_widget_get_visible(menu.m_menu)) open = false;
  while (open) gtk_main_iteration();
  g_signal_handler_disconnect(menu.m_menu, hidden);
  menu.SetInvokingWindow(nullptr);
  from->Destroy();
}

namespace {
std::function<void(const std::string&)> g_assertHook;

GtkWindow* topLevelOf(wxWindow* window) {
  GtkWidget* widget = window != nullptr ? window->GetHandle() : nullptr;
  if (widget == nullptr) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  return top != nullptr && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}
}  // namespace

void KeepAboveOwner(wxWindow* window, wxWindow* owner, bool modal) {
  GtkWindow* above = topLevelOf(window);
  if (above == nullptr) return;
  GtkWindow* below = topLevelOf(owner);
  if (below == above) below = nullptr;
  // The toolkit forgets the owner by itself when it is destroyed first.
  gtk_window_set_transient_for(above, below);
  // Only the window manager's hint: the toolkit's own modal grab would take
  // input from every other window of the program too.
  gtk_widget_realize(GTK_WIDGET(above));
  if (GdkWindow* drawn = gtk_widget_get_window(GTK_WIDGET(above))) {
    gdk_window_set_modal_hint(drawn, modal && below != nullptr);
  }
}

wxWindow* OwnerOf(wxWindow* window) {
  GtkWindow* above = topLevelOf(window);
  GtkWindow* below = above != nullptr ? gtk_window_get_transient_for(above) : nullptr;
  if (below == nullptr) return nullptr;
  for (wxWindow* top : wxTopLevelWindows)
    if (topLevelOf(top) == below) return top;
  return nullptr;
}

void CentreOver(wxWindow* window, wxWindow* over) {
  if (window == nullptr) return;
  if (over != nullptr && !over->IsShown()) over = nullptr;
  const int index = wxDisplay::GetFromWindow(over != nullptr ? over : window);
  const wxRect work = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
  const wxRect area = over != nullptr ? over->GetScreenRect() : work;
  GtkWindow* drawn = topLevelOf(window);
  if (drawn != nullptr && gtk_widget_get_realized(GTK_WIDGET(drawn))) {
    // Frame on frame, as the window manager has them now: the toolkit may
    // still hold the owner where it stood before the manager moved it, or
    // its client area's place for its frame's, and knows a new window's
    // decorations only once it is mapped. The place asked for is the
    // frame's (north-west gravity).
    const FrameRect workArea{work.x, work.y, work.width, work.height};
    FrameRect target{area.x, area.y, area.width, area.height};
    GtkWindow* ownerDrawn = over != nullptr ? topLevelOf(over) : nullptr;
    const bool ownerKnown = ownerDrawn != nullptr && ScreenFrameOf(GTK_WIDGET(ownerDrawn), &target);
    // Decorated as its owner when the manager does not say.
    FrameEdges edges;
    if (!FrameEdgesOf(GTK_WIDGET(drawn), true, &edges) && ownerKnown) FrameEdgesOf(GTK_WIDGET(ownerDrawn), false, &edges);
    const wxSize client = window->GetClientSize();
    const FramePoint at = CentredFrame(target, workArea, client.x, client.y, edges);
    window->Move(at.x, at.y);
    CentreAgainWhenMapped(GTK_WIDGET(drawn), target, workArea, edges);
    return;
  }
  const wxSize size = window->GetSize();
  const int x = area.x + (area.width - size.x) / 2;
  const int y = area.y + (area.height - size.y) / 2;
  window->Move(std::clamp(x, work.x, std::max(work.x, work.x + work.width - size.x)),
               std::clamp(y, work.y, std::max(work.y, work.y + work.height - size.y)));
}

void SetToolkitAssertHook(std::function<void(const std::string&)> hook) { g_assertHook = std::move(hook); }

void InitWindowLayer() {
  static bool done = false;
  if (done) return;
  done = true;
  // A failed toolkit check is a fault of ours: trace it, never stop the
  // program on a dialog nobody may be there to answer.
  wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                        const wxString& msg) {
    wxString text = wxString::Format("wx assertion %s:%d %s: %s %s\n", file, line, func, cond, msg);
    OutputDebugStringA(text.utf8_str());
    if (g_assertHook) g_assertHook(text.utf8_string());
  });
  wxImage::AddHandler(new wxPNGHandler);
  wxImage::AddHandler(new wxGIFHandler);
  // Templates give controls fixed pixel rects; the default theme's padding
  // would make a 26-pixel button or edit clip its text.
  static const char kCss[] =
      "button { padding: 2px 10px; min-height: 0; min-width: 0; }\n"
      "entry { padding: 2px 6px; min-height: 0; }\n"
      "combobox button, combobox box { padding-top: 0; padding-bottom: 0; min-height: 0; }\n"
      "checkbutton, radiobutton { padding: 0; min-height: 0; }\n";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kCss, -1, nullptr);
  if (GdkScreen* screen = gdk_screen_get_default()) {
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(provider);
}

namespace {

wxImage decode(ResourceType type, int id) {
  auto data = FindResourceData(type, id);
  if (data.empty()) return wxImage();
  wxMemoryInputStream stream(data.data(), data.size());
  wxImage image;
  image.LoadFile(stream, type == ResourceType::Gif ? wxBITMAP_TYPE_GIF : wxBITMAP_TYPE_PNG);
  return image;
}

}  // namespace

wxBitmap LoadIconResource(int id, int size) {
  wxImage image = decode(ResourceType::Icon, id);
  if (!image.IsOk()) return wxBitmap();
  if (size > 0 && (image.GetWidth() != size || image.GetHeight() != size)) {
    image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
  }
  return wxBitmap(image);
}

wxBitmap LoadBitmapResource(int id) {
  wxImage image = decode(ResourceType::Bitmap, id);
  return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

wxAnimation LoadGifResource(int id) {
  wxAnimation animation;
  auto data = FindResourceData(ResourceType::Gif, id);
  if (data.empty()) return animation;
  wxMemoryInputStream stream(data.data(), data.size());
  animation.Load(stream, wxANIMATION_TYPE_GIF);
  return animation;
}

namespace {

// The Chinese faces the texts name have no metric twin here; the CJK faces of
// the same script stand in, so Traditional text keeps Traditional glyph forms.
wxString InstalledCjkFace(const wxString& face) {
  static const struct {
    const char* windows;
    const char* installed;
  } kFaces[] = {
      {"Microsoft JhengHei", "Noto Sans CJK TC"}, {"Microsoft JhengHei UI", "Noto Sans CJK TC"},
      {"PMingLiU", "Noto Serif CJK TC"},          {"MingLiU", "Noto Serif CJK TC"},
      {"新細明體", "Noto Serif CJK TC"},  // PMingLiU's own name
      {"Microsoft YaHei", "Noto Sans CJK SC"},    {"Microsoft YaHei UI", "Noto Sans CJK SC"},
      {"SimHei", "Noto Sans CJK SC"},             {"SimSun", "Noto Serif CJK SC"},
      {"NSimSun", "Noto Serif CJK SC"},           {"宋体", "Noto Serif CJK SC"},  // SimSun's own name
  };
  for (const auto& entry : kFaces) {
    if (face.CmpNoCase(wxString::FromUTF8(entry.windows)) == 0) return wxString::FromUTF8(entry.installed);
  }
  return face;
}

}  // namespace

wxFont WithClosestFace(const wxFont& font, const wxString& requested) {
  if (!font.IsOk() || requested.empty()) return font;
  const wxString face = InstalledCjkFace(requested);
  // Ask the toolkit's matcher which face it would draw that name with, for
  // this very size and style: its aliases map the usual Windows faces to
  // metric-compatible ones.
  PangoFontDescription* wanted = pango_font_description_copy(font.GetNativeFontInfo()->description);
  pango_font_description_set_family(wanted, face.utf8_str());
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFont* loaded = pango_font_map_load_font(map, context, wanted);
  wxString family;
  if (loaded != nullptr) {
    PangoFontDescription* got = pango_font_describe(loaded);
    if (const char* name = pango_font_description_get_family(got)) family = wxString::FromUTF8(name);
    pango_font_description_free(got);
    g_object_unref(loaded);
  }
  g_object_unref(context);
  pango_font_description_free(wanted);
  wxFont result(font);
  if (family.empty() || !result.SetFaceName(family)) return font;
  return result;
}

wxString ToWx(std::u16string_view text) { return wxString::FromUTF8(text::Utf16ToUtf8(text)); }

std::u16string FromWx(const wxString& text) { return text::Utf8ToUtf16(text.utf8_string()); }

}  // namespace lockvane::mfc
