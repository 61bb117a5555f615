/*
 * Holds the logic of three phone-related dialogs. CExportKeyDlg takes a six-digit code and has the
 * injected builder turn the token and code into record text. It then shows "$" plus that text as a
 * QR bitmap, stretched and centred in a frame, and wipes each buffer holding the code, text or
 * bitmap with OPENSSL_cleanse. CEnableOtpUnlockDlg mirrors the global settings flags and retry
 * limit into checkboxes and a 3-to-10 slider, keeping its fields in step with the controls.
 * CContactlessUnlockNotify counts seconds down on a 1000 ms timer and sets m_lock when time runs
 * out or the user picks lock.
 */
#include "mainapp/dialogs/phone_dialogs.h"

#include <openssl/crypto.h>

#include "core/records/pc_settings.h"
#include "core/records/phone_binding.h"
#include "mainapp/dialogs/qr_bitmap.h"
#include "mainapp/dialogs/templates/phone_dialogs.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

namespace {

constexpr std::uint32_t kCodeBlue = 0x00B45A32;   // RGB(50, 90, 180)
constexpr std::uint32_t kLinkBlue = 0x00F00000;   // RGB(0, 0, 240)
constexpr std::uint32_t kLabelGrey = 0x00505050;  // RGB(80, 80, 80)

StaticLook Coloured(std::uint32_t colour) {
  StaticLook look;
  look.colour = colour;
  look.hasColour = true;
  return look;
}

StaticLook LinkLook() {
  StaticLook look = Coloured(kLinkBlue);
  look.underline = true;
  look.link = true;
  return look;
}

// Accepts exactly six ASCII digits: "12345" and "12a456" fail, and so does any digit outside u'0'
// to u'9'.
bool SixDigits(const std::u16string& code) {
  if (code.size() != 6) return false;
  for (char16_t c : code)
    if (c < u'0' || c > u'9') return false;
  return true;
}

}  // namespace

// ---- phone binding

CExportKeyDlg::CExportKeyDlg(std::function<void(UINT)> post, RecordBuilder build)
    : DialogLogic(IDD_EXPORT_KEY), m_post(std::move(post)), m_build(std::move(build)) {
  // An empty builder falls back to BuildPhoneBindingRecord, so m_build is callable in OnGenerate.
  if (!m_build) m_build = BuildPhoneBindingRecord;
}

// The payload holds the record text, so it is wiped before the string releases its memory.
CExportKeyDlg::~CExportKeyDlg() { OPENSSL_cleanse(m_payload.data(), m_payload.size()); }

void CExportKeyDlg::OnInitDialog() {
  DialogControls& c = controls();
  // Reset so that a dialog left without Complete reports 0 from enableFlag.
  m_enable = 0;
  c.SetCaption(Text(IDS_BIND_CAPTION));
  c.SetText(IDC_EXPORT_STEP1, Text(IDS_BIND_STEP1));
  c.SetText(IDC_EXPORT_CODE_LABEL, Text(IDS_BINDING_CODE_LABEL));
  c.SetText(IDC_EXPORT_STEP2, Text(IDS_BIND_STEP2));
  c.SetText(IDC_EXPORT_DOWNLOAD, Text(IDS_DOWNLOAD_VIEWER));
  c.SetText(IDC_EXPORT_QR_LABEL, Text(IDS_QR_LABEL));
  c.SetText(IDC_EXPORT_GENERATE, Text(IDS_GENERATE_QR));
  c.SetText(IDC_EXPORT_ENABLE, Text(IDS_ENABLE_PHONE_UNLOCK));
  c.SetText(IDC_EXPORT_COMPLETE, Text(IDS_COMPLETE_BINDING));
  c.SetLook(IDC_EXPORT_CODE_LABEL, Coloured(kCodeBlue));
  c.SetLook(IDC_EXPORT_DOWNLOAD, LinkLook());
  c.SetLook(IDC_EXPORT_QR_LABEL, Coloured(kLabelGrey));
  c.SetCheck(IDC_EXPORT_ENABLE, true);
  c.Show(IDC_EXPORT_QR_PICTURE, false);
  c.LimitText(IDC_EXPORT_CODE, 6);
  c.SetFocus(IDC_EXPORT_CODE);
  // Complete stays disabled until OnGenerate has shown a code.
  c.Enable(IDC_EXPORT_COMPLETE, false);
}

