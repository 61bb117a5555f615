// A dialog's controls as the dialog logic addresses them: texts, showing,
// enabling and focus, ticks, list rows, ranges and pictures over the wx
// controls. Trees are in control_tree.cpp.
#include <algorithm>

#include <gtk/gtk.h>
#include <wx/checkbox.h>
#include <wx/ctrlsub.h>
#include <wx/gauge.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/mfc/dialog.h"
#include "platform/mfc/wx_support.h"

namespace lockvane::mfc {

namespace {

// A list box or drop-down list through wx's item container.
class ContainerList final : public ItemList {
 public:
  explicit ContainerList(wxItemContainer* c) : m_c(c) {}
  int AddString(std::u16string_view text) override { return m_c->Append(ToWx(text)); }
  void ResetContent() override { m_c->Clear(); }
  int GetCount() const override { return static_cast<int>(m_c->GetCount()); }
  int GetCurSel() const override { return m_c->GetSelection(); }
  void SetCurSel(int index) override { m_c->SetSelection(index); }
  void SetItemData(int index, std::uintptr_t data) override {
    if (valid(index)) m_c->SetClientData(index, reinterpret_cast<void*>(data));
  }
  std::uintptr_t GetItemData(int index) const override {
    return valid(index) ? reinterpret_cast<std::uintptr_t>(m_c->GetClientData(index))
                        : static_cast<std::uintptr_t>(LB_ERR);
  }
  std::u16string GetText(int index) const override { return valid(index) ? FromWx(m_c->GetString(index)) : u""; }
  int DeleteString(int index) override {
    if (!valid(index)) return LB_ERR;
    m_c->Delete(index);
    return GetCount();
  }

