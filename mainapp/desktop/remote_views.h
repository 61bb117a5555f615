#pragma once
// The root side of the console window and the tray icon: the shell's
// MainView, TimerHost and TrayPresenter over the desktop. What the shell
// sets is kept (the getters answer from it and a new desktop is drawn from
// it); the desktop's reports reach the shell only within what the window
// shows: a click needs the window up and the control shown and enabled, a
// selection a row that exists, a menu choice an enabled item of the menu
// root gave. Root UI thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mainapp/desktop/desktop_protocol.h"
#include "mainapp/shell/main_shell.h"
#include "mainapp/shell/main_view.h"
#include "mainapp/shell/timer_host.h"
#include "mainapp/shell/tray_presenter.h"

namespace lockvane::desktop {
class RootUiLoop;
}

namespace lockvane::mainapp {

// Where the console window's events go (MainShell's view entry points).

using SendToDesktop = std::function<bool(const std::vector<std::uint8_t>&)>;

class RemoteTray final : public shell::TrayPresenter {
 public:
  // `owner` receives the icon's clicks and menu choices as the shell of the
  // platform sends them; `available` says whether the desktop has a tray.
  RemoteTray(SendToDesktop send, std::function<bool()> available, std::function<bool()> notices = {})
      : m_send(std::move(send)), m_available(std::move(available)), m_notices(std::move(notices)) {}
  void SetOwner(HWND owner) { m_owner = owner; }

  bool Add(const shell::TrayIconState& state) override;
  void Modify(const shell::TrayIconState& state) override;
  void Remove() override;
  void SetMenu(const shell::TrayMenu& menu) override;
  void PopupMenu() override;
  bool AreaPresent() override { return !m_available || m_available(); }
  // What the desktop last said; none before it said.
  bool NotificationsShown() override { return m_notices && m_notices(); }

  // The desktop's reports.
  void Mouse(unsigned message);
  void MenuCommand(int command);
  // Draws the icon again on a new desktop (no balloon).
  void Redraw();

  bool Added() const { return m_added; }
  const shell::TrayIconState& State() const { return m_state; }

 private:
  SendToDesktop m_send;
  std::function<bool()> m_available;
  std::function<bool()> m_notices;
  HWND m_owner = nullptr;
  bool m_added = false;
  shell::TrayIconState m_state;
  shell::TrayMenu m_menu;
};

class RemoteMainView final : public shell::MainView, public shell::TimerHost {
 public:
  RemoteMainView(SendToDesktop send, desktop::RootUiLoop& loop);
  ~RemoteMainView() override;
  void SetEvents(shell::MainViewEvents events) { m_events = std::move(events); }

  // The desktop's reports (DesktopProxy hands them on).
  void Command(int id);
  void ListSelection(int index);
  void ListDoubleClick();
  void ComboSelection(int index);
  void Check(int id, bool checked);
  void Key(int key);
  void Moved(int x, int y);
  // A control's place from the window's top-left, as the desktop built it.
  void ControlPlaced(int id, const mfc::ScreenRect& place);
  // Answers with the control's tip.
  void ToolTip(int id);
  // Draws the window again on a new desktop.
  void Redraw();

  // shell::MainView
  void SetCaption(const std::u16string& text) override;
  void SetMayShow(bool mayShow) override;
  void ShowWindow(bool show) override;
  bool IsWindowVisible() override { return m_visible; }
  void CenterWindow() override;
  void Minimize() override;
  void BringToFront() override;
  void EnableWindow(bool enable) override;
  void SetWaitCursor(bool busy) override;
  void SetControlText(int id, const std::u16string& text) override;
  void ShowControl(int id, bool show) override;
  void EnableControl(int id, bool enable) override;
  void SetTextColour(int id, shell::COLORREF colour) override;
  void SetCheck(int id, bool checked) override;
  bool IsChecked(int id) override;
  shell::ControlRect GetControlRect(int id) override;
  void SetListItems(const std::vector<shell::ListItem>& items) override;
  void SetListHeight(int height) override;
  int GetListSelection() override { return m_listSelection; }
  void SetListSelection(int index) override;
  void SetComboItems(const std::vector<std::u16string>& items) override;
  int GetComboSelection() override { return m_comboSelection; }
  std::u16string GetComboItemText(int index) override;
  void SetComboSelection(int index) override;

  // shell::TimerHost
  void SetTimer(int id, DWORD milliseconds) override;
  void KillTimer(int id) override;

  bool MayShow() const { return m_mayShow; }
  const std::u16string& ControlText(int id) const;
  bool ControlEnabled(int id) const;
  int ListCount() const { return static_cast<int>(m_listSize); }

 private:
  struct Control {
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    std::u16string text;
  };
  template <auto M, typename... T>
  void call(bool keep, int control, const T&... args);
  bool usable(int id) const;

  SendToDesktop m_send;
  desktop::RootUiLoop& m_loop;
  shell::MainViewEvents m_events;
  std::vector<std::pair<std::pair<std::uint16_t, int>, std::vector<std::uint8_t>>> m_kept;
  std::map<int, Control> m_controls;
  bool m_mayShow = false;
  bool m_visible = false;
  bool m_enabled = true;
  std::size_t m_listSize = 0;
  int m_listSelection = -1;
  std::vector<std::u16string> m_combo;
  int m_comboSelection = -1;
  int m_x = 0;
  int m_y = 0;
  std::map<int, mfc::ScreenRect> m_places;
  std::set<int> m_timers;
};

}  // namespace lockvane::mainapp
