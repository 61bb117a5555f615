#pragma once
// The phone's dialogs of the options window and the relock reminder:
//
// CExportKeyDlg (template 2710) binds the phone app: the app shows a
// six-digit binding code, the dialog shows the token's master key and serial
// encrypted under it as a QR code for the app to scan.
//
// CEnableOtpUnlockDlg (template 2870) switches unlocking by phone code on or
// off and limits failed codes.
//
// CContactlessUnlockNotify (template 2860) is the relock reminder of an
// unlock without the key: it counts 300 seconds down and locks unless the
// user chooses to continue.
#include <functional>
#include <string>

#include "core/keys/token_info.h"
#include "mainapp/dialogs/dialog_logic.h"
#include "platform/window/message_window.h"

namespace lockvane::mainapp {

class CExportKeyDlg : public DialogLogic {
 public:
  // Builds the binding record's text for a code (see phone_binding.h).
  using RecordBuilder = std::function<int(const TokenInfo&, const char* code, std::string* text)>;

  // `post` sends the main window a message (the phone app's page).
  explicit CExportKeyDlg(std::function<void(UINT)> post = {}, RecordBuilder build = {});
  ~CExportKeyDlg() override;

  // Set before the dialog runs; the token stays the caller's.
  void SetToken(const TokenInfo* token) { m_token = token; }

  void OnCommand(int id) override;

  // After IDOK: whether phone unlock is to be on.
  int enableFlag() const { return m_enable; }
  // The last QR code's payload, for tests ("$" and the record's text).
  const std::string& payload() const { return m_payload; }

 protected:
  void OnInitDialog() override;
  void OnDestroy() override;

 private:
  void OnGenerate();
  void ShowQrCode();

  std::function<void(UINT)> m_post;
  RecordBuilder m_build;
  const TokenInfo* m_token = nullptr;
  int m_enable = 0;
  std::string m_payload;
};

class CEnableOtpUnlockDlg : public DialogLogic {
 public:
  explicit CEnableOtpUnlockDlg(std::function<void(UINT)> post = {});
  void OnCommand(int id) override;
  void OnScroll(int id) override;

  // After IDOK.
  int enable() const { return m_enable; }
  int protect() const { return m_protect; }
  int retryLimit() const { return m_retryLimit; }

 protected:
  void OnInitDialog() override;

 private:
  void ApplyEnable();
  void ApplyLimit();

  std::function<void(UINT)> m_post;
  int m_enable = 0;
  int m_protect = 0;
  int m_retryLimit = 5;
};

// The reminder's count-down timer and its length.
constexpr int kReminderCountdownTimer = 101;
constexpr int kReminderSeconds = 300;

class CContactlessUnlockNotify : public DialogLogic {
 public:
  CContactlessUnlockNotify();
  void OnCommand(int id) override;
  void OnTimer(int id) override;
  void OnScroll(int id) override;

  // After the dialog ended: lock now (1), or remind again after minutes().
  int lock() const { return m_lock; }
  int minutes() const { return m_minutes; }
  int secondsLeft() const { return m_secondsLeft; }

 protected:
  void OnInitDialog() override;

 private:
  int m_minutes = 0;
  int m_lock = 0;
  int m_secondsLeft = kReminderSeconds;
};

}  // namespace lockvane::mainapp
