#include "mainapp/controls/my_button.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/eventfilter.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include "mainapp/controls/my_static.h"
#include "platform/mfc/wx_support.h"

namespace lockvane::mainapp {
namespace {

COLORREF system(wxSystemColour c) {
  wxColour w = wxSystemSettings::GetColour(c);
  return RGB(w.Red(), w.Green(), w.Blue());
}

// Whether the user's last press was a key rather than a mouse button, and
// the window the key went to, seen by every window of the process.
class InputKind final : public wxEventFilter {
 public:
  InputKind() { wxEvtHandler::AddFilter(this); }
  int FilterEvent(wxEvent& e) override {
    const wxEventType type = e.GetEventType();
    if (type == wxEVT_KEY_DOWN || type == wxEVT_CHAR_HOOK) {
      m_key = true;
      auto* target = dynamic_cast<wxWindow*>(e.GetEventObject());
      m_keyWindow = target != nullptr ? wxGetTopLevelParent(target) : nullptr;
    } else if (type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN) {
      m_key = false;
    }
    return Event_Skip;
  }
  bool keyIn(wxWindow* top) const { return m_key && top != nullptr && m_keyWindow.get() == top; }

 private:
  bool m_key = false;
  wxWeakRef<wxWindow> m_keyWindow;
};

InputKind& Input() {
  // Made once, on the UI thread, and kept for the process's life.
  static InputKind* kind = new InputKind;
  return *kind;
}

wxBitmap greyed(const wxBitmap& bitmap) {
  wxImage image = bitmap.ConvertToImage().ConvertToGreyscale();
  image = image.ConvertToDisabled(255);
  return wxBitmap(image);
}

}  // namespace

CMyButton::CMyButton(wxWindow* parent, int id, const wxString& caption, const wxPoint& at, const wxSize& size,
                     bool isDefault)
    : wxControl(parent, id, at, size, wxBORDER_NONE), m_default(isDefault) {
  SetLabel(caption);
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  for (int i : {HoverBack, NormalBack, FocusBack}) m_colours[i] = system(wxSYS_COLOUR_BTNFACE);
  for (int i : {HoverText, NormalText, FocusText}) m_colours[i] = system(wxSYS_COLOUR_BTNTEXT);
  SetCursor(wxCursor(wxCURSOR_HAND));
  Input();  // the filter watches from the first button on
  Bind(wxEVT_PAINT, &CMyButton::onPaint, this);
  Bind(wxEVT_ENTER_WINDOW, &CMyButton::onEnter, this);
  Bind(wxEVT_LEAVE_WINDOW, &CMyButton::onLeave, this);
  Bind(wxEVT_MOTION, &CMyButton::onMotion, this);
  Bind(wxEVT_LEFT_DOWN, &CMyButton::onDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CMyButton::onDown, this);  // a double click is two clicks
  Bind(wxEVT_LEFT_UP, &CMyButton::onUp, this);
  Bind(wxEVT_KEY_UP, &CMyButton::onKey, this);
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    m_state.focused = true;
    // The keyboard brought the focus (Tab): its user sees where it is; a
    // flat button shows no cue to the mouse's, nor in a window that took
    // the focus as it came up after keys typed in another (the pop-up
    // after a password's Enter).
    m_keyboardFocus = Input().keyIn(wxGetTopLevelParent(this));
    Refresh();
    e.Skip();
  });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    m_state.focused = false;
    m_keyboardFocus = false;
    Refresh();
    e.Skip();
  });
}

mfc::ControlFactory CMyButton::Factory() {
  return [](wxWindow* parent, const mfc::ControlTemplate& spec, const std::u16string& text) -> wxWindow* {
    return new CMyButton(parent, spec.id, mfc::ToWx(text), {spec.rect.x, spec.rect.y},
                         {spec.rect.width, spec.rect.height}, spec.kind == mfc::ControlKind::DefButton);
  };
}

CMyButton* CMyButton::From(mfc::Control* control) {
  return control != nullptr ? dynamic_cast<CMyButton*>(control->Window()) : nullptr;
}

void CMyButton::releaseImages() {
  for (wxBitmap& b : m_icons) b = wxBitmap();
}

BOOL CMyButton::SetIcons(int hoverId, int normalId, int disabledId) { return SetIcons(hoverId, normalId, disabledId, 0); }

