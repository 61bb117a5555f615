/*
 * Drives the three tip pop-ups from one table, in which each TipKind selects a row giving the
 * template, the control and string ids, and the switch's value name. OnInitDialog records the
 * window size, styles the window and fills it. PrepareToShow refreshes the texts and clears the
 * box before each later showing. OK and Cancel only hide the window, and OK with the box ticked
 * also stores 0 through WriteTipSwitch.
 */
#include "mainapp/dialogs/tip_dialogs.h"

#include "core/system/console_user_hive.h"
#include "mainapp/dialogs/templates/tip_dialogs.h"
#include "mainapp/strings/string_ids.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "platform/win32/errors.h"

namespace lockvane::mainapp {

namespace {

// One row per tip; an animation id of 0 means the tip has no animation control.
struct TipSpec {
  int templateId, text, textId, check, okText, animation;
  const char16_t* switchName;
};

const TipSpec& spec(TipKind kind) {
  static const TipSpec specs[] = {
      {IDD_INITIAL_TIP, IDC_INITIAL_TIP_TEXT, IDS_INITIAL_TIP, IDC_INITIAL_TIP_CHECK, IDS_OK, 0, u"ShowInitialTip"},
      {IDD_TEMP_UNLOCK_TIP, IDC_TEMP_UNLOCK_TIP_TEXT, IDS_TEMP_UNLOCK_TIP, IDC_TEMP_UNLOCK_TIP_CHECK, IDS_OK, 0,
       u"ShowTempUnlockTip"},
      {IDD_REMOVABLE_TIP, IDC_REMOVABLE_TIP_TEXT, IDS_REMOVABLE_TIP, IDC_REMOVABLE_TIP_CHECK, IDS_I_UNDERSTAND,
       IDC_REMOVABLE_TIP_ANIMATION, u"ShowRemovableTip"},
  };
  // Indexed by the enum's value, so the rows must stay in TipKind's order: Initial,
  // TemporaryUnlock, Removable.
  return specs[static_cast<int>(kind)];
}

}  // namespace

CTipDlg::CTipDlg(TipKind kind) : DialogLogic(spec(kind).templateId), m_kind(kind) {}

const char16_t* CTipDlg::SwitchName() const { return spec(m_kind).switchName; }

void CTipDlg::OnInitDialog() {
  controls().GetWindowSize(&m_width, &m_height);
  const TipSpec& s = spec(m_kind);
  // Only the removable-disk tip gets a white background; the other two get a light grey.
  controls().SetRoundedWindow(kTipCornerEllipse, m_kind == TipKind::Removable ? 0x00FFFFFF : 0x00FAFAFA);
  if (s.animation != 0) controls().PlayAnimation(s.animation, kRemovableTipGif);
  UpdateTexts();
  controls().SetCheck(s.check, false);
}

void CTipDlg::UpdateTexts() {
  const TipSpec& s = spec(m_kind);
  controls().SetText(s.text, Text(s.textId));
  controls().SetText(s.check, Text(IDS_TIP_DONT_SHOW));
  controls().SetText(IDOK, Text(s.okText));
}

void CTipDlg::PrepareToShow() {
  UpdateTexts();
  controls().SetCheck(spec(m_kind).check, false);
}

lockvane::mfc::ScreenRect CTipDlg::WorkArea() {
  lockvane::mfc::ScreenRect taskbar, work;
  controls().GetTaskbar(&taskbar, &work);
  return work;
}

void CTipDlg::OnCommand(int id) {
  if (id == IDOK) {
    // The switch is written only when OK is pressed with the box ticked, and either button hides
    // rather than ends the dialog, so the same window can be shown again.
    if (controls().GetCheck(spec(m_kind).check)) WriteTipSwitch(SwitchName(), 0);
    controls().ShowDialogWindow(false);
  } else if (id == IDCANCEL) {
    controls().ShowDialogWindow(false);
  }
}

void WriteTipSwitch(const char16_t* name, DWORD value) {
  // Without a console user's hive nothing is written, and a failed key creation or value write is
  // dropped without notice.
  if (g_userHive == nullptr) return;
  HKEY key = nullptr;
  if (RegCreateKeyExW(g_userHive, u"SOFTWARE\\Quelmar\\Lockvane4", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

}  // namespace lockvane::mainapp
