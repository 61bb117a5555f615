// The controls' copy kept on root: each setter sends its call to the
// desktop and keeps what it set, so each getter answers here without a
// round trip.
#include <algorithm>

#include "mainapp/desktop/remote_dialog_calls.h"

namespace lockvane::mainapp {

// Any id is sent and kept, even one with no local copy. On a password edit nothing is stored here:
// any text received from the desktop is dropped, so GetSecretText answers empty until the desktop
// sends the text again. A later SetText on the same control replaces the kept call, so Replay
// sends only the last text.
void RemoteDialogControls::SetText(int id, std::u16string_view text) {
  if (State* s = find(id)) {
    if (s->secret) {
      // Root only ever empties a password edit.
      m_secrets.erase(id);
    } else {
      s->text = text;
    }
  }
  call<&DialogControls::SetText>(true, id, id, text);
}

// A password edit always answers empty here; its text is read only through GetSecretText.
std::u16string RemoteDialogControls::GetText(int id) {
  const State* s = find(id);
  return s != nullptr && !s->secret ? s->text : std::u16string();
}

void RemoteDialogControls::Show(int id, bool show) {
  if (State* s = find(id)) s->visible = show;
  call<&DialogControls::Show>(true, id, id, show);
}

// An id with no local copy reads as hidden; IsEnabled and GetCheck likewise answer false for it.
bool RemoteDialogControls::IsVisible(int id) {
  const State* s = find(id);
  return s != nullptr && s->visible;
}

void RemoteDialogControls::Enable(int id, bool enable) {
  if (State* s = find(id)) s->enabled = enable;
  call<&DialogControls::Enable>(true, id, id, enable);
}

bool RemoteDialogControls::IsEnabled(int id) {
  const State* s = find(id);
  return s != nullptr && s->enabled;
}

// The kept call's key is the window, not the control, so Replay keeps only the last focus call,
// whichever control it named.
void RemoteDialogControls::SetFocus(int id) { call<&DialogControls::SetFocus>(true, kWindow, id); }

// Only the box's position changes; its size stays as it was, so GetControlBox reflects the move at
// once.
void RemoteDialogControls::MoveControl(int id, int x, int y) {
  if (State* s = find(id)) {
    s->box.x = x;
    s->box.y = y;
  }
  call<&DialogControls::MoveControl>(true, id, id, x, y);
}

// Tooltips, icons and button looks have no getter, so nothing is stored: the call is only sent and
// kept.
void RemoteDialogControls::SetToolTip(int id, std::u16string_view text) {
  call<&DialogControls::SetToolTip>(true, id, id, text);
}

void RemoteDialogControls::SetCheck(int id, bool checked) {
  if (State* s = find(id)) s->checked = checked;
  call<&DialogControls::SetCheck>(true, id, id, checked);
}

bool RemoteDialogControls::GetCheck(int id) {
  const State* s = find(id);
  return s != nullptr && s->checked;
}

void RemoteDialogControls::LimitText(int id, int characters) {
  if (State* s = find(id)) s->limit = characters;
  call<&DialogControls::LimitText>(true, id, id, characters);
}

void RemoteDialogControls::SetReadOnly(int id, bool readOnly) {
  if (State* s = find(id)) s->readOnly = readOnly;
  call<&DialogControls::SetReadOnly>(true, id, id, readOnly);
}

void RemoteDialogControls::SetIcons(int id, int hoverIcon, int normalIcon, int disabledIcon, IconAlignment alignment) {
  call<&DialogControls::SetIcons>(true, id, id, hoverIcon, normalIcon, disabledIcon, alignment);
}

void RemoteDialogControls::SetLook(int id, const StaticLook& look) {
  // A static given a link look becomes clickable, so AcceptsCommand lets its clicks through; this
  // is the only place the flag is set.
  if (State* s = find(id); s != nullptr && s->kind == mfc::ControlKind::Static && look.link) s->clickable = true;
  call<&DialogControls::SetLook>(true, id, id, look);
}

void RemoteDialogControls::SetButtonLook(int id, const ButtonLook& look) {
  call<&DialogControls::SetButtonLook>(true, id, id, look);
}

// Within call, the kept AddString, ResetContent and SetCurSel calls for this control are erased
// before this call is kept. Replay therefore starts the list empty and rebuilds it from the rows
// added since.
void RemoteDialogControls::ResetContent(int id) {
  if (State* s = find(id)) {
    s->items.clear();
    s->selection = -1;
  }
  call<&DialogControls::ResetContent>(true, id, id);
}

// The index comes from the local copy: the third row added returns 2. An unknown id returns -1 and
// sends nothing. Rows add up in the kept calls, so Replay rebuilds them in the same order.
int RemoteDialogControls::AddString(int id, std::u16string_view text, int itemData) {
  State* s = find(id);
  if (s == nullptr) return -1;
  s->items.emplace_back(std::u16string(text), itemData);
  call<&DialogControls::AddString>(true, id, id, text, itemData);
  return static_cast<int>(s->items.size()) - 1;
}

int RemoteDialogControls::GetCount(int id) {
  const State* s = find(id);
  return s != nullptr ? static_cast<int>(s->items.size()) : 0;
}

void RemoteDialogControls::SetCurSel(int id, int index) {
  // An out-of-range index is stored as -1 here, while the index is sent as given.
  if (State* s = find(id)) s->selection = index >= 0 && index < static_cast<int>(s->items.size()) ? index : -1;
  call<&DialogControls::SetCurSel>(true, id, id, index);
}

int RemoteDialogControls::GetCurSel(int id) {
  const State* s = find(id);
  return s != nullptr ? s->selection : -1;
}

int RemoteDialogControls::GetItemData(int id, int index) {
  const State* s = find(id);
  if (s == nullptr || index < 0 || index >= static_cast<int>(s->items.size())) return -1;
  return s->items[static_cast<std::size_t>(index)].second;
}

std::u16string RemoteDialogControls::GetItemText(int id, int index) {
  const State* s = find(id);
  if (s == nullptr || index < 0 || index >= static_cast<int>(s->items.size())) return {};
  return s->items[static_cast<std::size_t>(index)].first;
}

ControlBox RemoteDialogControls::GetControlBox(int id) {
  const State* s = find(id);
  return s != nullptr ? s->box : ControlBox{};
}

// The bounds are ordered, so SetRange(id, 10, 0) keeps 0..10. The position is pulled into the new
// range: 50 becomes 10. The bounds are sent as passed.
void RemoteDialogControls::SetRange(int id, int minimum, int maximum) {
  if (State* s = find(id)) {
    s->minimum = std::min(minimum, maximum);
    s->maximum = std::max(minimum, maximum);
    s->position = std::clamp(s->position, s->minimum, s->maximum);
  }
  call<&DialogControls::SetRange>(true, id, id, minimum, maximum);
}

void RemoteDialogControls::SetPos(int id, int position) {
  // The position is clamped to the stored range: with the default 0..100, SetPos(id, 150) keeps
  // 100.
  if (State* s = find(id)) s->position = std::clamp(position, s->minimum, s->maximum);
  call<&DialogControls::SetPos>(true, id, id, position);
}

int RemoteDialogControls::GetPos(int id) {
  const State* s = find(id);
  return s != nullptr ? s->position : 0;
}

bool RemoteDialogControls::SetPicture(int id, const std::uint8_t* bmpFile, std::size_t size, int width, int height) {
  const State* s = find(id);
  // The desktop reads the file; here only what it can never read is
  // refused: no BMP signature, or more than a message carries.
  if (s == nullptr || bmpFile == nullptr || size < 54 || size > kMaxPictureBytes || bmpFile[0] != 'B' ||
      bmpFile[1] != 'M' || width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
    return false;
  }
  std::vector<std::uint8_t> message = EncodePicture(m_session, id, bmpFile, size, width, height);
  if (m_hooks.send) m_hooks.send(message);
  // The call is kept in the window table with replaces set, so Replay sends only the last picture
  // per control.
  keep(static_cast<std::uint16_t>(kWindowMethod + WindowCalls::IdOf<&DesktopWindow::SetPicture>()), id,
       std::move(message), true);
  // The control is looked up again because s is const. Its box takes the picture's size.
  if (State* shown = find(id)) {
    shown->box.width = width;
    shown->box.height = height;
  }
  return true;
}

int RemoteDialogControls::InsertTab(int id, int index, std::u16string_view text) {
  State* s = find(id);
  if (s == nullptr) return -1;
  // The index is clamped here: with 3 tabs, InsertTab(id, 9, ...) appends at 3 and returns 3, but
  // 9 is sent. Tabs share items with list rows, so ReceiveSelection bounds a tab choice by them.
  const int at = std::clamp(index, 0, static_cast<int>(s->items.size()));
  s->items.insert(s->items.begin() + at, {std::u16string(text), 0});
  call<&DialogControls::InsertTab>(true, id, id, index, text);
  return at;
}

void RemoteDialogControls::SetTabColour(int id, int index, std::uint32_t colour) {
  // Colour calls add up in the kept calls rather than replace one another.
  call<&DialogControls::SetTabColour>(true, id, id, index, colour);
}

bool RemoteDialogControls::PlayAnimation(int id, int gifResource) {
  // The animations are pictures of the template's own controls.
  const mfc::ControlTemplate* c = mfc::FindControl(m_template, id);
  if (c == nullptr || c->kind != mfc::ControlKind::Custom || c->imageId == 0 || gifResource <= 0) return false;
  call<&DialogControls::PlayAnimation>(true, id, id, gifResource);
  return true;
}

}  // namespace lockvane::mainapp
