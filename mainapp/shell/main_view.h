#pragma once
// What the shell needs from the console window (template 1000). The view is
// thin: it shows what it is told and reports clicks, selections and keys to
// MainShell (OnCommand, OnListSelChange, OnKey...). Every call is made on the
// main thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace lockvane::shell {

using COLORREF = std::uint32_t;  // 0x00BBGGRR

// One row of list 1001.
struct ListItem {
  std::u16string text;
  int itemIndex = 0;   // drive index 0-25, or 26 + cloud slot
  int imageIndex = 0;  // 0-5: icons 150-155 (local, removable, cloud; locked, opened)
};

struct ControlRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

class MainView {
 public:
  virtual ~MainView() = default;

  // Window.
  virtual void SetCaption(const std::u16string& text) = 0;
  // Showing the window only works while the shell allows it (SetMayShow):
  // until then the view keeps it hidden whatever else asks.
  virtual void SetMayShow(bool mayShow) = 0;
  virtual void ShowWindow(bool show) = 0;
  virtual bool IsWindowVisible() = 0;
  virtual void CenterWindow() = 0;
  // Minimised, not hidden: with no notification area to bring it back,
  // the window stays within reach (the window manager's list of windows).
  virtual void Minimize() = 0;
  // Raise, activate and take the foreground (the TIMER_FOREGROUND step).
  virtual void BringToFront() = 0;
  virtual void EnableWindow(bool enable) = 0;
  virtual void SetWaitCursor(bool busy) = 0;

  // Controls by number.
  virtual void SetControlText(int id, const std::u16string& text) = 0;
  virtual void ShowControl(int id, bool show) = 0;
  virtual void EnableControl(int id, bool enable) = 0;
  virtual void SetTextColour(int id, COLORREF colour) = 0;
  virtual void SetCheck(int id, bool checked) = 0;
  virtual bool IsChecked(int id) = 0;
  // In screen pixels; id 0 is the window itself (the tips are placed by it).
  virtual ControlRect GetControlRect(int id) = 0;

  // List 1001: replaces every row; the height is in pixels, the width stays.
  virtual void SetListItems(const std::vector<ListItem>& items) = 0;
  virtual void SetListHeight(int height) = 0;
  virtual int GetListSelection() = 0;  // -1 when none
  virtual void SetListSelection(int index) = 0;

  // Combo 1024: replaces every item; -1 selects nothing.
  virtual void SetComboItems(const std::vector<std::u16string>& items) = 0;
  virtual int GetComboSelection() = 0;
  virtual std::u16string GetComboItemText(int index) = 0;
  virtual void SetComboSelection(int index) = 0;
};

}  // namespace lockvane::shell