BOOL CMyButton::SetIcons(int hoverId, int normalId, int disabledId, int size) {
  return SetIcons(hoverId, normalId, disabledId, size > 0 ? wxSize(size, size) : wxDefaultSize);
}

BOOL CMyButton::SetIcons(int hoverId, int normalId, int disabledId, wxSize size) {
  releaseImages();
  if (hoverId == 0) return FALSE;
  const int ids[3] = {hoverId, normalId, disabledId};
  for (int i = 0; i < 3; ++i) {
    if (ids[i] == 0) continue;
    m_icons[i] = mfc::LoadIconResource(ids[i]);
    if (m_icons[i].IsOk() && size.x > 0 && size.y > 0 && m_icons[i].GetSize() != size) {
      wxImage scaled = m_icons[i].ConvertToImage();
      scaled.Rescale(size.x, size.y, wxIMAGE_QUALITY_HIGH);
      m_icons[i] = wxBitmap(scaled);
    }
    if (!m_icons[i].IsOk()) {
      releaseImages();
      return FALSE;
    }
  }
  Refresh();
  return TRUE;
}

void CMyButton::SetImageAlignment(ImageAlign align) {
  m_align = align;
  Refresh();
}

void CMyButton::SetTransparentBackground(BOOL on) {
  m_transparent = on != FALSE;
  Refresh();
}

void CMyButton::SetBorderVisible(BOOL on) {
  m_border = on != FALSE;
  Refresh();
}

void CMyButton::SetFlat(BOOL on) {
  m_flat = on != FALSE;
  Refresh();
}

void CMyButton::LightenStateColor(ButtonColor index, int shade) {
  m_colours[index] = LightenColor(m_colours[index], shade);
  Refresh();
}

void CMyButton::SetTextColour(COLORREF colour) {
  for (int i : {HoverText, NormalText, FocusText}) m_colours[i] = colour;
  Refresh();
}

void CMyButton::SetTooltipText(const std::u16string& text) { SetToolTip(mfc::ToWx(text)); }

void CMyButton::onEnter(wxMouseEvent& e) {
  // Dragging in with the button held changes neither cursor nor look.
  if (e.LeftIsDown() && !m_state.hover) return;
  if (m_flat && !m_state.hover) {
    m_state.hover = true;
    Refresh();
  }
  e.Skip();
}

void CMyButton::onLeave(wxMouseEvent& e) {
  if (m_flat && m_state.hover) {
    m_state.hover = false;
    Refresh();
  }
  m_state.pressed = false;
  e.Skip();
}

void CMyButton::onMotion(wxMouseEvent& e) {
  // The light comes back under a pointer that moves after a click put it out.
  if (m_flat && !m_state.hover && !e.LeftIsDown() && GetClientRect().Contains(e.GetPosition())) {
    m_state.hover = true;
    Refresh();
  }
  e.Skip();
}

void CMyButton::onDown(wxMouseEvent&) {
  if (!IsEnabled()) return;
  m_keyboardFocus = false;
  m_mouseDown = true;
  m_state.pressed = true;
  if (!HasCapture()) CaptureMouse();
  Refresh();
}

void CMyButton::onUp(wxMouseEvent& e) {
  if (HasCapture()) ReleaseMouse();
  bool inside = GetClientRect().Contains(e.GetPosition());
  bool wasDown = m_mouseDown;
  m_mouseDown = false;
  m_state.pressed = false;
  Refresh();
  if (wasDown && inside && IsEnabled()) click();
}

void CMyButton::onKey(wxKeyEvent& e) {
  if (e.GetKeyCode() == WXK_SPACE && IsEnabled()) {
    click();
    return;
  }
  // The release of the Tab that brought the focus here.
  if (e.GetKeyCode() == WXK_TAB && m_state.focused && !m_keyboardFocus) {
    m_keyboardFocus = true;
    Refresh();
  }
  e.Skip();
}

void CMyButton::click() {
  // What the click opens takes the pointer; the toolkit may never say it
  // left (the window is disabled under a prompt), so the light goes now.
  if (m_state.hover) {
    m_state.hover = false;
    Refresh();
  }
  wxCommandEvent event(wxEVT_BUTTON, GetId());
  event.SetEventObject(this);
  ProcessWindowEvent(event);
}