void CExportKeyDlg::OnCommand(int id) {
  switch (id) {
    case IDC_EXPORT_GENERATE: OnGenerate(); return;
    case IDC_EXPORT_COMPLETE:
      // The checkbox is read only here, so enableFlag reflects its state at the moment Complete is
      // pressed.
      m_enable = controls().GetCheck(IDC_EXPORT_ENABLE) ? 1 : 0;
      controls().EndDialog(IDOK);
      return;
    case IDC_EXPORT_DOWNLOAD:
      if (m_post) m_post(lockvane::shell::WM_OPEN_GET_APP);
      return;
    case IDCANCEL: controls().EndDialog(IDCANCEL); return;
    default: return;  // IDOK: Enter does not close the dialog
  }
}

void CExportKeyDlg::OnGenerate() {
  DialogControls& c = controls();
  std::u16string code = c.GetText(IDC_EXPORT_CODE);
  // A bad code clears the edit so the next try starts empty.
  if (!SixDigits(code)) {
    c.MessageBox(Text(IDS_BINDING_CODE_INVALID), u"", MB_ICONERROR, true);
    c.SetText(IDC_EXPORT_CODE, u"");
    c.SetFocus(IDC_EXPORT_CODE);
    return;
  }
  c.SetWaitCursor(true);
  char ascii[7] = {};
  // SixDigits has proved each unit is '0' to '9', so the narrowing cast keeps its value: "012345"
  // becomes the ASCII string "012345", with the zero already in ascii[6] as terminator.
  for (std::size_t i = 0; i < 6; ++i) ascii[i] = static_cast<char>(code[i]);
  std::string text;
  // Without a token, or when the builder returns nonzero, any partial text is wiped and dropped,
  // leaving the payload as "$" alone.
  if (m_token == nullptr || m_build(*m_token, ascii, &text) != 0) {
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
  }
  OPENSSL_cleanse(ascii, sizeof ascii);
  // The old payload is wiped before reassignment, because std::string assignment does not clear
  // the bytes it replaces.
  OPENSSL_cleanse(m_payload.data(), m_payload.size());
  m_payload = "$" + text;
  OPENSSL_cleanse(text.data(), text.size());
  ShowQrCode();
  c.Enable(IDC_EXPORT_COMPLETE, true);
  c.SetWaitCursor(false);
}

void CExportKeyDlg::ShowQrCode() {
  DialogControls& c = controls();
  std::vector<std::uint8_t> bmp;
  std::uint8_t info[kBmpInfoHeaderSize];
  std::vector<std::uint8_t> code;
  // The raw symbol bitmap is wiped whether or not both steps succeed.
  const bool built = BuildQrBitmap(m_payload.c_str(), 1, &code, info) &&
                     AddQrQuietZone(code, kQrQuietModules, &bmp, info);  // a reader needs its light margin
  OPENSSL_cleanse(code.data(), code.size());
  if (!built) {
    c.Show(IDC_EXPORT_QR_PICTURE, false);
    return;
  }
  // Bytes 4 to 6 of the info header are the low three bytes of the little-endian width; the bitmap
  // is square, so the same value serves as height.
  const int natural = static_cast<int>(info[4] | (info[5] << 8) | (info[6] << 16));
  const ControlBox frame = c.GetControlBox(IDC_EXPORT_QR_FRAME);
  int width = natural;
  int height = natural;
  // Stretched to the frame less 10 pixels each side, when that leaves room.
  if (frame.width - 20 > 0 && frame.height - 20 > 0) {
    width = frame.width - 20;
    height = frame.height - 20;
  }
  const bool shown = c.SetPicture(IDC_EXPORT_QR_PICTURE, bmp.data(), bmp.size(), width, height);
  OPENSSL_cleanse(bmp.data(), bmp.size());
  if (!shown) {
    c.Show(IDC_EXPORT_QR_PICTURE, false);
    return;
  }
  c.Show(IDC_EXPORT_QR_PICTURE, true);
  // Centres the picture in the frame: a 200 x 200 frame gives a 180 x 180 picture placed 10 pixels
  // in from the frame's left and top.
  c.MoveControl(IDC_EXPORT_QR_PICTURE, frame.x + (frame.width - width) / 2, frame.y + (frame.height - height) / 2);
}

