#pragma once
// CConfigDlg (template 1200): the options window, a tab strip with two
// pages. CConfigDlgGeneral (1217) holds the notification, tray, console,
// sync-folder and language options; CConfigDlgAdvanced (1216) the two
// master-password switches and the buttons that open the password change,
// backup, phone binding, phone unlock and relock interval. Every advanced
// action waits for the master password, asked once per options window
// through the main window; the advanced page opens only when the key itself
// unlocked. OK saves the settings.
//
// CSetTimeoutDlg (template 2840) chooses the relock reminder's interval.
#include <functional>

#include "core/records/pc_settings.h"
#include "mainapp/dialogs/dialog_logic.h"
#include "platform/window/message_window.h"

namespace lockvane::mainapp {

// The action that waits for the master password.
enum OptionAction {
  OPTION_ACTION_NONE = 0,
  OPTION_ACTION_TOGGLE_UNLOCK_PASSWORD = 1,
  OPTION_ACTION_TOGGLE_DELETE_PASSWORD = 2,
  OPTION_ACTION_CHANGE_PASSWORD = 3,
  OPTION_ACTION_BACKUP = 4,
  OPTION_ACTION_BIND_PHONE = 5,
  OPTION_ACTION_RELOCK_INTERVAL = 6,
  OPTION_ACTION_PHONE_UNLOCK = 7,
};

struct ConfigServices {
  // Posts a message (wParam 0, lParam 0) to the main window.
  std::function<void(UINT message)> post;
  // SavePcSettings: 0 when saved, 2 when nothing changed, else a failure.
  std::function<DWORD(const PcSettings*)> save;

  static ConfigServices Defaults(std::function<void(UINT)> post);
};

class CConfigDlgGeneral : public DialogLogic {
 public:
  CConfigDlgGeneral();
  void OnCommand(int) override {}
  // The flags of its checked boxes; the chosen language (0 when none).
  DWORD CheckedFlags();
  DWORD ChosenLanguage();
  void FocusFirst();

 protected:
  void OnInitDialog() override;
};

class CConfigDlgAdvanced : public DialogLogic {
 public:
  explicit CConfigDlgAdvanced(std::function<void(UINT)> post);
  void OnCommand(int id) override;
  // The password result: 0 right, 1 wrong, -1 empty. True when the pending
  // action ran.
  bool OnMasterPasswordChecked(int result);
  DWORD CheckedFlags();
  void FocusFirst();

  int pendingAction() const { return m_pending; }
  bool verified() const { return m_verified != 0; }

 protected:
  void OnInitDialog() override;

 private:
  void OnGuardedCheck(int id, OptionAction action, DWORD flag);
  void OnGuardedButton(OptionAction action);

  std::function<void(UINT)> m_post;
  int m_pending = OPTION_ACTION_NONE;
  int m_verified = 0;
};

class CConfigDlg : public DialogLogic {
 public:
  explicit CConfigDlg(ConfigServices services);

  // Set before the dialog opens: the key itself unlocked (lock state 2).
  void SetAdvancedAllowed(bool allowed) { m_advancedAllowed = allowed; }

  void OnCommand(int id) override;
  // WM_OPTION_PASSWORD_DONE for this window (main thread, window open).
  void OnMasterPasswordChecked(int result);

  CConfigDlgGeneral& general() { return m_general; }
  CConfigDlgAdvanced& advanced() { return m_advanced; }
  int currentTab() const { return m_currentTab; }

 protected:
  void OnInitDialog() override;

 private:
  void OnTabChange();
  void OnSave();

  ConfigServices m_services;
  CConfigDlgGeneral m_general;
  CConfigDlgAdvanced m_advanced;
  int m_currentTab = 0;
  bool m_advancedAllowed = false;
};

// The relock reminder's interval: 1 to 300 minutes, or 301 for locking by
// hand only.
constexpr int kManualRelock = 301;

class CSetTimeoutDlg : public DialogLogic {
 public:
  CSetTimeoutDlg();
  void OnCommand(int id) override;
  void OnScroll(int id) override;
  // After IDOK: 1 to 300, or 301.
  int minutes() const { return m_minutes; }

 protected:
  void OnInitDialog() override;

 private:
  void ShowMinutes();
  int m_minutes = 0;
};

}  // namespace lockvane::mainapp
