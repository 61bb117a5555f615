/*
 * Keeps tabs as text plus a per-tab value that TabTextColour turns into the text colour, and draws
 * them as a row over the dialog's background with a baseline under it. tabRects works the geometry
 * out again from the current font on every call, and paint, HitTest and GetItemRect all use it.
 * Clicks and Left/Right go through choose, which repaints and sends a `wxEVT_BUTTON` command;
 * SetCurSel changes the tab silently. Gaining or losing focus repaints so the dotted focus frame
 * appears or goes.
 */
#include "mainapp/controls/my_tab_ctrl.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include "mainapp/controls/my_static.h"
#include "platform/mfc/wx_support.h"

namespace lockvane::mainapp {

namespace {
constexpr int kTextOffset = 5;
}  // namespace

CMyTabCtrl::CMyTabCtrl(wxWindow* parent, int id, const wxPoint& at, const wxSize& size)
    : wxWindow(parent, id, at, size, wxBORDER_NONE) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CMyTabCtrl::onPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CMyTabCtrl::onClick, this);
  Bind(wxEVT_KEY_DOWN, &CMyTabCtrl::onKey, this);
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    Refresh();
    e.Skip();
  });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    Refresh();
    e.Skip();
  });
}

mfc::ControlFactory CMyTabCtrl::Factory() {
  return [](wxWindow* parent, const mfc::ControlTemplate& spec, const std::u16string&) -> wxWindow* {
    return new CMyTabCtrl(parent, spec.id, {spec.rect.x, spec.rect.y}, {spec.rect.width, spec.rect.height});
  };
}

CMyTabCtrl* CMyTabCtrl::From(mfc::Control* control) {
  return control != nullptr ? dynamic_cast<CMyTabCtrl*>(control->Window()) : nullptr;
}

int CMyTabCtrl::InsertItem(int index, const std::u16string& text) {
  // A negative index inserts at the front and one past the end appends. The first tab inserted
  // becomes current.
  index = std::clamp(index, 0, GetItemCount());
  m_tabs.insert(m_tabs.begin() + index, Tab{text, 0});
  if (m_current < 0) m_current = 0;
  Refresh();
  return index;
}

void CMyTabCtrl::SetItemParam(int index, std::intptr_t lParam) {
  if (index < 0 || index >= GetItemCount()) return;
  m_tabs[index].lParam = lParam;
  Refresh();
}

void CMyTabCtrl::SetCurSel(int index) {
  if (index < 0 || index >= GetItemCount()) return;
  m_current = index;
  Refresh();
}

std::vector<wxRect> CMyTabCtrl::tabRects() const {
  std::vector<wxRect> rects;
  wxClientDC dc(const_cast<CMyTabCtrl*>(this));
  dc.SetFont(GetFont());
  int x = 0;
  // The text stands 5 pixels in from the tab's left and top.
  const int height = std::min(GetClientSize().y, dc.GetCharHeight() + kTextOffset * 2);
  for (const Tab& tab : m_tabs) {
    // Text 40 wide gives a 52-wide tab; the frame is drawn 2 narrower, which leaves a gap before
    // the next tab.
    int width = dc.GetTextExtent(mfc::ToWx(tab.text)).x + kTextOffset * 2 + 2;
    rects.emplace_back(x, 0, width, height);
    x += width;
  }
  return rects;
}

int CMyTabCtrl::HitTest(const wxPoint& point) const {
  std::vector<wxRect> rects = tabRects();
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (rects[i].Contains(point)) return static_cast<int>(i);
  }
  return -1;
}

wxRect CMyTabCtrl::GetItemRect(int index) const {
  std::vector<wxRect> rects = tabRects();
  return index >= 0 && index < static_cast<int>(rects.size()) ? rects[index] : wxRect();
}

void CMyTabCtrl::onClick(wxMouseEvent& e) {
  int tab = HitTest(e.GetPosition());
  // A click on the current tab or past the last one sends nothing.
  if (tab < 0 || tab == m_current) return;
  choose(tab);
}

void CMyTabCtrl::onKey(wxKeyEvent& e) {
  const int code = e.GetKeyCode();
  if ((code == WXK_LEFT || code == WXK_RIGHT) && !m_tabs.empty()) {
    const int count = GetItemCount();
    // Adding count-1 steps left without going negative: with 3 tabs, Left from tab 0 gives (0+2)%3
    // = 2 and Right from tab 2 gives 0.
    choose((m_current + (code == WXK_RIGHT ? 1 : count - 1)) % count);
    return;
  }
  // Other keys go on, so focus navigation still works.
  e.Skip();
}

void CMyTabCtrl::choose(int tab) {
  m_current = tab;
  Refresh();
  // The command is sent after `m_current` changes, so a handler's GetCurSel already returns the
  // new tab.
  wxCommandEvent click(wxEVT_BUTTON, GetId());
  click.SetEventObject(this);
  ProcessWindowEvent(click);
}

void CMyTabCtrl::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  PaintParentBackground(this, dc);
  dc.SetFont(GetFont());
  std::vector<wxRect> rects = tabRects();
  const wxColour line(0xc8, 0xd0, 0xda);
  // The baseline runs along the bottom row of the tabs, or at y=0 when there are none.
  const int bottom = rects.empty() ? 0 : rects.front().GetBottom();
  dc.SetPen(wxPen(line));
  dc.DrawLine(0, bottom, GetClientSize().x, bottom);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const wxRect& r = rects[i];
    // The strip marks the current tab (white, open onto its page); the
    // tab's own drawing is the same either way.
    const bool current = static_cast<int>(i) == m_current;
    dc.SetBrush(wxBrush(current ? *wxWHITE : wxColour(0xee, 0xf1, 0xf5)));
    dc.SetPen(wxPen(line));
    // The current tab reaches one pixel lower and covers the baseline, which leaves it open onto
    // the page below.
    dc.DrawRectangle(r.x, r.y, r.width - 2, r.height + (current ? 1 : 0));
    // The text at (left + 5, top + 5) in the tab's own colour.
    dc.SetTextForeground(ToWxColour(TabTextColour(m_tabs[i].lParam)));
    dc.DrawText(mfc::ToWx(m_tabs[i].text), r.x + kTextOffset, r.y + kTextOffset);
    if (current && HasFocus()) {
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.SetPen(wxPen(wxColour(0x40, 0x40, 0x40), 1, wxPENSTYLE_DOT));
      dc.DrawRectangle(r.x + 1, r.y + 1, r.width - 4, r.height - 1);  // just inside the frame
    }
  }
}

}  // namespace lockvane::mainapp
