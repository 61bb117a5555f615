/*
 * Drives the tool's main window. Each button hands a page number to the MainDialogHooks, which
 * prepare and run that page, and every hook is checked before it is called, so an unset one is
 * skipped. In update-official mode, a timer presses the backup button once after the window opens.
 * The window then ends when the restore page is over or has no key to work on.
 */
#include "advtool/dialogs/main_dialog.h"

#include "advtool/dialogs/templates/main_dialog.h"
#include "advtool/strings/advtool_strings.h"
#include "core/system/wide_format.h"
#include "platform/ui/message_box.h"

namespace lockvane::advtool {

CLVAdvancedToolDlg::CLVAdvancedToolDlg(MainDialogHooks hooks, bool updateOfficial)
    : DialogLogic(IDD_ADVANCED_TOOL), m_hooks(std::move(hooks)), m_updateOfficial(updateOfficial) {}

void CLVAdvancedToolDlg::OnInitDialog() {
  auto& c = controls();
  c.SetCaption(ToolText(2000));
  mainapp::StaticLook grey;
  grey.colour = 0x787878;
  grey.hasColour = true;
  for (int id : {IDC_BACKUP_TEXT, IDC_FORMAT_TEXT, IDC_RECOVERY_TEXT}) c.SetLook(id, grey);
  c.SetIcons(IDC_MAKE_BACKUP_KEY, 156, 156, 0, mainapp::IconAlignment::Left);
  c.SetIcons(IDC_FORMAT_KEY, 158, 158, 0, mainapp::IconAlignment::Left);
  c.SetIcons(IDC_RECOVERY_TOOL, 157, 157, 0, mainapp::IconAlignment::Left);
  c.SetToolTip(IDC_MAKE_BACKUP_KEY, ToolText(2016));
  c.SetToolTip(IDC_FORMAT_KEY, ToolText(2018));
  c.SetToolTip(IDC_RECOVERY_TOOL, ToolText(2017));
  c.SetFocus(IDC_MAKE_BACKUP_KEY);
  // The 300 ms timer is set only in update-official mode. OnTimer turns it into a single press of
  // the backup button.
  if (m_updateOfficial) c.SetTimer(kUpdateOfficialTimer, 300);
}

// preparePage's count picks the case. Above zero the page runs, zero shows the noKeyText message,
// and a negative (busy) count does nothing. An unset preparePage counts as zero. In
// update-official mode, the restore page ends the window whether it ran or had no key.
void CLVAdvancedToolDlg::showKeyPage(int page, int noKeyText) {
  const int keys = m_hooks.preparePage ? m_hooks.preparePage(page) : 0;
  if (keys > 0) {
    if (m_hooks.runPage) m_hooks.runPage(page);
    if (m_updateOfficial && page == PAGE_RESTORE) controls().EndDialog(IDCANCEL);
  } else if (keys == 0) {
    controls().MessageBox(ToolText(noKeyText), u"Message", MB_ICONEXCLAMATION, true);
    if (m_updateOfficial && page == PAGE_RESTORE) controls().EndDialog(IDCANCEL);
  }
}

void CLVAdvancedToolDlg::OnCommand(int id) {
  auto& c = controls();
  switch (id) {
    case IDC_MAKE_BACKUP_KEY:
      showKeyPage(PAGE_RESTORE, 2006);
      break;
    case IDC_FORMAT_KEY:
      showKeyPage(PAGE_FORMAT, 2007);
      break;
    case IDC_RECOVERY_TOOL:
      // While the main product runs, the rescue page is not opened at all.
      if (m_hooks.productServiceRunning && m_hooks.productServiceRunning()) {
        c.MessageBox(ToolText(2044), u"Message", MB_ICONEXCLAMATION, true);
        break;
      }
      // The rescue page's prepare answer is ignored. Installing comes after preparing and before
      // the page is shown.
      if (m_hooks.preparePage) m_hooks.preparePage(PAGE_RESCUE);
      if (m_hooks.installForRescue) m_hooks.installForRescue();
      if (m_hooks.runPage) m_hooks.runPage(PAGE_RESCUE);
      break;
    case IDCANCEL:
      // Removing what this run installed happens before the window ends.
      if (m_hooks.removeInstalled) m_hooks.removeInstalled();
      c.EndDialog(IDCANCEL);
      break;
    default:
      break;  // Enter presses nothing
  }
}

void CLVAdvancedToolDlg::OnTimer(int id) {
  if (id != kUpdateOfficialTimer) return;
  // The timer is killed before the press, so it acts only once, even while the page it opens is
  // running.
  controls().KillTimer(id);
  OnCommand(IDC_MAKE_BACKUP_KEY);
}

void CLVAdvancedToolDlg::OnDeviceChange() {
  if (m_hooks.refreshPage) m_hooks.refreshPage();
}

void CLVAdvancedToolDlg::OnPageDone() {
  if (!m_updateOfficial) return;
  if (m_hooks.endPage) m_hooks.endPage(PAGE_RESTORE);
  // EndDialog is called only while the logic is still bound to a window.
  if (bound()) controls().EndDialog(IDCANCEL);
}

void CLVAdvancedToolDlg::OnRebootPrompt() {
  const std::u16string text = core::FormatU16(ToolText(2045).c_str(), ToolText(2017).c_str());
  // Any answer other than Yes leaves the machine running.
  if (controls().MessageBox(text, u"Message", MB_YESNO | MB_ICONEXCLAMATION, true) != IDYES) return;
  if (m_hooks.reboot) m_hooks.reboot();
}

}  // namespace lockvane::advtool
