/*
 * Builds the options window from two pages that share one settings-flag scheme, along with the
 * relock-interval slider dialog. Each page's checkboxes come from a FlagBox table, and that one
 * table drives loading the boxes, labelling them and collecting their bits. An advanced action
 * first records a pending action and posts WM_ASK_OPTION_PASSWORD to the main window. The main
 * window answers through CConfigDlg::OnMasterPasswordChecked, which forwards to the advanced page
 * to run or drop the action. OnSave combines both pages' bits with the OTP bits already set, and
 * changes the globals only when the save returns 0.
 */
#include "mainapp/dialogs/config_dialog.h"

#include "core/state/console_command.h"
#include "mainapp/dialogs/templates/config_dialog.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/strings/main_program_strings.h"
#include "mainapp/strings/string_ids.h"
#include "platform/mfc/string_table.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

using namespace lockvane::shell;

namespace {

constexpr std::uint32_t kGrey = 0x00808080;        // RGB(128, 128, 128)
constexpr std::uint32_t kExplainGrey = 0x00505050;  // RGB(80, 80, 80)
constexpr std::uint32_t kValueBlue = 0x00B45A32;    // RGB(50, 90, 180)


// A row ties a checkbox, its label text and its settings bit together. Init and CheckedFlags walk
// the same table, so one new row shows, loads and saves a new bit.
struct FlagBox {
  int id;
  int text;
  DWORD flag;
};
constexpr FlagBox kGeneralBoxes[] = {
    {IDC_CONFIG_KEY_NOTIFY, IDS_SHOW_KEY_MESSAGES, QM_SETTING_TOKEN_NOTIFY},
    {IDC_CONFIG_BOX_NOTIFY, IDS_SHOW_BOX_MESSAGES, QM_SETTING_VDISK_NOTIFY},
    {IDC_CONFIG_HIDE_TRAY, IDS_HIDE_TRAY_ICON, QM_SETTING_HIDE_NOTIFY_ICON},
    {IDC_CONFIG_SHOW_CONSOLE, IDS_SHOW_CONSOLE_ON_UNLOCK, QM_SETTING_UNLOCK_SHOWWND},
    {IDC_CONFIG_SYNC_HINT, IDS_SYNC_FOLDER_HINT, QM_SETTING_CLOUDSYNFLODER_DETECT},
};
constexpr FlagBox kAdvancedBoxes[] = {
    {IDC_CONFIG_UNLOCK_PASSWORD, IDS_REQUIRE_UNLOCK_PASSWORD, QM_SETTING_REQUIRE_TOKEN_PASS},
    {IDC_CONFIG_DELETE_PASSWORD, IDS_REQUIRE_DELETE_PASSWORD, QM_SETTING_REQUIRE_DELETE_PASS},
};

// Maps the actions behind buttons to the main window's open messages. The toggles and NONE give 0,
// which OnMasterPasswordChecked takes as "nothing to open".
UINT OpenMessage(int action) {
  switch (action) {
    case OPTION_ACTION_CHANGE_PASSWORD: return WM_OPEN_CHANGE_PASSWORD;
    case OPTION_ACTION_BACKUP: return WM_OPEN_BACKUP;
    case OPTION_ACTION_BIND_PHONE: return WM_OPEN_EXPORT_KEY;
    case OPTION_ACTION_RELOCK_INTERVAL: return WM_OPEN_SET_TIMEOUT;
    case OPTION_ACTION_PHONE_UNLOCK: return WM_OPEN_ENABLE_OTP;
    default: return 0;
  }
}

}  // namespace

ConfigServices ConfigServices::Defaults(std::function<void(UINT)> post) {
  ConfigServices s;
  s.post = std::move(post);
  // The post target is supplied by the caller; saving goes straight to SavePcSettings.
  s.save = SavePcSettings;
  return s;
}

// ---- general page

CConfigDlgGeneral::CConfigDlgGeneral() : DialogLogic(IDD_CONFIG_GENERAL) {}

void CConfigDlgGeneral::OnInitDialog() {
  DialogControls& c = controls();
  c.ResetContent(IDC_CONFIG_LANGUAGE);
  // Each language by its own name, whatever the language chosen: no offset.
  for (int i = 0; i < 3; ++i) {
    std::u16string name;
    // The names come from three consecutive string numbers, starting at kLanguageNameEnglish. Each
    // list index is also the language number, which ChosenLanguage relies on.
    lockvane::mfc::LoadString(kLanguageNameEnglish + i, name);
    c.AddString(IDC_CONFIG_LANGUAGE, name, i);
  }
  for (const FlagBox& box : kGeneralBoxes) {
    c.SetText(box.id, Text(box.text));
    c.SetCheck(box.id, (g_settingsFlags & box.flag) != 0);
  }
  c.SetText(IDC_CONFIG_LANGUAGE_LABEL, Text(IDS_LANGUAGE));
  // A stored language above 2 leaves nothing selected, and ChosenLanguage then yields 0, so saving
  // writes language 0.
  c.SetCurSel(IDC_CONFIG_LANGUAGE, g_language <= 2 ? static_cast<int>(g_language) : -1);
}

