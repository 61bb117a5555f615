#pragma once
// CMyStatic: a static text drawn transparently over its dialog's background
// in a colour of its own, with an optional font of its own, and a link mode
// (hand cursor over the text only). A click reaches the dialog as a command
// with the control's number (STN_CLICKED).
#include <string>

#include <wx/window.h>

#include "mainapp/controls/control_logic.h"
#include "platform/mfc/dialog.h"
#include "platform/win32/types.h"

namespace lockvane::mainapp {

class CMyStatic : public wxWindow {
 public:
  CMyStatic(wxWindow* parent, int id, const wxString& text, const wxPoint& at, const wxSize& size, TextAlign align,
            bool multiline);

  static mfc::ControlFactory Factory();
  static CMyStatic* From(mfc::Control* control);

  void SetTextColor(COLORREF colour);
  COLORREF TextColor() const { return m_colour; }
  void SetLinkMode(BOOL on);
  BOOL SetFontStyle(BOOL bold, BOOL underline, BOOL italic);
  BOOL SetFontSize(int points);
  BOOL SetFaceName(const std::u16string& name);

  void SetLabel(const wxString& label) override;
  HotZone Zone() const { return m_zone; }
  bool Measured() const { return m_measured; }

 private:
  void onPaint(wxPaintEvent&);
  void onMotion(wxMouseEvent&);
  void onClick(wxMouseEvent&);
  void measure();
  // Where the first line's top is drawn: single lines are centred.
  int textTop(int lineHeight) const;
  wxSize DoGetBestSize() const override { return GetSize(); }
  // A label: clicks reach the dialog, the focus never stops here.
  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

  TextAlign m_align;
  bool m_multiline;
  COLORREF m_colour;
  bool m_link = false;
  bool m_measured = false;
  wxSize m_extent;
  HotZone m_zone;
};

// Paints the piece of the dialog's background under `window` (its background
// bitmap when it has one, else its colour): the transparent controls' base.
void PaintParentBackground(wxWindow* window, wxDC& dc);

wxColour ToWxColour(COLORREF colour);

}  // namespace lockvane::mainapp
