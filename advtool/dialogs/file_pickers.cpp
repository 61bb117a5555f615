/*
 * Builds and shows the tool's file pickers. ToolPickerServices swaps the folder browser's listings
 * for ones made as the account AccountForPath finds for each path. ConfigureFilePicker sets the
 * texts, pictures, mode and filter for a FileDialogKind, and ChooseFile runs a configured picker
 * through the caller's DialogRun. The two filter helpers split one filter text into the extension
 * the picker is given and the description shown in its prompt.
 */
#include "advtool/dialogs/file_pickers.h"

#include "advtool/dialogs/templates/file_picker_dialog.h"
#include "advtool/logic/tool_paths.h"
#include "advtool/strings/advtool_strings.h"
#include "platform/ui/message_box.h"
#include "platform/userfolders/user_folders.h"

namespace lockvane::advtool {

using lockvane::mainapp::BrowseMode;
using lockvane::mainapp::CFolderBrowserDlg;
using lockvane::mainapp::FolderBrowserServices;

// Every listing first asks AccountForPath for an account for the path. When it finds none, the
// lambda answers false, so nothing is listed or seen there. All other services keep their
// defaults.
FolderBrowserServices ToolPickerServices() {
  // The pickers show what the person at the screen may see, not root.
  FolderBrowserServices s = FolderBrowserServices::Defaults();
  s.subfolders = [](const std::u16string& folder, std::vector<std::u16string>* names) {
    asuser::Account account;
    return AccountForPath(folder, &account) && userfolders::ListFolderAs(account, folder, names, nullptr);
  };
  // ListFolderAs fills subfolders and files in one call. The subfolder names go to a local vector
  // that is then dropped, so only file names come back.
  s.files = [](const std::u16string& folder, std::vector<std::u16string>* names) {
    asuser::Account account;
    std::vector<std::u16string> folders;
    return AccountForPath(folder, &account) && userfolders::ListFolderAs(account, folder, &folders, names);
  };
  s.exists = [](const std::u16string& folder) {
    asuser::Account account;
    return AccountForPath(folder, &account) && userfolders::MaySeeAs(account, folder);
  };
  return s;
}

// For example, "Backups|*.lvb||" has its bar at 7. That leaves "*.lvb||", which is cut at the next
// bar to "*.lvb". It starts with "*.", so the result is "lvb". A text with no bar, or a pattern
// such as "*" or "a.b", gives an empty extension.
std::u16string FilterExtension(const std::u16string& filter) {
  const std::size_t bar = filter.find(u'|');
  if (bar == std::u16string::npos) return u"";
  std::u16string pattern = filter.substr(bar + 1);
  pattern = pattern.substr(0, pattern.find(u'|'));
  return pattern.rfind(u"*.", 0) == 0 ? pattern.substr(2) : u"";
}

// Without a bar, the whole text is the description. "Backups|*.lvb||" becomes "Backups (*.lvb)".
std::u16string FilterDescription(const std::u16string& filter) {
  const std::size_t bar = filter.find(u'|');
  if (bar == std::u16string::npos) return filter;
  std::u16string pattern = filter.substr(bar + 1);
  pattern = pattern.substr(0, pattern.find(u'|'));
  return filter.substr(0, bar) + u" (" + pattern + u")";
}

// The shared setup comes first, then the kind picks mode, title and prompt. Only kSaveDecrypted
// sets an overwrite question, since the backup kinds leave replacing to the caller. An empty
// folder keeps the picker's own start folder.
void ConfigureFilePicker(CFolderBrowserDlg& picker, FileDialogKind kind, const std::u16string& folder) {
  picker.SetButtonTexts(ToolText(2051), ToolText(2052));
  picker.SetTextOffset(ToolLanguageOffset(g_toolLanguage));
  picker.SetImages({IDI_PICK_DESKTOP, IDI_PICK_DOCUMENTS, IDI_PICK_FOLDER, IDI_PICK_FIXED, IDI_PICK_REMOVABLE,
                    IDI_PICK_CDROM, IDI_PICK_FLOPPY, IDI_PICK_FILE});
  picker.SetFolderRefusal(ToolText(2064));
  switch (kind) {
    case FileDialogKind::kOpenBackup:
    case FileDialogKind::kSaveBackup: {
      const std::u16string filter = ToolText(2015);
      picker.SetFileMode(kind == FileDialogKind::kOpenBackup ? BrowseMode::kOpenFile : BrowseMode::kSaveFile,
                         FilterExtension(filter));
      picker.SetTitle(ToolText(kind == FileDialogKind::kOpenBackup ? 2001 : 2018));
      picker.SetPrompt(FilterDescription(filter));
      break;
    }
    case FileDialogKind::kOpenCloudFile: {
      const std::u16string filter = ToolText(2058);
      picker.SetFileMode(BrowseMode::kOpenFile, FilterExtension(filter));
      picker.SetTitle(ToolText(2054));
      picker.SetPrompt(ToolText(2055) + u"\n" + FilterDescription(filter));
      break;
    }
    case FileDialogKind::kSaveDecrypted:
      picker.SetFileMode(BrowseMode::kSaveFile, u"");
      picker.SetTitle(ToolText(2054));
      picker.SetPrompt(ToolText(2056));
      picker.SetOverwriteQuestion(ToolText(2024));
      break;
  }
  if (!folder.empty()) picker.SetStartFolder(folder);
}

// An unset DialogRun gives an empty path without building a picker. Any result other than IDOK
// also gives an empty path, so empty always means nothing was chosen.
std::u16string ChooseFile(const DialogRun& run, FileDialogKind kind, const std::u16string& folder,
                          FolderBrowserServices services) {
  if (!run) return u"";
  CFolderBrowserDlg picker(std::move(services));
  ConfigureFilePicker(picker, kind, folder);
  return run(picker) == IDOK ? picker.GetResult() : std::u16string();
}

}  // namespace lockvane::advtool