DWORD CConfigDlgGeneral::CheckedFlags() {
  DWORD flags = 0;
  for (const FlagBox& box : kGeneralBoxes)
    if (controls().GetCheck(box.id)) flags |= box.flag;
  return flags;
}

DWORD CConfigDlgGeneral::ChosenLanguage() {
  const int chosen = controls().GetCurSel(IDC_CONFIG_LANGUAGE);
  return chosen >= 0 && chosen <= 2 ? static_cast<DWORD>(chosen) : 0;
}

void CConfigDlgGeneral::FocusFirst() { controls().SetFocus(IDC_CONFIG_KEY_NOTIFY); }

// ---- advanced page

CConfigDlgAdvanced::CConfigDlgAdvanced(std::function<void(UINT)> post)
    : DialogLogic(IDD_CONFIG_ADVANCED), m_post(std::move(post)) {}

void CConfigDlgAdvanced::OnInitDialog() {
  DialogControls& c = controls();
  for (const FlagBox& box : kAdvancedBoxes) {
    c.SetText(box.id, Text(box.text));
    c.SetCheck(box.id, (g_settingsFlags & box.flag) != 0);
  }
  c.SetText(IDC_CONFIG_CHANGE_LABEL, Text(IDS_CHANGE_PASSWORD_LABEL));
  c.SetText(IDC_CONFIG_BACKUP_LABEL, Text(IDS_BACKUP_LABEL));
  c.SetText(IDC_CONFIG_BIND_LABEL, Text(IDS_BIND_CAPTION));
  c.SetText(IDC_CONFIG_PHONE_UNLOCK_LABEL, Text(IDS_PHONE_UNLOCK_LABEL));
  c.SetText(IDC_CONFIG_INTERVAL_LABEL, Text(IDS_REMIND_INTERVAL));
  c.SetText(IDC_CONFIG_CHANGE, Text(IDS_CHANGE));
  c.SetText(IDC_CONFIG_BACKUP, Text(IDS_BACKUP));
  c.SetText(IDC_CONFIG_BIND, Text(IDS_BIND));
  c.SetText(IDC_CONFIG_PHONE_UNLOCK, Text(IDS_SET_PHONE_UNLOCK));
  c.SetText(IDC_CONFIG_INTERVAL, Text(IDS_SET_INTERVAL));
}

void CConfigDlgAdvanced::OnCommand(int id) {
  switch (id) {
    case IDC_CONFIG_UNLOCK_PASSWORD:
      OnGuardedCheck(id, OPTION_ACTION_TOGGLE_UNLOCK_PASSWORD, QM_SETTING_REQUIRE_TOKEN_PASS);
      return;
    case IDC_CONFIG_DELETE_PASSWORD:
      OnGuardedCheck(id, OPTION_ACTION_TOGGLE_DELETE_PASSWORD, QM_SETTING_REQUIRE_DELETE_PASS);
      return;
    case IDC_CONFIG_CHANGE: OnGuardedButton(OPTION_ACTION_CHANGE_PASSWORD); return;
    case IDC_CONFIG_BACKUP: OnGuardedButton(OPTION_ACTION_BACKUP); return;
    case IDC_CONFIG_BIND: OnGuardedButton(OPTION_ACTION_BIND_PHONE); return;
    case IDC_CONFIG_INTERVAL: OnGuardedButton(OPTION_ACTION_RELOCK_INTERVAL); return;
    case IDC_CONFIG_PHONE_UNLOCK: OnGuardedButton(OPTION_ACTION_PHONE_UNLOCK); return;
    default: return;
  }
}

// The click has toggled the box already: unverified, it snaps back to what
// the settings say until the password is confirmed.
void CConfigDlgAdvanced::OnGuardedCheck(int id, OptionAction action, DWORD flag) {
  // Once the password is verified, the click's new state stands, and CheckedFlags reads it at
  // save.
  if (m_verified != 0) return;
  m_pending = action;
  if (m_post) m_post(WM_ASK_OPTION_PASSWORD);
  // The box goes back to the saved bit rather than simply being flipped, so it matches the
  // settings whatever its earlier state was.
  controls().SetCheck(id, (g_settingsFlags & flag) != 0);
}

