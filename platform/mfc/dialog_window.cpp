// The dialog's own window as the logic moves it: title, showing, enabling,
// place and size, the display it is on, and the wait cursor.
#include <wx/display.h>
#include <wx/utils.h>

#include "platform/mfc/dialog.h"
#include "platform/mfc/wx_support.h"

namespace lockvane::mfc {

void Dialog::SetWindowText(std::u16string_view title) {
  if (m_window != nullptr) m_window->SetTitle(ToWx(title));
}

std::u16string Dialog::GetWindowText() const { return m_window != nullptr ? FromWx(m_window->GetTitle()) : u""; }

void Dialog::ShowWindow(int command) {
  wxWindow* window = ClientWindow();
  if (window == nullptr) return;
  if (command == SW_HIDE) {
    window->Hide();
  } else {
    window->Show();
    if (m_page != nullptr) m_page->Raise();
    applyInitialFocus();
  }
}

BOOL Dialog::IsWindowVisible() const {
  wxWindow* window = ClientWindow();
  return window != nullptr && window->IsShown() ? TRUE : FALSE;
}

void Dialog::EnableWindow(BOOL enable) {
  wxWindow* window = ClientWindow();
  if (window == nullptr) return;
  window->Enable(enable != FALSE);
  // A window that takes no input shows no tips either, and the one up goes;
  // the pointer's next visit to a control sets its tip again.
  if (!enable && m_toolTips) {
    for (auto& c : m_controls)
      if (c->Window() != nullptr) c->Window()->UnsetToolTip();
  }
}

BOOL Dialog::IsWindowEnabled() const {
  wxWindow* window = ClientWindow();
  return window != nullptr && window->IsEnabled() ? TRUE : FALSE;
}

void Dialog::MoveWindow(int x, int y, int width, int height) {
  if (m_window != nullptr) m_window->SetSize(x, y, width, height);
}

Rect Dialog::GetWindowRect() const {
  if (m_window == nullptr) return {};
  wxRect r = m_window->GetScreenRect();
  return Rect{r.x, r.y, r.width, r.height};
}

Rect Dialog::GetClientRect() const {
  wxWindow* window = ClientWindow();
  if (window == nullptr) return {};
  wxSize s = window->GetClientSize();
  return Rect{0, 0, s.x, s.y};
}

void Dialog::CenterWindow() {
  // Over the window it belongs to, as a dialog opens over its owner.
  if (m_window != nullptr) CentreOver(m_window, OwnerOf(m_window));
}

void Dialog::BringWindowToTop() {
  if (m_window != nullptr) m_window->Raise();
}

void Dialog::SetForegroundWindow() {
  if (m_window != nullptr) {
    m_window->Raise();
    m_window->SetFocus();
  }
}

void Dialog::Invalidate() {
  if (m_window != nullptr) m_window->Refresh();
}

void Dialog::GetDisplayAreas(ScreenRect* display, ScreenRect* workArea) const {
  int index = m_window != nullptr ? wxDisplay::GetFromWindow(m_window) : wxNOT_FOUND;
  wxDisplay screen(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index));
  auto toRect = [](const wxRect& r) { return ScreenRect{r.x, r.y, r.x + r.width, r.y + r.height}; };
  if (display != nullptr) *display = toRect(screen.GetGeometry());
  if (workArea != nullptr) *workArea = toRect(screen.GetClientArea());
}

void Dialog::BeginWaitCursor() {
  ++m_waitCursors;
  wxBeginBusyCursor();
}

void Dialog::EndWaitCursor() {
  if (m_waitCursors == 0) return;
  --m_waitCursors;
  wxEndBusyCursor();
}

void Dialog::EnableToolTips(BOOL enable) { m_toolTips = enable != FALSE; }

}  // namespace lockvane::mfc
