/*
 * Mirrors the shell's tray icon and console window onto a separate desktop process. Each setter
 * updates local state, encodes the call as a byte message and hands it to the send function, and
 * the getters answer from that local state without asking the desktop. RemoteMainView keeps the
 * latest message of each kept call per control in m_kept, so Redraw can replay them after asking
 * for a fresh window; RemoteTray keeps its icon state and menu for the same use. Reports from the
 * desktop are checked against the local state before they reach the shell's events or the owner
 * window. Timers run on the root loop under keys with the top bit set.
 */
#include "mainapp/desktop/remote_views.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "mainapp/shell/shell_ids.h"
#include "platform/desktop/root_loop.h"
#include "platform/mfc/win_messages.h"

namespace lockvane::mainapp {

namespace {
// Control key in m_kept for calls about the whole window; it can never equal a real control id,
// since ControlPlaced accepts only ids 1 to 0xFFFF.
constexpr int kWindow = INT_MIN;
// The console window's timers among the loop's keys.
constexpr std::uint64_t kMainTimers = std::uint64_t{1} << 63;
// Its size as the template lays it out.
constexpr int kMainWidth = 720;
constexpr int kMainHeight = 500;
}  // namespace

// Stores the state and marks the icon added even when there is no send function, so a later Redraw
// still puts it up.
bool RemoteTray::Add(const shell::TrayIconState& state) {
  m_state = state;
  m_added = true;
  if (m_send) m_send(EncodeTrayCall<&shell::TrayPresenter::Add>(state));
  // Before a desktop has said otherwise, a tray is assumed.
  return !m_available || m_available();
}

// Before Add has run, only the state is stored; Add or Redraw carries it later.
void RemoteTray::Modify(const shell::TrayIconState& state) {
  m_state = state;
  if (m_added && m_send) m_send(EncodeTrayCall<&shell::TrayPresenter::Modify>(state));
}

// Sends the removal only for an icon that was added, then clears the flag, so later Modify,
// PopupMenu, Mouse and MenuCommand calls are dropped.
void RemoteTray::Remove() {
  if (m_added && m_send) m_send(EncodeTrayCall<&shell::TrayPresenter::Remove>());
  m_added = false;
}

// The menu is sent whether or not the icon is added, and kept for Redraw and for MenuCommand's
// check.
void RemoteTray::SetMenu(const shell::TrayMenu& menu) {
  m_menu = menu;
  if (m_send) m_send(EncodeTrayCall<&shell::TrayPresenter::SetMenu>(menu));
}

void RemoteTray::PopupMenu() {
  if (m_added && m_send) m_send(EncodeTrayCall<&shell::TrayPresenter::PopupMenu>());
}

// Replays the menu first, then adds the icon again from a copy with both balloon texts cleared, so
// m_state keeps them while the new desktop gets no balloon.
void RemoteTray::Redraw() {
  if (!m_send) return;
  m_send(EncodeTrayCall<&shell::TrayPresenter::SetMenu>(m_menu));
  if (!m_added) return;
  shell::TrayIconState state = m_state;
  state.balloon.clear();
  state.balloonTitle.clear();
  m_send(EncodeTrayCall<&shell::TrayPresenter::Add>(state));
}

void RemoteTray::Mouse(unsigned message) {
  // Only an added, unhidden icon with an owner forwards clicks, and only left or right button-up;
  // the original message goes to the owner in lParam.
  if (!m_added || m_state.hidden || m_owner == nullptr) return;
  if (message != shell::WM_LBUTTONUP && message != shell::WM_RBUTTONUP) return;
  PostMessageW(m_owner, shell::WM_TRAY_ICON_NOTIFY, 0, static_cast<LPARAM>(message));
}

void RemoteTray::MenuCommand(int command) {
  // A command of 0 is never forwarded.
  if (!m_added || m_owner == nullptr || command == 0) return;
  bool offered = false;
  // A command counts only if an enabled item in either the items or the unmount list of the last
  // menu set carries it; anything else the desktop reports is dropped. Several matches change
  // nothing.
  for (const auto* list : {&m_menu.items, &m_menu.unmount})
    for (const shell::TrayMenuItem& item : *list)
      if (item.command == command && item.enabled) offered = true;
  // Posted as the platform command message, with the command in the low word and notification code
  // 0.
  if (offered) PostMessageW(m_owner, mfc::WM_COMMAND, mfc::MAKEWPARAM(command, 0), 0);
}

RemoteMainView::RemoteMainView(SendToDesktop send, desktop::RootUiLoop& loop) : m_send(std::move(send)), m_loop(loop) {}

// Kills every timer still registered, using the same key formula as SetTimer, so no callback can
// reach this object after it is gone.
RemoteMainView::~RemoteMainView() {
  for (int id : m_timers) m_loop.KillTimer(kMainTimers | static_cast<std::uint32_t>(id));
}

// Encodes and sends the call. With keep set, it stores the message under (call id, control) after
// erasing any earlier one with that key, so m_kept holds one message per call per control, ordered
// by last change. For example, two SetControlText calls for control 5 leave only the second text,
// at the end. Messages are kept even when there is no send function.
template <auto M, typename... T>
void RemoteMainView::call(bool keep, int control, const T&... args) {
  std::vector<std::uint8_t> message = EncodeMainCall<M>(args...);
  if (m_send) m_send(message);
  if (!keep) return;
  const std::pair<std::uint16_t, int> key{MainCalls::IdOf<M>(), control};
  std::erase_if(m_kept, [&](const auto& k) { return k.first == key; });
  m_kept.emplace_back(key, std::move(message));
}

void RemoteMainView::Redraw() {
  if (!m_send) return;
  // The desktop is asked for a new main window before the kept calls are replayed onto it, in
  // m_kept order.
  m_send(EncodeRequest<&DesktopRequests::CreateMainWindow>());
  for (const auto& [key, message] : m_kept) m_send(message);
}

// Input needs the window both shown and enabled, the id in the list below, and the control itself
// shown and enabled.
bool RemoteMainView::usable(int id) const {
  if (!m_visible || !m_enabled) return false;
  // Only the window's own controls take input: any other id (a tray menu's
  // command above all, which the menu checks) is no command of this window.
  static constexpr int kInputControls[] = {shell::IDC_BOX_LIST,  shell::IDC_CREATE,       shell::IDC_DELETE,
                                           shell::IDC_OPEN,      shell::IDC_LOCK,         shell::IDC_HIDE,
                                           shell::IDC_OPTIONS,   shell::IDC_ABOUT,        shell::IDC_EJECT,
                                           shell::IDC_LETTER_COMBO, shell::IDC_AUTOMOUNT_CHECK,
                                           shell::IDC_TEXT_REFRESH};
  if (std::find(std::begin(kInputControls), std::end(kInputControls), id) == std::end(kInputControls)) return false;
  auto it = m_controls.find(id);
  // A control the shell never touched has no entry and counts as shown and enabled, matching
  // Control's defaults.
  return it == m_controls.end() || (it->second.visible && it->second.enabled);
}

void RemoteMainView::Command(int id) {
  // The close box hides the window like the Hide button.
  if (usable(id) && m_events.command) m_events.command(id);
}

void RemoteMainView::ListSelection(int index) {
  // Accepts -1 (no selection) up to the last row; with 3 rows, -1 to 2 pass and 3 is dropped.
  if (!usable(shell::IDC_BOX_LIST) || index < -1 || index >= static_cast<int>(m_listSize)) return;
  m_listSelection = index;
  if (m_events.listSelChange) m_events.listSelChange();
}

void RemoteMainView::ListDoubleClick() {
  // A double click with no row selected is ignored.
  if (usable(shell::IDC_BOX_LIST) && m_listSelection >= 0 && m_events.listDoubleClick) m_events.listDoubleClick();
}

void RemoteMainView::ComboSelection(int index) {
  if (!usable(shell::IDC_LETTER_COMBO) || index < -1 || index >= static_cast<int>(m_combo.size())) return;
  m_comboSelection = index;
  if (m_events.letterComboChanged) m_events.letterComboChanged();
}

void RemoteMainView::Check(int id, bool checked) {
  // Only the auto-mount box is a check box this window reports; the local checked state is updated
  // before the event so IsChecked already answers with it.
  if (id != shell::IDC_AUTOMOUNT_CHECK || !usable(id)) return;
  m_controls[id].checked = checked;
  if (m_events.autoMountClicked) m_events.autoMountClicked();
}

void RemoteMainView::Key(int key) {
  // Keys need only a visible window, not an enabled one, and must lie in the ShellKey range from 0
  // to Other.
  if (!m_visible || key < 0 || key > static_cast<int>(shell::ShellKey::Other)) return;
  if (m_events.key) m_events.key(static_cast<shell::ShellKey>(key));
}

void RemoteMainView::ToolTip(int id) {
  if (!m_visible || !m_send || !m_events.toolTip) return;
  const std::optional<std::u16string> tip = m_events.toolTip(id);
  // The answer always goes back, with a flag saying whether a tip exists; when none exists, an
  // empty text is sent.
  m_send(EncodeRequest<&DesktopRequests::SetMainToolTip>(id, tip.has_value(), std::u16string_view(tip ? *tip : u"")));
}

namespace {
// Screen coordinates a display can have; anything else is not a report.
constexpr int kFar = 1 << 20;
// Accepts -1048575 to 1048575, since kFar is 2^20 and both bounds are exclusive.
bool Sane(int v) { return v > -kFar && v < kFar; }
}  // namespace

void RemoteMainView::Moved(int x, int y) {
  if (!Sane(x) || !Sane(y)) return;
  m_x = x;
  m_y = y;
  if (m_events.moved) m_events.moved();
}

void RemoteMainView::ControlPlaced(int id, const mfc::ScreenRect& place) {
  // Only the window's own controls, each inside the window.
  constexpr std::size_t kMostControls = 128;
  // The rectangle is in window coordinates and must lie within 0..720 by 0..500; a zero-width or
  // zero-height rectangle passes.
  if (id <= 0 || id > 0xFFFF || place.left < 0 || place.top < 0 || place.right > kMainWidth ||
      place.bottom > kMainHeight || place.right < place.left || place.bottom < place.top) {
    return;
  }
  // At most 128 distinct ids are stored, but an id already stored can still be updated.
  if (m_places.size() >= kMostControls && m_places.count(id) == 0) return;
  m_places[id] = place;
}

// Window-wide calls are kept under kWindow, so the latest caption replaces the earlier one on
// replay.
void RemoteMainView::SetCaption(const std::u16string& text) { call<&shell::MainView::SetCaption>(true, kWindow, text); }

void RemoteMainView::SetMayShow(bool mayShow) {
  m_mayShow = mayShow;
  call<&shell::MainView::SetMayShow>(true, kWindow, mayShow);
}

void RemoteMainView::ShowWindow(bool show) {
  // Showing is refused while showing is not allowed, but hiding always goes through; m_visible
  // changes only when the call is made.
  if (show && !m_mayShow) return;
  m_visible = show;
  call<&shell::MainView::ShowWindow>(true, kWindow, show);
}

// One-shot actions are not kept, so Redraw never repeats them; Minimize and BringToFront are also
// dropped while the window is hidden.
void RemoteMainView::CenterWindow() { call<&shell::MainView::CenterWindow>(false, kWindow); }
void RemoteMainView::Minimize() {
  if (m_visible) call<&shell::MainView::Minimize>(false, kWindow);
}
void RemoteMainView::BringToFront() {
  if (m_visible) call<&shell::MainView::BringToFront>(false, kWindow);
}

void RemoteMainView::EnableWindow(bool enable) {
  m_enabled = enable;
  call<&shell::MainView::EnableWindow>(true, kWindow, enable);
}

void RemoteMainView::SetWaitCursor(bool busy) { call<&shell::MainView::SetWaitCursor>(true, kWindow, busy); }

void RemoteMainView::SetControlText(int id, const std::u16string& text) {
  m_controls[id].text = text;
  // The id serves both as the m_kept key and as the call's argument, so each control keeps its own
  // latest text.
  call<&shell::MainView::SetControlText>(true, id, id, text);
}

void RemoteMainView::ShowControl(int id, bool show) {
  m_controls[id].visible = show;
  call<&shell::MainView::ShowControl>(true, id, id, show);
}

void RemoteMainView::EnableControl(int id, bool enable) {
  m_controls[id].enabled = enable;
  call<&shell::MainView::EnableControl>(true, id, id, enable);
  // A disabled control is never hovered into asking for its tip: it gets the
  // one root gives now, so a tip of another language or state does not stay.
  if (!enable) ToolTip(id);
}

void RemoteMainView::SetTextColour(int id, shell::COLORREF colour) {
  call<&shell::MainView::SetTextColour>(true, id, id, colour);
}

void RemoteMainView::SetCheck(int id, bool checked) {
  m_controls[id].checked = checked;
  call<&shell::MainView::SetCheck>(true, id, id, checked);
}

// An id never set reads as unchecked.
bool RemoteMainView::IsChecked(int id) {
  auto it = m_controls.find(id);
  return it != m_controls.end() && it->second.checked;
}

shell::ControlRect RemoteMainView::GetControlRect(int id) {
  // In screen pixels, from where the desktop last said the window and its
  // controls are; 0 is the window itself.
  if (id == 0) return {m_x, m_y, m_x + kMainWidth, m_y + kMainHeight};
  auto it = m_places.find(id);
  if (it == m_places.end()) return {};
  const mfc::ScreenRect& p = it->second;
  // Window-relative place plus the last reported window origin: a window at (100,50) and a control
  // at (10,20)-(110,40) give (110,70)-(210,90). An id never placed gives an empty rectangle.
  return {m_x + p.left, m_y + p.top, m_x + p.right, m_y + p.bottom};
}

void RemoteMainView::SetListItems(const std::vector<shell::ListItem>& items) {
  m_listSize = items.size();
  m_listSelection = -1;
  // Reports from the desktop against the old rows are refused from here on, because m_listSize and
  // the selection are reset first.
  call<&shell::MainView::SetListItems>(true, shell::IDC_BOX_LIST, items);
  // A selection set before belongs to the old rows.
  std::erase_if(m_kept, [](const auto& k) { return k.first.first == MainCalls::IdOf<&shell::MainView::SetListSelection>(); });
}

void RemoteMainView::SetListHeight(int height) {
  call<&shell::MainView::SetListHeight>(true, shell::IDC_BOX_LIST, height);
}

void RemoteMainView::SetListSelection(int index) {
  // The local selection falls to -1 when the index is out of range, while the desktop receives the
  // index as given.
  m_listSelection = index >= 0 && index < static_cast<int>(m_listSize) ? index : -1;
  call<&shell::MainView::SetListSelection>(true, shell::IDC_BOX_LIST, index);
}

void RemoteMainView::SetComboItems(const std::vector<std::u16string>& items) {
  m_combo = items;
  m_comboSelection = -1;
  call<&shell::MainView::SetComboItems>(true, shell::IDC_LETTER_COMBO, items);
  // Same as for the list: the kept selection of the old items is dropped, and a later
  // SetComboSelection is kept after the new items.
  std::erase_if(m_kept, [](const auto& k) { return k.first.first == MainCalls::IdOf<&shell::MainView::SetComboSelection>(); });
}

std::u16string RemoteMainView::GetComboItemText(int index) {
  // Out of range gives an empty text.
  return index >= 0 && index < static_cast<int>(m_combo.size()) ? m_combo[static_cast<std::size_t>(index)] : u"";
}

void RemoteMainView::SetComboSelection(int index) {
  m_comboSelection = index >= 0 && index < static_cast<int>(m_combo.size()) ? index : -1;
  call<&shell::MainView::SetComboSelection>(true, shell::IDC_LETTER_COMBO, index);
}

// The key's low 32 bits hold the id, so a negative id such as -1 still maps to one fixed key.
// Setting an id again reuses its key and adds no duplicate to m_timers.
void RemoteMainView::SetTimer(int id, DWORD milliseconds) {
  m_timers.insert(id);
  m_loop.SetTimer(kMainTimers | static_cast<std::uint32_t>(id), milliseconds, [this, id] {
    if (m_events.timer) m_events.timer(id);
  });
}

void RemoteMainView::KillTimer(int id) {
  m_timers.erase(id);
  m_loop.KillTimer(kMainTimers | static_cast<std::uint32_t>(id));
}

const std::u16string& RemoteMainView::ControlText(int id) const {
  // A static empty string, so the returned reference stays valid for ids that have no entry.
  static const std::u16string kNone;
  auto it = m_controls.find(id);
  return it == m_controls.end() ? kNone : it->second.text;
}

}  // namespace lockvane::mainapp

namespace lockvane::mainapp {

// The control-level part of usable without the window checks: no entry counts as enabled.
bool RemoteMainView::ControlEnabled(int id) const {
  auto it = m_controls.find(id);
  return it == m_controls.end() || (it->second.visible && it->second.enabled);
}

}  // namespace lockvane::mainapp
