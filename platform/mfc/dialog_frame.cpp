// A dialog's wx windows: events routed to the owning Dialog (commands,
// notifications, timers, keys, the close box) and dragging a window by its
// client area. How they paint is in dialog_drawing.cpp.
#include "platform/mfc/dialog_frame.h"

#include <wx/dcbuffer.h>
#include <wx/frame.h>
#include <wx/slider.h>
#include <wx/timer.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

namespace lockvane::mfc {

namespace {

// Return and numpad Enter both become VK_RETURN; other codes below 0x80, Tab among them, pass
// unchanged, and any other key becomes 0.
int toVirtualKey(int code) {
  switch (code) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: return VK_RETURN;
    case WXK_ESCAPE: return VK_ESCAPE;
    case WXK_F5: return VK_F5;
    default: return code >= 0 && code < 0x80 ? code : 0;
  }
}

// Pop-ups may take a shape (round corners); tool windows have no taskbar
// entry; top-most windows stay above the others.
long frameStyle(unsigned dialogStyle) {
  long style = (dialogStyle & kPopup) ? wxBORDER_NONE | wxFRAME_SHAPED : wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
  if (dialogStyle & kToolWindow) style |= wxFRAME_NO_TASKBAR | wxFRAME_TOOL_WINDOW;
  if (dialogStyle & kTopMost) style |= wxSTAY_ON_TOP;
  return style;
}

}  // namespace

DialogFrame::DialogFrame(Dialog* owner, wxWindow* parent, const wxString& title, unsigned style)
    : ShownAsAsked(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, frameStyle(style)),
      m_owner(owner) {
  // This paint style is required by the wxAutoBufferedPaintDC that onPaint draws with, and it
  // leaves all background drawing to onPaint.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &DialogFrame::onPaint, this);
  Bind(wxEVT_CHAR_HOOK, &DialogFrame::onCharHook, this);
  Bind(wxEVT_NAVIGATION_KEY, &DialogFrame::onNavigationKey, this);
  Bind(wxEVT_CLOSE_WINDOW, &DialogFrame::onCloseWindow, this);
  // To drag by the client area, a press starts the drag, motion with the left button held moves
  // the frame, and a release or a lost capture ends it.
  if (style & kDragByClient) {
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
      BeginDrag();
      e.Skip();
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
      if (m_dragging && e.LeftIsDown()) Move(wxGetMousePosition() - m_dragOffset);
      e.Skip();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
      endDrag();
      e.Skip();
    });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_dragging = false; });
  }
  // The address of m_owner is captured rather than its value, so once Detach nulls m_owner every
  // routed event is dropped without unbinding. With passOn false, a command without a positive id
  // stops here.
  RouteControlEvents(this, &m_owner, false);
  auto tree = [this](int code) {
    return [this, code](wxTreeEvent& e) {
      // Tree notifications carry the item as a handle; events from controls without a positive id
      // are dropped.
      if (m_owner != nullptr && e.GetId() > 0) m_owner->dispatchTree(e.GetId(), code, TreeItemHandle(e.GetItem()));
    };
  };
  Bind(wxEVT_TREE_SEL_CHANGED, tree(TVN_SELCHANGED));
  Bind(wxEVT_TREE_ITEM_EXPANDING, tree(TVN_ITEMEXPANDING));
}

