#pragma once
// CMyTabCtrl: a strip of tabs whose texts each have a colour of their own
// (a tab that may not be opened shows grey). Selected and unselected tabs
// are drawn alike but for the strip's own marking of the current one. A
// click, or Left and Right while the strip has the focus, selects a tab and
// reaches the dialog as a command of the control (its GetCurSel tells
// which).
#include <algorithm>
#include <string>
#include <vector>

#include <wx/window.h>

#include "mainapp/controls/control_logic.h"
#include "platform/mfc/dialog.h"

namespace lockvane::mainapp {

class CMyTabCtrl : public wxWindow {
 public:
  CMyTabCtrl(wxWindow* parent, int id, const wxPoint& at, const wxSize& size);

  static mfc::ControlFactory Factory();
  static CMyTabCtrl* From(mfc::Control* control);

  int InsertItem(int index, const std::u16string& text);
  // TCIF_PARAM: the tab's text colour (0 is black).
  void SetItemParam(int index, std::intptr_t lParam);
  int GetItemCount() const { return static_cast<int>(m_tabs.size()); }
  int GetCurSel() const { return m_current; }
  void SetCurSel(int index);
  // The tab under a point of the control, -1 for none.
  int HitTest(const wxPoint& point) const;
  // A tab's rectangle in the control (TCM_GETITEMRECT); empty for none.
  wxRect GetItemRect(int index) const;

 private:
  struct Tab {
    std::u16string text;
    std::intptr_t lParam = 0;
  };
  void onPaint(wxPaintEvent&);
  void onClick(wxMouseEvent&);
  void onKey(wxKeyEvent&);
  // Makes `tab` current and tells the dialog.
  void choose(int tab);
  bool AcceptsFocus() const override { return !m_tabs.empty(); }
  bool AcceptsFocusFromKeyboard() const override { return !m_tabs.empty(); }
  std::vector<wxRect> tabRects() const;

  std::vector<Tab> m_tabs;
  int m_current = -1;
};

}  // namespace lockvane::mainapp