// Blanks the code edit as the dialog closes, whichever button ended it.
void CExportKeyDlg::OnDestroy() { controls().SetText(IDC_EXPORT_CODE, u""); }

// ---- phone unlock settings

CEnableOtpUnlockDlg::CEnableOtpUnlockDlg(std::function<void(UINT)> post)
    : DialogLogic(IDD_ENABLE_OTP), m_post(std::move(post)) {}

void CEnableOtpUnlockDlg::OnInitDialog() {
  DialogControls& c = controls();
  m_enable = 0;
  m_protect = 0;
  // What is sent is what the slider shows: 3 to 10 tries.
  m_retryLimit = g_otpRetryLimit < 3 ? 3 : g_otpRetryLimit > 10 ? 10 : g_otpRetryLimit;
  // The limit box and slider start disabled; ApplyEnable at the end turns them on to match the
  // enable box.
  c.Enable(IDC_OTP_LIMIT, false);
  // A stored limit of 12 shows as 10 and 0 shows as 3, so the slider position and m_retryLimit
  // agree from the start.
  c.SetRange(IDC_OTP_SLIDER, 3, 10);
  c.SetPos(IDC_OTP_SLIDER, m_retryLimit);
  c.Enable(IDC_OTP_SLIDER, false);
  c.SetCaption(Text(IDS_PIN_CAPTION));
  c.SetText(IDC_OTP_ENABLE, Text(IDS_ENABLE));
  c.SetText(IDC_OTP_LIMIT, FormatText(IDS_RETRY_TIMES, m_retryLimit));
  c.SetText(IDC_OTP_DOWNLOAD, Text(IDS_DOWNLOAD_VIEWER));
  c.SetLook(IDC_OTP_DOWNLOAD, LinkLook());
  c.SetText(IDOK, Text(IDS_OK));
  c.SetText(IDCANCEL, Text(IDS_CANCEL));
  if (g_settingsFlags & QM_SETTING_OTP_UNLOCK_ENABLE) {
    c.SetCheck(IDC_OTP_ENABLE, true);
    m_enable = 1;
  }
  if (g_settingsFlags & QM_SETTING_OTP_UNLOCK_PROTECT) {
    c.SetCheck(IDC_OTP_LIMIT, true);
    m_protect = 1;
  }
  // Runs after the checks are set, so the enabled state, m_enable and m_protect follow the
  // restored checkboxes.
  ApplyEnable();
}

void CEnableOtpUnlockDlg::ApplyEnable() {
  DialogControls& c = controls();
  if (c.GetCheck(IDC_OTP_ENABLE)) {
    c.Enable(IDC_OTP_LIMIT, true);
    m_enable = 1;
    // With phone unlock on, the slider follows the limit checkbox. With it off, both stay
    // disabled, though the limit box keeps its check mark and m_protect keeps its last value.
    ApplyLimit();
  } else {
    c.Enable(IDC_OTP_LIMIT, false);
    c.Enable(IDC_OTP_SLIDER, false);
    m_enable = 0;
  }
}

void CEnableOtpUnlockDlg::ApplyLimit() {
  DialogControls& c = controls();
  const bool limited = c.GetCheck(IDC_OTP_LIMIT);
  c.Enable(IDC_OTP_SLIDER, limited);
  m_protect = limited ? 1 : 0;
}

