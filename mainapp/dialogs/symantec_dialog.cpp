/*
 * Runs the warning dialog and stores its outcome: OnInitDialog sets the caption and texts and
 * clears the flag, and OnCommand records clicks on the check box and, on OK, feeds the flag and
 * the current time through SymantecCheckTimeValue into WriteCheckTime before closing.
 */
#include "mainapp/dialogs/symantec_dialog.h"

#include "mainapp/dialogs/templates/symantec_dialog.h"
#include "mainapp/strings/string_ids.h"
#include "platform/clock/win32_time.h"
#include "platform/registry/registry.h"
#include "platform/win32/errors.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

SymantecDlg::SymantecDlg() : DialogLogic(IDD_SYMANTEC) {}

void SymantecDlg::OnInitDialog() {
  DialogControls& c = controls();
  c.SetCaption(kSymantecCaption);
  // Cleared on every init, so a second run of the same object starts without an earlier click.
  m_neverAgain = 0;
  c.SetText(IDC_SYMANTEC_TEXT, Text(IDS_SYMANTEC_WARNING));
  c.SetText(IDC_SYMANTEC_NEVER_AGAIN, Text(IDS_DONT_SHOW_AGAIN));
}

void SymantecDlg::OnCommand(int id) {
  if (id == IDC_SYMANTEC_NEVER_AGAIN) {
    // Every click sets it; clearing the box again does not clear it.
    m_neverAgain = 1;
  } else if (id == IDOK) {
    WriteCheckTime(SymantecCheckTimeValue(m_neverAgain, CurrentCheckTimeSeconds()));
    controls().EndDialog(IDOK);
  } else if (id == IDCANCEL) {
    controls().EndDialog(IDCANCEL);
  }
}

// Any nonzero flag wins over the time: (1, 13300000000) gives 1, while (0, 13300000000) gives
// 13300000000.
LONGLONG SymantecCheckTimeValue(int neverAgain, LONGLONG nowSeconds) { return neverAgain != 0 ? 1 : nowSeconds; }

LONGLONG CurrentCheckTimeSeconds() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  now.wMilliseconds = 0;
  FILETIME fileTime{};
  SystemTimeToFileTime(&now, &fileTime);
  const LONGLONG ticks = static_cast<LONGLONG>((static_cast<ULONGLONG>(fileTime.dwHighDateTime) << 32) |
                                               fileTime.dwLowDateTime);
  // FILETIME counts 100-nanosecond ticks, so 10,000,000 of them make a second: 133000000005000000
  // ticks give 13300000000.
  return ticks / 10000000;
}

void WriteCheckTime(LONGLONG value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar\\Lockvane4", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  BYTE bytes[8];
  const ULONGLONG bits = static_cast<ULONGLONG>(value);
  // Lowest byte first: the value 1 becomes 01 00 00 00 00 00 00 00.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<BYTE>(bits >> (8 * i));
  RegSetValueExW(key, u"CheckTime", 0, REG_BINARY, bytes, sizeof bytes);
  RegCloseKey(key);
}

}  // namespace lockvane::mainapp
