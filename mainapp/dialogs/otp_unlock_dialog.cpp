/*
 * Checks a typed phone code. ReadPinCode turns the field's text into a number, and PinCodeMatches
 * compares it in constant time with the five codes from the code source. OnCodeOk ends the dialog
 * on a match or when the retry limit is reached. Any other wrong code disables the field and OK
 * for PinBackoffMilliseconds of the failure count, rounded up to whole seconds, and OnTimer counts
 * that down with kPinBackoffTimer.
 */
#include "mainapp/dialogs/otp_unlock_dialog.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include <openssl/crypto.h>

#include "core/records/otp_record.h"
#include "mainapp/dialogs/templates/otp_unlock_dialog.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

unsigned PinBackoffMilliseconds(int failures) {
  if (failures <= 0) return 0;
  // Doublings stop at five: 1 failure waits 1000 ms, 3 failures wait 4000 ms, and from 6 on 1000
  // << 5 = 32000 is cut to 30000.
  const int doublings = failures - 1 < 5 ? failures - 1 : 5;
  const unsigned wait = 1000u << doublings;
  return wait < 30000u ? wait : 30000u;
}

bool ReadPinCode(const char16_t* text, DWORD* code) {
  std::size_t i = 0;
  while (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')) ++i;
  bool negative = false;
  if (text[i] == u'+' || text[i] == u'-') negative = text[i++] == u'-';
  DWORD value = 0;
  bool tooBig = false;
  for (; text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + static_cast<DWORD>(text[i] - u'0');
    // No code has more than six digits; stop before the number could wrap.
    if (value > kLargestPinCode) {
      // Once the value passes the limit it is zeroed so later digits cannot wrap it, and tooBig
      // keeps the answer false, so "1234567" fails.
      tooBig = true;
      value = 0;
    }
  }
  // A minus sign passes only with the value 0, so "-0" reads as 0.
  if (tooBig || (negative && value != 0)) return false;
  *code = value;
  return true;
}

bool PinCodeMatches(DWORD code, const DWORD accepted[5]) {
  DWORD matched = 0;
  for (int i = 0; i < 5; ++i) {
    // difference | (0 - difference) has its top bit set exactly when difference is nonzero. For
    // code 5 and accepted 5 it is 0, so 1 is OR-ed in.
    const DWORD difference = code ^ accepted[i];
    // 1 exactly when the two are equal, without a branch on the secret.
    matched |= 1u ^ ((difference | (0u - difference)) >> 31);
  }
  return matched != 0;
}

COtpUnlockDlg::COtpUnlockDlg() : DialogLogic(IDD_OTP_UNLOCK), m_codes(ComputeOtpCodes) {}

void COtpUnlockDlg::SetProtection(int protect, int failureCount, int retryLimit) {
  m_protect = protect;
  m_failureCount = failureCount;
  m_retryLimit = retryLimit;
}

void COtpUnlockDlg::OnInitDialog() {
  DialogControls& c = controls();
  c.Show(IDC_PIN_SPARE1, false);
  c.Show(IDC_PIN_SPARE2, false);
  c.SetCaption(Text(IDS_PIN_CAPTION));
  c.SetText(IDC_PIN_LABEL, Text(IDS_PIN_LABEL));
  ShowTriesLeft();
  c.Show(IDC_PIN_TRIES, m_protect != 0);
  c.Show(IDC_HINT_BUTTON, false);
  c.SetText(IDOK, Text(IDS_OK));
  c.SetText(IDCANCEL, Text(IDS_CANCEL));
  c.LimitText(IDC_PIN_EDIT, 32);
  c.SetFocus(IDC_PIN_EDIT);
  c.SetTimer(kForegroundTimer, 300);
}

void COtpUnlockDlg::ShowTriesLeft() {
  controls().SetText(IDC_PIN_TRIES, FormatText(IDS_PIN_TRIES_LEFT, m_retryLimit - m_failureCount));
}

void COtpUnlockDlg::OnCommand(int id) {
  if (id == IDOK) {
    OnCodeOk();
  } else if (id == IDCANCEL) {
    controls().SetText(IDC_PIN_EDIT, u"");
    controls().EndDialog(IDCANCEL);
  }
}

void COtpUnlockDlg::OnTimer(int id) {
  if (BringToFrontOnTimer(id)) return;
  // The foreground timer is handled first. A backoff tick lowers the seconds, and at 0 the field,
  // OK and the tries line come back.
  if (id == kPinBackoffTimer && m_waiting) {
    if (--m_waitSeconds > 0) {
      showWait();
      return;
    }
    DialogControls& c = controls();
    c.KillTimer(kPinBackoffTimer);
    m_waiting = false;
    c.Show(IDC_PIN_WAIT, false);
    c.Show(IDC_PIN_TRIES, m_protect != 0);
    c.Enable(IDC_PIN_EDIT, true);
    c.Enable(IDOK, true);
    c.SetFocus(IDC_PIN_EDIT);
  }
}

void COtpUnlockDlg::showWait() { controls().SetText(IDC_PIN_WAIT, FormatText(IDS_PIN_WAIT, m_waitSeconds)); }

void COtpUnlockDlg::OnCodeOk() {
  DialogControls& c = controls();
  // Enter while waiting after a wrong code does nothing.
  if (m_waiting) return;
  char16_t typed[33];
  // An empty field shows the incorrect-password message but counts no failure and starts no wait.
  const bool empty = ReadField(IDC_PIN_EDIT, typed, 33) == 0;
  if (empty) {
    c.MessageBox(Text(IDS_INCORRECT_PASSWORD), u"", MB_ICONERROR, true);
  } else {
    DWORD codes[5] = {OTP_NO_CODE, OTP_NO_CODE, OTP_NO_CODE, OTP_NO_CODE, OTP_NO_CODE};
    const BOOL haveCodes = m_codes && m_codes(&codes[0], &codes[1], &codes[2], &codes[3], &codes[4]);
    // A code read never reaches OTP_NO_CODE, the "no code" value.
    DWORD number = 0;
    const bool wellFormed = ReadPinCode(typed, &number);
    // A missing code source, no codes, or a number ReadPinCode rejects all count as a wrong code.
    m_success = haveCodes && wellFormed && PinCodeMatches(number, codes) ? 1 : 0;
    OPENSSL_cleanse(&number, sizeof number);
    std::fill(std::begin(typed), std::end(typed), u'\0');
    if (m_success == 1) {
      c.SetText(IDC_PIN_EDIT, u"");
      c.EndDialog(IDOK);
      return;
    }
    ++m_failureCount;
    if (m_protect != 0 && m_failureCount >= m_retryLimit) {
      c.SetText(IDC_PIN_EDIT, u"");
      c.MessageBox(Text(IDS_PIN_LIMIT_REACHED), u"", MB_ICONERROR, true);
      // Reaching the limit ends the dialog with IDOK while m_success stays 0, so the caller tells
      // the two cases apart by success().
      c.EndDialog(IDOK);
      return;
    }
    c.MessageBox(Text(IDS_PIN_FAILED), u"", MB_ICONWARNING, true);
  }
  if (m_protect != 0) ShowTriesLeft();
  c.SetText(IDC_PIN_EDIT, u"");
  c.SetFocus(IDC_PIN_EDIT);
  if (!empty) {
    // The field and OK grey for the wait; the line under the field says
    // why and counts the seconds down, in the tries' place.
    m_waiting = true;
    // The wait is rounded up to whole seconds: 2 failures give 2000 ms, so 2 s. The timer shows 1
    // after the first second and re-enables the field at the next tick.
    m_waitSeconds = static_cast<int>((PinBackoffMilliseconds(m_failureCount) + 999) / 1000);
    c.Enable(IDC_PIN_EDIT, false);
    c.Enable(IDOK, false);
    c.Show(IDC_PIN_TRIES, false);
    showWait();
    c.Show(IDC_PIN_WAIT, true);
    c.SetTimer(kPinBackoffTimer, 1000);
  }
}

// The field is emptied when the window goes, however the dialog ended.
void COtpUnlockDlg::OnDestroy() { controls().SetText(IDC_PIN_EDIT, u""); }

}  // namespace lockvane::mainapp
