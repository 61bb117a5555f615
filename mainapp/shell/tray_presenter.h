#pragma once
// The notification-area icon and its menu as data. The shell decides what
// they show; the presenter (wxTaskBarIcon and desktop notifications) shows
// it. Called on the main thread.
#include <string>
#include <vector>

namespace lockvane::shell {

constexpr std::size_t kTrayTipMaxUnits = 127;

struct TrayIconState {
  int icon = 0;             // icon resource: 130 locked, 131 unlocked
  std::u16string tooltip;   // at most 127 UTF-16 units, never a split surrogate pair
  std::u16string balloonTitle;
  std::u16string balloon;   // empty: no balloon with this change
  bool hidden = false;      // NIS_HIDDEN
};

struct TrayMenuItem {
  int command = 0;          // 0: separator
  std::u16string text;
  bool enabled = true;
};

// The tray menu in display order; the unmount popup sits at position 6.
struct TrayMenu {
  std::vector<TrayMenuItem> items;
  std::u16string unmountTitle;         // the popup's own text
  std::vector<TrayMenuItem> unmount;   // a lone separator when no box is open
};

class TrayPresenter {
 public:
  virtual ~TrayPresenter() = default;
  // NIM_ADD; false when the display has no notification area (the program
  // goes on without an icon).
  virtual bool Add(const TrayIconState& state) = 0;
  // NIM_MODIFY: icon, tooltip and hidden state; shows the balloon when set.
  virtual void Modify(const TrayIconState& state) = 0;
  // NIM_DELETE.
  virtual void Remove() = 0;
  virtual void SetMenu(const TrayMenu& menu) = 0;
  // Whether the display has a notification area now (it may have gone, or
  // never been there, after Add answered).
  virtual bool AreaPresent() = 0;
  // Whether a balloon is shown: the session has a desktop notification
  // service (without one the shell shows the text in its own pop-up).
  virtual bool NotificationsShown() = 0;
  // Pops the menu up at the pointer; a chosen command comes back through
  // MainShell::OnCommand.
  virtual void PopupMenu() = 0;
};

}  // namespace lockvane::shell
