#pragma once
// CMyButton: an owner-drawn push button with up to three icons (hover,
// normal, disabled) and a caption, lit under the mouse, with the hand cursor,
// optionally painted over its dialog's background. Decisions come from
// control_logic.h; this class paints them.
#include <wx/bitmap.h>
#include <wx/control.h>

#include "mainapp/controls/control_logic.h"
#include "platform/mfc/dialog.h"
#include "platform/win32/types.h"

namespace lockvane::mainapp {

class CMyButton : public wxControl {
 public:
  CMyButton(wxWindow* parent, int id, const wxString& caption, const wxPoint& at, const wxSize& size,
            bool isDefault = false);

  // Binds template controls to this class (DDX_Control).
  static mfc::ControlFactory Factory();
  static CMyButton* From(mfc::Control* control);

  // Icon resources by number (0 for none), at their own size; FALSE leaves
  // the button without images when the hover icon is missing or a given one
  // cannot be loaded.
  BOOL SetIcons(int hoverId, int normalId, int disabledId);
  // The same with icons scaled to `size` pixels square.
  BOOL SetIcons(int hoverId, int normalId, int disabledId, int size);
  // The same with icons scaled to `size` (wxDefaultSize: their own).
  BOOL SetIcons(int hoverId, int normalId, int disabledId, wxSize size);
  void SetImageAlignment(ImageAlign align);
  void SetTransparentBackground(BOOL on);
  void SetBorderVisible(BOOL on);
  void SetFlat(BOOL on);
  void LightenStateColor(ButtonColor index, int shade);
  void SetTooltipText(const std::u16string& text);
  // The three text colours at once (hover, normal, focus).
  void SetTextColour(COLORREF colour);
  bool Transparent() const { return m_transparent; }

  ButtonState State() const { return m_state; }
  // The focus rectangle: on a focused button that is not flat, or flat with
  // the focus brought by the keyboard.
  bool ShowsFocusCue() const { return m_state.focused && (!m_flat || m_flatFocus || m_keyboardFocus); }
  bool HasImages() const { return m_icons[0].IsOk(); }

 private:
  void onPaint(wxPaintEvent&);
  void onEnter(wxMouseEvent&);
  void onLeave(wxMouseEvent&);
  void onMotion(wxMouseEvent&);
  void onDown(wxMouseEvent&);
  void onUp(wxMouseEvent&);
  void onKey(wxKeyEvent&);
  void click();
  void releaseImages();
  bool AcceptsFocus() const override { return true; }
  wxSize DoGetBestSize() const override { return GetSize(); }

  ButtonState m_state;
  bool m_flat = true;
  bool m_transparent = false;
  bool m_default = false;
  bool m_border = true;
  bool m_flatFocus = false;
  ImageAlign m_align = ImageAlign::IconLeft;
  ImageMargins m_margins;
  COLORREF m_colours[6];
  wxBitmap m_icons[3];  // hover, normal, disabled
  bool m_mouseDown = false;
  bool m_keyboardFocus = false;
};

}  // namespace lockvane::mainapp
