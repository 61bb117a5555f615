#pragma once
// COtpUnlockDlg (template 2810): asks for the six-digit code of the bound
// phone app and checks it against the codes of the current minute and the
// two before and after. With the protect flag, failures count against a
// limit; reaching it ends the dialog. Every wrong code also makes the next
// try wait a little longer (1 s, doubling, at most 30 s), so a script cannot
// try codes at full speed.
#include <functional>

#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::mainapp {

// The timer that counts down the wait after a wrong code, every second.
constexpr int kPinBackoffTimer = 101;

// The wait before the next try after `failures` wrong codes, in milliseconds.
unsigned PinBackoffMilliseconds(int failures);

// The largest code the app shows (six digits).
constexpr DWORD kLargestPinCode = 999999;

// A typed code read as a signed decimal number: leading white space
// skipped, an optional sign, the digits up to the first other character
// ("012345" and "12345" are both 12345; text without digits is 0). True
// with the number; false for a number no code can be (negative or above
// kLargestPinCode).
bool ReadPinCode(const char16_t* text, DWORD* code);

// Whether `code` is one of the five accepted codes, compared in constant
// time: every code is looked at, whatever matches.
bool PinCodeMatches(DWORD code, const DWORD accepted[5]);

class COtpUnlockDlg : public DialogLogic {
 public:
  // The five acceptable codes (now, one before, one after, two before, two
  // after); FALSE when there is none.
  using CodeSource = std::function<BOOL(DWORD*, DWORD*, DWORD*, DWORD*, DWORD*)>;

  COtpUnlockDlg();

  // Set before the dialog opens: with protect 1 failures count against the
  // limit, starting from the count the console window kept.
  void SetProtection(int protect, int failureCount, int retryLimit);
  // Tests replace the phone-unlock record's codes.
  void SetCodeSource(CodeSource source) { m_codes = std::move(source); }

  void OnCommand(int id) override;
  void OnTimer(int id) override;

  // Read after the dialog ended, whatever ended it.
  int success() const { return m_success; }
  int failureCount() const { return m_failureCount; }

 protected:
  void OnInitDialog() override;
  void OnDestroy() override;

 private:
  void OnCodeOk();
  void ShowTriesLeft();
  void showWait();

  int m_protect = 0;
  int m_success = 0;
  int m_failureCount = 0;
  int m_retryLimit = 5;
  bool m_waiting = false;
  int m_waitSeconds = 0;  // left of the wait
  CodeSource m_codes;
};

}  // namespace lockvane::mainapp