void CEnableOtpUnlockDlg::OnScroll(int id) {
  if (id != IDC_OTP_SLIDER) return;
  // The slider's range of 3 to 10 bounds the value read here.
  m_retryLimit = controls().GetPos(IDC_OTP_SLIDER);
  controls().SetText(IDC_OTP_LIMIT, FormatText(IDS_RETRY_TIMES, m_retryLimit));
}

void CEnableOtpUnlockDlg::OnCommand(int id) {
  switch (id) {
    case IDC_OTP_ENABLE: ApplyEnable(); return;
    case IDC_OTP_LIMIT: ApplyLimit(); return;
    case IDC_OTP_DOWNLOAD:
      if (m_post) m_post(lockvane::shell::WM_OPEN_GET_APP);
      return;
    case IDOK:
    // m_enable, m_protect and m_retryLimit already track the controls, so both buttons just end
    // the dialog with their own id.
    case IDCANCEL: controls().EndDialog(id); return;
    default: return;
  }
}

// ---- relock reminder

CContactlessUnlockNotify::CContactlessUnlockNotify() : DialogLogic(IDD_LOCK_REMINDER) {}

void CContactlessUnlockNotify::OnInitDialog() {
  DialogControls& c = controls();
  c.SetRange(IDC_REMINDER_SLIDER, 1, 300);
  // Opened only while an interval of 1 to 300 minutes runs.
  m_minutes = g_relockMinutes < 1 ? 1 : g_relockMinutes > 300 ? 300 : g_relockMinutes;
  c.SetPos(IDC_REMINDER_SLIDER, m_minutes);
  // Each opening restarts the countdown at 300 seconds and clears m_lock.
  m_secondsLeft = kReminderSeconds;
  m_lock = 0;
  c.SetCaption(Text(IDS_REMINDER_CAPTION));
  c.SetText(IDC_REMINDER_TEXT, Text(IDS_REMINDER_TEXT));
  c.SetText(IDC_REMINDER_INTERVAL, FormatText(IDS_REMIND_AFTER, m_minutes));
  c.SetText(IDC_REMINDER_CONTINUE, Text(IDS_CONTINUE));
  c.SetText(IDC_REMINDER_LOCK, FormatText(IDS_LOCK_NOW_COUNTDOWN, m_secondsLeft));
  c.SetTimer(kForegroundTimer, 300);
  c.SetTimer(kReminderCountdownTimer, 1000);
}

void CContactlessUnlockNotify::OnTimer(int id) {
  // When BringToFrontOnTimer reports that it handled the id, the countdown is left alone.
  if (BringToFrontOnTimer(id)) return;
  if (id != kReminderCountdownTimer) return;
  // The check runs before the decrement. From 300 it takes 300 ticks to reach 0, and the 301st
  // tick locks, about 301 seconds after opening.
  if (m_secondsLeft <= 0) {
    // Nobody answered: lock.
    controls().KillTimer(kReminderCountdownTimer);
    m_lock = 1;
    // A timed-out reminder ends with IDCANCEL, the same as choosing to lock.
    controls().EndDialog(IDCANCEL);
    return;
  }
  --m_secondsLeft;
  controls().SetText(IDC_REMINDER_LOCK, FormatText(IDS_LOCK_NOW_COUNTDOWN, m_secondsLeft));
}

void CContactlessUnlockNotify::OnScroll(int id) {
  if (id != IDC_REMINDER_SLIDER) return;
  // The caller reads these minutes through minutes(), whichever button closes the dialog.
  m_minutes = controls().GetPos(IDC_REMINDER_SLIDER);
  controls().SetText(IDC_REMINDER_INTERVAL, FormatText(IDS_REMIND_AFTER, m_minutes));
}

void CContactlessUnlockNotify::OnCommand(int id) {
  switch (id) {
    case IDC_REMINDER_CONTINUE:
      m_lock = 0;
      controls().EndDialog(IDOK);
      return;
    case IDC_REMINDER_LOCK:
      m_lock = 1;
      controls().EndDialog(IDCANCEL);
      return;
    default: return;  // Enter and Esc do not close the reminder
  }
}

}  // namespace lockvane::mainapp
