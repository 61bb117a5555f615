#pragma once
// The notification-area icon on the desktop's tray (wxTaskBarIcon), the
// shell's TrayPresenter. Left and right clicks go to the owner window as its
// callback message (WM_TRAY_ICON_NOTIFY with WM_LBUTTONUP or WM_RBUTTONUP) and menu
// choices as WM_COMMAND, as the shell of the platform sends them. Balloons
// become desktop notifications. Without a tray on the display Add answers
// false and every other call does nothing.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mainapp/shell/tray_presenter.h"
#include "platform/window/message_window.h"

class wxTaskBarIcon;
class wxMenu;

namespace lockvane::mainapp {

// The first `maxUnits` UTF-16 units of `text`, one less when the cut would
// split a surrogate pair.
std::u16string CutUtf16(std::u16string_view text, std::size_t maxUnits);

class TrayView final : public shell::TrayPresenter {
 public:
  // `owner`: the window the icon reports to (g_mainHwnd).
  explicit TrayView(HWND owner);
  ~TrayView() override;

  bool Add(const shell::TrayIconState& state) override;
  void Modify(const shell::TrayIconState& state) override;
  void Remove() override;
  void SetMenu(const shell::TrayMenu& menu) override;
  void PopupMenu() override;
  bool AreaPresent() override;
  bool NotificationsShown() override;

  // What the icon shows now (tests).
  bool Shown() const { return m_shown; }
  const shell::TrayIconState& State() const { return m_state; }
  const std::u16string& LastBalloon() const { return m_lastBalloon; }
  // How often the icon was added to a notification area.
  int TimesAdded() const { return m_timesAdded; }

  // Builds the menu as it would pop up (tests read it; the caller owns it).
  // The toolkit's menu ids are small numbers; CommandOf maps one back to the
  // command it stands for (0 when none).
  wxMenu* BuildMenu();
  int CommandOf(int menuId) const;

 private:
  class Icon;
  void apply();
  void notify(const std::u16string& title, const std::u16string& text);

  HWND m_owner;
  std::unique_ptr<Icon> m_icon;
  bool m_added = false;
  bool m_shown = false;
  bool m_menuUp = false;
  shell::TrayIconState m_state;
  shell::TrayMenu m_menu;
  std::u16string m_lastBalloon;
  int m_timesAdded = 0;
  std::vector<int> m_menuCommands;  // index: menu id - kFirstMenuId
};

}  // namespace lockvane::mainapp