void CMyButton::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  // Greyed only when disabled itself: a prompt that holds the whole window
  // leaves its buttons' look alone.
  m_state.disabled = !IsThisEnabled();
  const wxSize size = GetClientSize();
  PixelRect rect{0, 0, size.x, size.y};
  ColourPair pair = StateColours(m_state);

  // Background.
  if (m_transparent) {
    PaintParentBackground(this, dc);
  } else {
    if (!m_flat && (m_state.focused || m_default)) {
      dc.SetPen(*wxBLACK_PEN);
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawRectangle(0, 0, size.x, size.y);
      rect = {1, 1, size.x - 1, size.y - 1};
    }
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ToWxColour(m_colours[pair.back])));
    dc.DrawRectangle(rect.left, rect.top, rect.width(), rect.height());
  }

  // Border.
  auto frame3d = [&](const wxColour& topLeft, const wxColour& bottomRight) {
    dc.SetPen(wxPen(topLeft));
    dc.DrawLine(rect.left, rect.bottom - 1, rect.left, rect.top);
    dc.DrawLine(rect.left, rect.top, rect.right - 1, rect.top);
    dc.SetPen(wxPen(bottomRight));
    dc.DrawLine(rect.left, rect.bottom - 1, rect.right - 1, rect.bottom - 1);
    dc.DrawLine(rect.right - 1, rect.bottom - 1, rect.right - 1, rect.top);
  };
  const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
  const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
  if (m_state.pressed) {
    if (!m_flat) {
      frame3d(shadow, shadow);
    } else if (m_border) {
      frame3d(shadow, highlight);
    }
  } else if (!m_flat) {
    frame3d(highlight, wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW));
  } else if (m_state.hover && m_border) {
    frame3d(highlight, shadow);
  }

  // Image and caption.
  wxString caption = GetLabel();
  PixelRect captionRect{0, 0, size.x, size.y};
  IconChoice choice = ChooseIcon(m_state, m_icons[0].IsOk(), m_icons[1].IsOk(), m_icons[2].IsOk());
  if (choice.slot != IconSlot::None) {
    const wxBitmap& icon = m_icons[choice.slot == IconSlot::Hover ? 0 : choice.slot == IconSlot::Normal ? 1 : 2];
    PixelRect image = PlaceImage(m_align, !caption.empty(), {0, 0, size.x, size.y}, captionRect, m_state.pressed,
                                 icon.GetWidth(), icon.GetHeight(), m_margins);
    // At its own size (a filling icon at the button's corner: it was loaded
    // at the size it is meant to show).
    dc.DrawBitmap(choice.greyed ? greyed(icon) : icon, image.left, image.top, true);
  }
  if (!caption.empty()) {
    if (m_state.pressed) {
      captionRect.left += m_margins.pressedX;
      captionRect.right += m_margins.pressedX;
      captionRect.top += m_margins.pressedY;
      captionRect.bottom += m_margins.pressedY;
    }
    dc.SetFont(GetFont());
    wxRect area(captionRect.left, captionRect.top, captionRect.width(), captionRect.height());
    // A caption too wide for one line breaks at the blank nearest its middle.
    if (dc.GetTextExtent(caption).x > area.width - 4) {
      const size_t middle = caption.length() / 2;
      size_t best = wxString::npos;
      for (size_t i = 0; i < caption.length(); ++i) {
        if (caption[i] != ' ') continue;
        if (best == wxString::npos || (i > middle ? i - middle : middle - i) < (best > middle ? best - middle : middle - best))
          best = i;
      }
      if (best != wxString::npos) caption[best] = '\n';
    }
    if (m_state.disabled) {
      dc.SetTextForeground(highlight);
      dc.DrawLabel(caption, wxRect(area.x + 1, area.y + 1, area.width, area.height), wxALIGN_CENTER);
      dc.SetTextForeground(shadow);
      dc.DrawLabel(caption, wxRect(captionRect.left, captionRect.top, captionRect.width(), captionRect.height()),
                   wxALIGN_CENTER);
    } else {
      dc.SetTextForeground(ToWxColour(m_colours[pair.text]));
      dc.DrawLabel(caption, area, wxALIGN_CENTER);
    }
  }

  if (ShowsFocusCue()) {
    // Dark dots inside light ones: seen over the light panel and the dark
    // header alike.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(*wxWHITE, 1, wxPENSTYLE_DOT));
    dc.DrawRectangle(2, 2, size.x - 4, size.y - 4);
    dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
    dc.DrawRectangle(3, 3, size.x - 6, size.y - 6);
  }
}

}  // namespace lockvane::mainapp