void CConfigDlgAdvanced::OnGuardedButton(OptionAction action) {
  // Without a post target the buttons do nothing, even after verification.
  if (!m_post) return;
  if (m_verified != 0) {
    m_post(OpenMessage(action));
    return;
  }
  m_pending = action;
  m_post(WM_ASK_OPTION_PASSWORD);
}

bool CConfigDlgAdvanced::OnMasterPasswordChecked(int result) {
  // Clearing first means a wrong (1) or empty (-1) answer revokes an earlier verification; only 0
  // sets it. Example: Backup is clicked, unverified, so pending becomes 4 and the ask is posted.
  // Answer 0 sets verified to 1, OpenMessage(4) is nonzero, OnGuardedButton posts WM_OPEN_BACKUP,
  // and the method returns true.
  m_verified = 0;
  bool ran = false;
  if (result == 0) {
    m_verified = 1;
    const int action = m_pending;
    // The pending action is cleared before OnGuardedButton runs. With m_verified already 1, that
    // call posts the open message instead of asking again.
    m_pending = OPTION_ACTION_NONE;
    if (action == OPTION_ACTION_TOGGLE_UNLOCK_PASSWORD || action == OPTION_ACTION_TOGGLE_DELETE_PASSWORD) {
      const int id = action == OPTION_ACTION_TOGGLE_UNLOCK_PASSWORD ? IDC_CONFIG_UNLOCK_PASSWORD : IDC_CONFIG_DELETE_PASSWORD;
      // OnGuardedCheck had undone the user's click, so the box is flipped now to apply the change
      // the user asked for.
      controls().SetCheck(id, !controls().GetCheck(id));
      ran = true;
    } else if (OpenMessage(action) != 0) {
      OnGuardedButton(static_cast<OptionAction>(action));
      ran = true;
    }
  }
  // This also covers a failed answer, where the pending action would otherwise stay recorded.
  m_pending = OPTION_ACTION_NONE;
  return ran;
}

DWORD CConfigDlgAdvanced::CheckedFlags() {
  DWORD flags = 0;
  for (const FlagBox& box : kAdvancedBoxes)
    if (controls().GetCheck(box.id)) flags |= box.flag;
  return flags;
}

void CConfigDlgAdvanced::FocusFirst() { controls().SetFocus(IDC_CONFIG_UNLOCK_PASSWORD); }

// ---- the options window

CConfigDlg::CConfigDlg(ConfigServices services)
    : DialogLogic(IDD_CONFIG), m_services(std::move(services)), m_advanced(m_services.post) {}

void CConfigDlg::OnInitDialog() {
  DialogControls& c = controls();
  c.SetCaption(Text(IDS_OPTION_CAPTION));
  c.SetText(IDOK, Text(IDS_OK));
  c.SetText(IDCANCEL, Text(IDS_CANCEL));
  c.InsertTab(IDC_CONFIG_TABS, 0, Text(IDS_GENERAL_TAB));
  c.InsertTab(IDC_CONFIG_TABS, 1, Text(IDS_ADVANCED_TAB));
  // The tab stays in the strip, only greyed; OnTabChange refuses to switch to it.
  if (!m_advancedAllowed) c.SetTabColour(IDC_CONFIG_TABS, 1, kGrey);
  c.SetCurSel(IDC_CONFIG_TABS, 0);
  m_currentTab = 0;
  // Both pages are created once and only shown or hidden, so their checkbox states survive tab
  // changes and both are read at save.
  c.CreatePage(m_general, IDC_CONFIG_TABS);
  c.CreatePage(m_advanced, IDC_CONFIG_TABS);
  c.ShowPage(m_general, true);
  c.ShowPage(m_advanced, false);
}

void CConfigDlg::OnCommand(int id) {
  switch (id) {
    case IDC_CONFIG_TABS: OnTabChange(); return;
    case IDOK: OnSave(); return;
    case IDCANCEL: controls().EndDialog(IDCANCEL); return;
    default: return;
  }
}

void CConfigDlg::OnTabChange() {
  DialogControls& c = controls();
  const int selected = c.GetCurSel(IDC_CONFIG_TABS);
  if (selected == m_currentTab) return;
  if (selected == 1 && !m_advancedAllowed) {
    // The selection is forced back to the general tab; m_currentTab stays 0.
    c.SetCurSel(IDC_CONFIG_TABS, 0);
    return;
  }
  const bool general = selected == 0;
  c.ShowPage(m_advanced, !general);
  c.ShowPage(m_general, general);
  if (general) {
    m_general.FocusFirst();
  } else {
    m_advanced.FocusFirst();
  }
  m_currentTab = selected;
}