 private:
  bool valid(int index) const { return index >= 0 && index < GetCount(); }
  wxItemContainer* m_c;
};

}  // namespace

Control::Control(Dialog& owner, const ControlTemplate& spec, wxWindow* window)
    : m_owner(owner), m_spec(spec), m_window(window) {
  if (auto* c = dynamic_cast<wxItemContainer*>(window)) m_builtinList = std::make_unique<ContainerList>(c);
}

ItemList* Control::list() const {
  if (m_builtinList) return m_builtinList.get();
  return dynamic_cast<ItemList*>(m_window);
}

void Control::SetWindowText(std::u16string_view text) {
  if (auto* t = dynamic_cast<wxTextCtrl*>(m_window)) {
    t->ChangeValue(ToWx(text));
    // A path too long for a read-only field shows its end: the file name.
    if (!t->IsEditable() && !t->IsMultiLine()) t->SetInsertionPointEnd();
    return;
  }
  m_window->SetLabel(ToWx(text));
  if (auto* s = dynamic_cast<wxStaticText*>(m_window)) {
    if (m_spec.style & kMultiline) s->Wrap(m_spec.rect.width);
  }
  m_window->Refresh();
}

std::u16string Control::GetWindowText() const {
  if (auto* t = dynamic_cast<wxTextCtrl*>(m_window)) return FromWx(t->GetValue());
  return FromWx(m_window->GetLabel());
}

void Control::ShowWindow(int command) {
  const bool hide = command == SW_HIDE;
  wxWindow* focus = hide ? wxWindow::FindFocus() : nullptr;
  const bool hadFocus = focus != nullptr && (focus == m_window || m_window->IsDescendant(focus));
  m_window->Show(!hide);
  // A hidden control that had the focus hands it to its window (the first
  // control that takes it, else the window itself): with nothing focused no
  // key reaches the window, and Esc would no longer close it.
  wxWindow* parent = m_window->GetParent();
  if (!hadFocus || parent == nullptr) return;
  parent->SetFocus();
  wxWindow* now = wxWindow::FindFocus();
  if (now != nullptr && now != parent) return;
  // Nothing left that takes the focus: the window's client area holds it,
  // so its keys still arrive.
  if (parent->m_wxwindow != nullptr) {
    gtk_widget_set_can_focus(parent->m_wxwindow, TRUE);
    gtk_widget_grab_focus(parent->m_wxwindow);
  }
}
BOOL Control::IsWindowVisible() const { return m_window->IsShown() ? TRUE : FALSE; }
void Control::EnableWindow(BOOL enable) { m_window->Enable(enable != FALSE); }
BOOL Control::IsWindowEnabled() const { return m_window->IsThisEnabled() ? TRUE : FALSE; }

void Control::MoveWindow(const Rect& rect) {
  m_window->SetSize(rect.x, rect.y, rect.width, rect.height);
  m_window->Refresh();
}

Rect Control::GetWindowRect() const {
  wxRect r = m_window->GetRect();
  return Rect{r.x, r.y, r.width, r.height};
}

void Control::SetFocus() {
  // A window not shown yet gets the focus when it shows.
  if (m_owner.m_window != nullptr && !m_owner.m_window->IsShown()) m_owner.m_initialFocus = this;
  m_window->SetFocus();
}
void Control::Invalidate() { m_window->Refresh(); }

int Control::GetCheck() const {
  if (auto* c = dynamic_cast<wxCheckBox*>(m_window)) return c->GetValue() ? BST_CHECKED : BST_UNCHECKED;
  if (auto* r = dynamic_cast<wxRadioButton*>(m_window)) return r->GetValue() ? BST_CHECKED : BST_UNCHECKED;
  return BST_UNCHECKED;
}

void Control::SetCheck(int state) {
  if (auto* c = dynamic_cast<wxCheckBox*>(m_window)) c->SetValue(state == BST_CHECKED);
  if (auto* r = dynamic_cast<wxRadioButton*>(m_window)) r->SetValue(state == BST_CHECKED);
}

int Control::AddString(std::u16string_view text) { return list() ? list()->AddString(text) : LB_ERR; }
void Control::ResetContent() {
  if (list()) list()->ResetContent();
}
int Control::GetCount() const { return list() ? list()->GetCount() : 0; }
int Control::GetCurSel() const { return list() ? list()->GetCurSel() : LB_ERR; }
void Control::SetCurSel(int index) {
  if (list()) list()->SetCurSel(index);
}
void Control::SetItemData(int index, std::uintptr_t data) {
  if (list()) list()->SetItemData(index, data);
}
std::uintptr_t Control::GetItemData(int index) const {
  return list() ? list()->GetItemData(index) : static_cast<std::uintptr_t>(LB_ERR);
}
std::u16string Control::GetText(int index) const { return list() ? list()->GetText(index) : u""; }
int Control::DeleteString(int index) { return list() ? list()->DeleteString(index) : LB_ERR; }

void Control::SetLimitText(int characters) {
  if (auto* t = dynamic_cast<wxTextCtrl*>(m_window)) t->SetMaxLength(characters > 0 ? characters : 0);
}

void Control::SetRange(int minimum, int maximum) {
  if (maximum < minimum) std::swap(minimum, maximum);
  if (auto* s = dynamic_cast<wxSlider*>(m_window)) s->SetRange(minimum, maximum);
  // A bar's range starts at 0; its minimum is taken off every position.
  if (auto* g = dynamic_cast<wxGauge*>(m_window)) {
    m_gaugeMinimum = minimum;
    g->SetRange(std::max(1, maximum - minimum));
  }
}

void Control::SetPos(int position) {
  if (auto* s = dynamic_cast<wxSlider*>(m_window)) {
    s->SetValue(std::clamp(position, s->GetMin(), s->GetMax()));
  } else if (auto* g = dynamic_cast<wxGauge*>(m_window)) {
    g->SetValue(std::clamp(position - m_gaugeMinimum, 0, g->GetRange()));
  }
}

int Control::GetPos() const {
  if (auto* s = dynamic_cast<wxSlider*>(m_window)) return s->GetValue();
  if (auto* g = dynamic_cast<wxGauge*>(m_window)) return g->GetValue() + m_gaugeMinimum;
  return 0;
}

void Control::SetBitmap(const wxBitmap& bitmap) {
  auto* picture = dynamic_cast<wxStaticBitmap*>(m_window);
  if (picture == nullptr) return;
  picture->SetBitmap(bitmap.IsOk() ? bitmap : wxBitmap(1, 1));
  if (bitmap.IsOk()) picture->SetSize(bitmap.GetWidth(), bitmap.GetHeight());
  picture->Refresh();
}

}  // namespace lockvane::mfc
