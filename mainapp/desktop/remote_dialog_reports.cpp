// What the desktop reports (clicks, keys, typed text, ticks, choices,
// slider moves, tree items), checked against what the window holds: a
// report on a control the user could not have used is ignored.
#include <algorithm>

#include "mainapp/desktop/remote_dialog_calls.h"
#include "platform/mfc/win_messages.h"

namespace lockvane::mainapp {

bool RemoteDialogControls::AcceptsCommand(int id) const {
  // Esc and the close box are always there; Enter presses OK unless the
  // dialog's OK button is hidden or disabled. A page has none of them: they
  // are its dialog's.
  const State* s = find(id);
  if (s == nullptr) return !m_page && (id == IDOK || id == IDCANCEL);
  if (id == IDCANCEL) return true;
  return s->clickable && s->visible && s->enabled;
}

bool RemoteDialogControls::ReceiveEditChange(int id, std::u16string_view text) {
  // Only typing changes an edit's text as the window reports it.
  const State* s = find(id);
  if (s == nullptr || s->kind != mfc::ControlKind::Edit || !s->visible || !s->enabled || s->readOnly) return false;
  if (!s->secret) ReceiveText(id, text);
  return true;
}

bool RemoteDialogControls::ReceiveScroll(int id, int position) {
  State* s = find(id);
  if (s == nullptr || s->kind != mfc::ControlKind::Slider || !s->visible || !s->enabled) return false;
  if (position < s->minimum || position > s->maximum) return false;
  s->position = position;
  return true;
}

bool RemoteDialogControls::AcceptsDoubleClick(int id) const {
  const State* s = find(id);
  return s != nullptr && (s->kind == mfc::ControlKind::ListBox || s->kind == mfc::ControlKind::IconListBox) &&
         s->visible && s->enabled;
}

bool RemoteDialogControls::AcceptsTreeItem(int id, unsigned item, bool none) const {
  const State* s = find(id);
  if (s == nullptr || s->kind != mfc::ControlKind::Tree || !s->visible || !s->enabled) return false;
  return item == 0 ? none : s->tree.count(item) != 0;
}

void RemoteDialogControls::KeepExpanded(int id, unsigned item) {
  if (node(id, item) == nullptr) return;
  keep(static_cast<std::uint16_t>(kWindowMethod + WindowCalls::IdOf<&DesktopWindow::ExpandTreeItem>()), id,
       EncodeWindowCall<&DesktopWindow::ExpandTreeItem>(m_session, id, item), false);
}

int RemoteDialogControls::KeyCommand(int virtualKey, int focusButton) const {
  if (virtualKey == mfc::VK_ESCAPE) return IDCANCEL;
  if (virtualKey != mfc::VK_RETURN || focusButton < 0) return 0;
  if (focusButton > 0) {
    // Only a push button takes Enter for itself.
    const State* s = find(focusButton);
    const bool push = s != nullptr && (s->kind == mfc::ControlKind::Button || s->kind == mfc::ControlKind::DefButton);
    return push && AcceptsCommand(focusButton) ? focusButton : 0;
  }
  for (const mfc::ControlTemplate& c : m_template.controls) {
    if (c.kind != mfc::ControlKind::DefButton) continue;
    const State* s = find(c.id);
    return s != nullptr && s->enabled ? c.id : 0;
  }
  return IDOK;
}

bool RemoteDialogControls::IsTabStrip(int id) const {
  const State* s = find(id);
  return s != nullptr && s->kind == mfc::ControlKind::Tab;
}

void RemoteDialogControls::ReceiveText(int id, std::u16string_view text) {
  // Nobody types into an edit they cannot see or use.
  State* s = find(id);
  if (s == nullptr || s->kind != mfc::ControlKind::Edit || s->secret || s->readOnly || !s->visible || !s->enabled)
    return;
  std::u16string typed(text);
  if (s->limit > 0 && typed.size() > static_cast<std::size_t>(s->limit)) typed.resize(static_cast<std::size_t>(s->limit));
  s->text = std::move(typed);
}

void RemoteDialogControls::ReceiveCheck(int id, bool checked) {
  State* s = find(id);
  if (s == nullptr || (s->kind != mfc::ControlKind::CheckBox && s->kind != mfc::ControlKind::Radio)) return;
  if (!s->visible || !s->enabled) return;
  s->checked = checked;
}

bool RemoteDialogControls::ReceiveSelection(int id, int index) {
  State* s = find(id);
  if (s == nullptr || (s->kind != mfc::ControlKind::ComboBox && s->kind != mfc::ControlKind::ListBox &&
                       s->kind != mfc::ControlKind::IconListBox && s->kind != mfc::ControlKind::Tab)) {
    return false;
  }
  if (!s->visible || !s->enabled) return false;
  if (index < -1 || index >= static_cast<int>(s->items.size())) return false;
  s->selection = index;
  return true;
}

}  // namespace lockvane::mainapp
