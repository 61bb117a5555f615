/*
 * Fits wxVListBox to the ItemList calls: rows live in m_rows as text plus a data word, and each
 * change calls SetItemCount so wx's count matches. The background pass paints the row band and the
 * focus rectangle; the item pass paints icon, text and hover frame, all laid out and coloured by
 * control_logic. Motion and leave update m_hover and m_framed, with MoveHover telling which rows
 * to repaint.
 */
#include "mainapp/controls/icon_list_box.h"

#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include "mainapp/controls/my_static.h"
#include "platform/mfc/wx_support.h"

namespace lockvane::mainapp {

CIconListBox::CIconListBox(wxWindow* parent, int id, const wxPoint& at, const wxSize& size)
    : wxVListBox(parent, id, at, size, wxBORDER_NONE | wxVSCROLL) {
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  Bind(wxEVT_MOTION, &CIconListBox::onMotion, this);
  Bind(wxEVT_LEAVE_WINDOW, &CIconListBox::onLeave, this);
  Bind(wxEVT_PAINT, &CIconListBox::onPaintEmpty, this);
  // The focus rectangles depend on HasFocus, so each focus change repaints; Skip keeps the default
  // handling.
  auto focusChange = [this](wxFocusEvent& e) {
    Refresh();
    e.Skip();
  };
  Bind(wxEVT_SET_FOCUS, focusChange);
  Bind(wxEVT_KILL_FOCUS, focusChange);
}

void CIconListBox::onPaintEmpty(wxPaintEvent& e) {
  if (!m_rows.empty()) {
    e.Skip();  // the rows paint themselves
    return;
  }
  // Without rows the focus still shows, as a focus rectangle over the place
  // of the first row.
  wxPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  if (HasFocus()) {
    dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(0, 0, GetClientSize().x, kIconRowHeight);
  }
}

mfc::ControlFactory CIconListBox::Factory() {
  return [](wxWindow* parent, const mfc::ControlTemplate& spec, const std::u16string&) -> wxWindow* {
    return new CIconListBox(parent, spec.id, {spec.rect.x, spec.rect.y}, {spec.rect.width, spec.rect.height});
  };
}

CIconListBox* CIconListBox::From(mfc::Control* control) {
  return control != nullptr ? dynamic_cast<CIconListBox*>(control->Window()) : nullptr;
}

void CIconListBox::SetImageList(const std::vector<wxBitmap>* images) {
  m_images = images;
  Refresh();
}

int CIconListBox::AddString(std::u16string_view text) {
  // New rows carry data 0, and OnDrawItem draws nothing for them until SetItemData gives a record.
  m_rows.push_back({std::u16string(text), 0});
  SetItemCount(m_rows.size());
  Refresh();
  return static_cast<int>(m_rows.size()) - 1;
}

void CIconListBox::ResetContent() {
  m_rows.clear();
  // The hover is reset, so no stale index is framed in a refilled list.
  m_hover = -1;
  m_framed = false;
  SetItemCount(0);
  Refresh();
}

int CIconListBox::GetCount() const { return static_cast<int>(m_rows.size()); }
int CIconListBox::GetCurSel() const { return GetSelection(); }

void CIconListBox::SetCurSel(int index) {
  // An index out of range clears the selection instead of selecting nothing valid.
  SetSelection(index >= 0 && index < GetCount() ? index : wxNOT_FOUND);
}

void CIconListBox::SetItemData(int index, std::uintptr_t data) {
  if (index >= 0 && index < GetCount()) m_rows[index].data = data;
}

std::uintptr_t CIconListBox::GetItemData(int index) const {
  return index >= 0 && index < GetCount() ? m_rows[index].data : static_cast<std::uintptr_t>(mfc::LB_ERR);
}

std::u16string CIconListBox::GetText(int index) const {
  return index >= 0 && index < GetCount() ? m_rows[index].text : u"";
}

int CIconListBox::DeleteString(int index) {
  if (index < 0 || index >= GetCount()) return mfc::LB_ERR;
  m_rows.erase(m_rows.begin() + index);
  SetItemCount(m_rows.size());
  Refresh();
  return GetCount();
}

void CIconListBox::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const {
  bool selected = IsSelected(n);
  RowBack back = RowBackground(selected, static_cast<unsigned>(DrawAction::DrawEntire) |
                                             static_cast<unsigned>(DrawAction::Select));
  dc.SetPen(*wxTRANSPARENT_PEN);
  // Only RowBack::Selected draws the blue band; any other result paints the window background.
  dc.SetBrush(wxBrush(back == RowBack::Selected ? ToWxColour(kSelectedRowBack) : GetBackgroundColour()));
  dc.DrawRectangle(rect);
  // The keyboard's row shows a focus rectangle while the list has the focus,
  // so that Tab is seen to reach the list; inside the hover frame.
  if (HasFocus() && IsCurrent(n)) {
    dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // Deflated by one so the focus dots sit inside the hover frame, which is drawn on the full
    // row.
    dc.DrawRectangle(wxRect(rect).Deflate(1));
  }
}

void CIconListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  if (n >= m_rows.size()) return;
  const Row& row = m_rows[n];
  // Rows without a record keep only their background.
  if (row.data == 0 || row.data == static_cast<std::uintptr_t>(mfc::LB_ERR)) return;
  const auto* record = reinterpret_cast<const ListItemRecord*>(row.data);
  // wxRect's right and bottom are inclusive, so +1 gives PixelRect's exclusive edges: x 0 and
  // width 200 give right 200.
  RowLayout layout = LayoutRow({rect.x, rect.y, rect.GetRight() + 1, rect.GetBottom() + 1}, m_images != nullptr,
                               record->imageIndex);
  switch (RowTextColour(IsSelected(n), !IsEnabled())) {
    case RowText::Selected: dc.SetTextForeground(ToWxColour(kSelectedRowText)); break;
    case RowText::Grey: dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT)); break;
    default: dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)); break;
  }
  // The index is checked against the image list again before it is used.
  if (layout.drawIcon && record->imageIndex >= 0 && record->imageIndex < static_cast<int>(m_images->size())) {
    dc.DrawBitmap((*m_images)[record->imageIndex], layout.iconX, layout.iconY, true);
  }
  // One line, measured into the text box and drawn there: its top is the
  // box's top.
  dc.DrawText(mfc::ToWx(row.text), layout.text.left, layout.text.top);
  if (m_framed && static_cast<int>(n) == m_hover) {
    dc.SetPen(wxPen(ToWxColour(kHoverFrame)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(rect);
  }
}

void CIconListBox::onMotion(wxMouseEvent& e) {
  // The nearest row: below the last row is the last row.
  int row = VirtualHitTest(e.GetY());
  // A y below the last row frames the last row; a negative y keeps none.
  if (row == wxNOT_FOUND && GetCount() > 0 && e.GetY() >= 0) row = GetCount() - 1;
  // Passing -1 when unframed lets a row that lost its frame on leaving be framed again on return.
  HoverChange change = MoveHover(m_framed ? m_hover : -1, row, GetCount());
  if (change.clear >= 0) RefreshRow(change.clear);
  if (change.frame >= 0) {
    m_hover = change.frame;
    m_framed = true;
    RefreshRow(change.frame);
  }
  e.Skip();
}

void CIconListBox::onLeave(wxMouseEvent& e) {
  // The index is checked because rows may have been deleted since the frame was set.
  if (m_framed && m_hover >= 0 && m_hover < GetCount()) {
    m_framed = false;  // the row keeps its number, loses its frame
    RefreshRow(m_hover);
  }
  e.Skip();
}

}  // namespace lockvane::mainapp