void CConfigDlg::OnMasterPasswordChecked(int result) {
  m_advanced.OnMasterPasswordChecked(result);
  // Only a wrong password gets a message; an empty one (-1) passes silently.
  if (result == 1) controls().MessageBox(Text(IDS_VERIFICATION_FAILED), kMessageCaption, MB_ICONERROR, true);
}

void CConfigDlg::OnSave() {
  DWORD flags = m_general.CheckedFlags() | m_advanced.CheckedFlags();
  // The two OTP bits appear on neither page, so they are carried over from the current settings.
  // Without this they would be cleared on every save.
  flags |= g_settingsFlags & (QM_SETTING_OTP_UNLOCK_ENABLE | QM_SETTING_OTP_UNLOCK_PROTECT);
  const DWORD language = m_general.ChosenLanguage();
  // The first field is 0, and the OTP retry limit and relock minutes keep their current global
  // values.
  PcSettings settings{0, flags, language, g_otpRetryLimit, g_relockMinutes};
  // A missing save service counts as a failure (1).
  const DWORD saved = m_services.save ? m_services.save(&settings) : 1;
  // Any result other than 0 ends the dialog with IDCANCEL and leaves the globals untouched. That
  // includes 2, "nothing changed", which closes without a message.
  if (saved != 0) {
    controls().EndDialog(IDCANCEL);
    return;
  }
  // The globals change only after the save returned 0, and then the main window is told to
  // refresh.
  g_settingsFlags = flags;
  g_language = language;
  if (m_services.post) m_services.post(WM_UPDATE_STATE_UI);
  // In the language just chosen.
  controls().MessageBox(Text(IDS_SETTINGS_CHANGED), Text(IDS_OPTION_CAPTION), MB_ICONINFORMATION, true);
  controls().EndDialog(IDOK);
}

// ---- relock interval

CSetTimeoutDlg::CSetTimeoutDlg() : DialogLogic(IDD_SET_TIMEOUT) {}

void CSetTimeoutDlg::OnInitDialog() {
  DialogControls& c = controls();
  // Positions 1 to 300 are minutes; 301 is the "lock by hand" end of the slider.
  c.SetRange(IDC_TIMEOUT_SLIDER, 1, kManualRelock);
  m_minutes = g_relockMinutes;
  c.SetCaption(Text(IDS_REMIND_INTERVAL));
  c.SetText(IDC_TIMEOUT_TEXT, Text(IDS_REMIND_EXPLANATION));
  c.SetText(IDC_TIMEOUT_LABEL, Text(IDS_WAIT_LABEL));
  c.SetText(IDOK, Text(IDS_OK));
  c.SetText(IDCANCEL, Text(IDS_CANCEL));
  StaticLook grey;
  grey.colour = kExplainGrey;
  grey.hasColour = true;
  c.SetLook(IDC_TIMEOUT_TEXT, grey);
  c.SetLook(IDC_TIMEOUT_LABEL, grey);
  StaticLook blue;
  blue.colour = kValueBlue;
  blue.hasColour = true;
  c.SetLook(IDC_TIMEOUT_VALUE, blue);
  // A stored value above 300 is shown and kept as 301.
  if (m_minutes < kManualRelock) {
    c.SetPos(IDC_TIMEOUT_SLIDER, m_minutes);
  } else {
    m_minutes = kManualRelock;
    c.SetPos(IDC_TIMEOUT_SLIDER, kManualRelock);
  }
  ShowMinutes();
}

void CSetTimeoutDlg::ShowMinutes() {
  controls().SetText(IDC_TIMEOUT_VALUE,
                     m_minutes < kManualRelock ? FormatText(IDS_MINUTES_VALUE, m_minutes) : Text(IDS_LOCK_MANUALLY));
}

void CSetTimeoutDlg::OnScroll(int id) {
  if (id != IDC_TIMEOUT_SLIDER) return;
  const int position = controls().GetPos(IDC_TIMEOUT_SLIDER);
  // The position is clamped: 0 gives 1, 400 gives 301.
  m_minutes = position < 1 ? 1 : position > kManualRelock ? kManualRelock : position;
  ShowMinutes();
}

void CSetTimeoutDlg::OnCommand(int id) {
  // Both buttons leave m_minutes at the last slider value, so the caller reads minutes() only
  // after IDOK.
  if (id == IDOK || id == IDCANCEL) controls().EndDialog(id);
}

}  // namespace lockvane::mainapp
