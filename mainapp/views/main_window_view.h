#pragma once
// The console window (template 1000) on the window layer: the shell's
// MainView and TimerHost. It shows what the shell tells it and hands every
// click, selection, key, timer and message back through MainWindowEvents.
// It stays hidden until the shell allows it to show (SetMayShow).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <wx/bitmap.h>

#include "mainapp/controls/icon_list_box.h"
#include "mainapp/shell/main_shell.h"
#include "mainapp/shell/main_view.h"
#include "mainapp/shell/timer_host.h"
#include "platform/mfc/dialog.h"

namespace lockvane::mainapp {

// Where the view's events go (MainShell's view entry points).
struct MainWindowEvents : shell::MainViewEvents {
  // Every message sent or posted to the window's handle (g_mainHwnd).
  std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)> message;
};

class MainWindowView final : public mfc::Dialog, public shell::MainView, public shell::TimerHost {
 public:
  MainWindowView();
  void SetEvents(MainWindowEvents events) { m_events = std::move(events); }

  // shell::MainView
  void SetCaption(const std::u16string& text) override;
  void SetMayShow(bool mayShow) override;
  void ShowWindow(bool show) override;
  bool IsWindowVisible() override;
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
  int GetListSelection() override;
  void SetListSelection(int index) override;
  void SetComboItems(const std::vector<std::u16string>& items) override;
  int GetComboSelection() override;
  std::u16string GetComboItemText(int index) override;
  void SetComboSelection(int index) override;

  // shell::TimerHost
  void SetTimer(int id, DWORD milliseconds) override;
  void KillTimer(int id) override;

  bool MayShow() const { return m_mayShow; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateKey(int virtualKey) override;
  std::optional<std::u16string> OnToolTipText(int id) override;

 private:
  void loadButtonImages();
  void command(int id);

  MainWindowEvents m_events;
  bool m_mayShow = false;
  bool m_busy = false;
  std::vector<wxBitmap> m_listImages;
  std::vector<ListItemRecord> m_records;
};

}  // namespace lockvane::mainapp
