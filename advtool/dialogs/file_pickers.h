#pragma once
// The tool's file dialogs: the folder browser (template 1800) in a file
// mode, in the tool's texts and pictures. The tool is started by the
// administrator to work on the machine's own files (its backups may be
// root's alone), so the pickers list what the tool itself may see, under
// the console user's desktop and documents and the drives.
#include <functional>
#include <string>

#include "mainapp/dialogs/dialog_logic.h"
#include "mainapp/dialogs/folder_browser_dialog.h"

namespace lockvane::advtool {

enum class FileDialogKind {
  kOpenBackup,       // a key backup file (.lvb)
  kOpenCloudFile,    // a stored file of a cloud box (.LVCFS)
  kSaveDecrypted,    // where the decrypted file goes (asked before it replaces one)
  kSaveBackup,       // where a backup file goes (.lvb; the caller asks about replacing)
};

// Runs a dialog modally and returns the result it ended with.
using DialogRun = std::function<int(lockvane::mainapp::DialogLogic&)>;

// The listings of the tool's own view.
lockvane::mainapp::FolderBrowserServices ToolPickerServices();

// Sets the picker up as `kind` wants it (texts, pictures, mode, start).
void ConfigureFilePicker(lockvane::mainapp::CFolderBrowserDlg& picker, FileDialogKind kind,
                         const std::u16string& folder);

// Shows the picker of `kind`, starting in `folder` when it is set, and
// returns the chosen path, or an empty one when the user cancels.
std::u16string ChooseFile(const DialogRun& run, FileDialogKind kind, const std::u16string& folder,
                          lockvane::mainapp::FolderBrowserServices services = ToolPickerServices());

// The extension of a file-dialog filter text "Description|*.ext||" ("lvb"),
// and its description with the pattern ("Description (*.ext)").
std::u16string FilterExtension(const std::u16string& filter);
std::u16string FilterDescription(const std::u16string& filter);

}  // namespace lockvane::advtool
