#pragma once
// The wx windows behind a Dialog, shared by the files that make, route,
// draw and focus them: the top-level frame, a property page's panel and the
// plain window of tab strips and custom controls. Internal to lv_mfc.
#include <cstdint>
#include <map>

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/treebase.h>

#include "platform/mfc/dialog.h"
#include "platform/mfc/wx_support.h"

namespace lockvane::mfc {

// Handles of the dialogs that have a window; UI thread only.
std::map<HWND, wxWindow*>& DialogHandles();

// The handle a tree item travels as in notifications (see control_tree.cpp).
std::uintptr_t TreeItemHandle(const wxTreeItemId& id);

// The wx window of a Dialog; routes its events to the owner while it has one.
class DialogFrame : public ShownAsAsked<wxDialog> {
 public:
  DialogFrame(Dialog* owner, wxWindow* parent, const wxString& title, unsigned style);
  void Detach() {
    m_owner = nullptr;
    endDrag();
  }
  Dialog* Owner() const { return m_owner; }
  static bool isVertical(wxObject* source);
  // The window follows the pointer until the left button comes up.
  void BeginDrag();
  // Sends the commands, timers and slider moves of `window`'s controls to
  // the dialog `*owner` while there is one; with `passOn`, a command it does
  // not take goes on to the parent window.
  static void RouteControlEvents(wxWindow* window, Dialog* const* owner, bool passOn);

 private:
  void onPaint(wxPaintEvent&);
  void endDrag();
  void onCharHook(wxKeyEvent& e);
  // The toolkit's own Tab walk (when a control passes Tab on) follows the
  // template's tab stops too.
  void onNavigationKey(wxNavigationKeyEvent& e);
  void onCloseWindow(wxCloseEvent& e);

  Dialog* m_owner;
  bool m_dragging = false;
  wxPoint m_dragOffset;
};

// Tab strips and custom controls without a class of their own: they take
// the focus only as tab stops.
class PlainControl : public wxWindow {
 public:
  PlainControl(wxWindow* parent, int id, const wxPoint& at, const wxSize& size, long style, bool tabStop)
      : wxWindow(parent, id, at, size, style), m_tabStop(tabStop) {}
  bool AcceptsFocus() const override { return m_tabStop && wxWindow::AcceptsFocus(); }

 private:
  bool m_tabStop;
};

// The window of a property page: a child of its host's window that routes
// the commands of its own controls to the page. Keys go on to the host's
// window, so Enter and Esc act on the host.
class PagePanel : public wxPanel {
 public:
  PagePanel(Dialog* owner, wxWindow* parent, const Rect& at);
  void Detach() { m_owner = nullptr; }
  Dialog* Owner() const { return m_owner; }

 private:
  Dialog* m_owner;
};

}  // namespace lockvane::mfc