void DialogFrame::RouteControlEvents(wxWindow* window, Dialog* const* owner, bool passOn) {
  window->Bind(wxEVT_TIMER, [owner](wxTimerEvent& e) {
    if (*owner != nullptr) (*owner)->onTimer(e.GetId());
  });
  // Makes a handler for one notification code. A positive control id goes to dispatchCommand;
  // anything else is skipped on, and only when passOn is set.
  auto command = [owner, passOn](int code) {
    return [owner, passOn, code](wxCommandEvent& e) {
      if (*owner != nullptr && e.GetId() > 0)
        (*owner)->dispatchCommand(e.GetId(), code);
      else if (passOn)
        e.Skip();
    };
  };
  window->Bind(wxEVT_BUTTON, command(BN_CLICKED));
  window->Bind(wxEVT_CHECKBOX, command(BN_CLICKED));
  window->Bind(wxEVT_RADIOBUTTON, command(BN_CLICKED));
  window->Bind(wxEVT_LISTBOX, command(LBN_SELCHANGE));
  window->Bind(wxEVT_LISTBOX_DCLICK, command(LBN_DBLCLK));
  window->Bind(wxEVT_CHOICE, command(CBN_SELCHANGE));
  window->Bind(wxEVT_TEXT, command(EN_CHANGE));
  // Slider moves reach onScroll whatever their id, with the position and whether the slider is
  // vertical.
  window->Bind(wxEVT_SLIDER, [owner](wxCommandEvent& e) {
    if (*owner != nullptr) (*owner)->onScroll(e.GetId(), e.GetInt(), isVertical(e.GetEventObject()));
  });
}

bool DialogFrame::isVertical(wxObject* source) {
  auto* slider = dynamic_cast<wxSlider*>(source);
  return slider != nullptr && slider->HasFlag(wxSL_VERTICAL);
}

void DialogFrame::BeginDrag() {
  // The offset keeps the grab point under the pointer: a pointer at (500,300) with the frame at
  // (450,280) gives (50,20), so a later pointer at (600,350) moves the frame to (550,330).
  // Capturing keeps motion events coming after the pointer leaves the window.
  m_dragOffset = wxGetMousePosition() - GetPosition();
  m_dragging = true;
  if (!HasCapture()) CaptureMouse();
}

void DialogFrame::endDrag() {
  m_dragging = false;
  if (HasCapture()) ReleaseMouse();
}

void DialogFrame::onCharHook(wxKeyEvent& e) {
  bool handled = false;
  const int key = toVirtualKey(e.GetKeyCode());
  // Ctrl+Tab and Alt+Tab are not the dialog's.
  const bool otherTab = key == VK_TAB && (e.ControlDown() || e.AltDown());
  if (m_owner != nullptr && !otherTab) m_owner->onKey(key, e.ShiftDown(), handled);
  // Keys the dialog did not take are skipped, so the focused control still receives them.
  if (!handled) e.Skip();
}

void DialogFrame::onNavigationKey(wxNavigationKeyEvent& e) {
  if (m_owner == nullptr || e.IsWindowChange()) {
    e.Skip();
    return;
  }
  // GetDirection is true for forward, hence the negation. The event is not skipped, so the
  // toolkit's own walk does not move the focus as well.
  m_owner->moveFocus(!e.GetDirection());
}

void DialogFrame::onCloseWindow(wxCloseEvent& e) {
  // A close that can be vetoed is refused and left to onClose; one that cannot goes on to the
  // default handling.
  if (m_owner != nullptr && e.CanVeto()) {
    e.Veto();
    m_owner->onClose();
    return;
  }
  e.Skip();
}

PagePanel::PagePanel(Dialog* owner, wxWindow* parent, const Rect& at)
    : wxPanel(parent, wxID_ANY, wxPoint(at.x, at.y), wxSize(at.width, at.height), wxTAB_TRAVERSAL | wxBORDER_NONE),
      m_owner(owner) {
  // Painted as its host is, so that transparent labels blend into both.
  SetBackgroundColour(parent->GetBackgroundColour());
  // The panel paints only its host's colour, with the same buffered painting as the frame.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
  });
  // A command the page does not take goes on to its host.
  DialogFrame::RouteControlEvents(this, &m_owner, true);
  // The host walks Tab through its pages' controls too.
  Bind(wxEVT_NAVIGATION_KEY, [this](wxNavigationKeyEvent& e) {
    // Without an owner or host, or for a window change, the toolkit's own navigation runs.
    if (m_owner == nullptr || m_owner->m_host == nullptr || e.IsWindowChange()) {
      e.Skip();
      return;
    }
    m_owner->m_host->moveFocus(!e.GetDirection());
  });
}

}  // namespace lockvane::mfc
