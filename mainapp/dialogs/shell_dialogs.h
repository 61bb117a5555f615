#pragma once
// The shell's dialog requests run as this library's dialogs: the requests
// for a password, a phone code, the first-use set-up, the create dialog, the
// Symantec warning, the delete prompt of a cloud box, the options window and
// the dialogs it opens, and the relock reminder. A window host (the
// wx dialog host) calls it with its ModalRunner; tests call it with one that
// plays the user's part.
#include <functional>
#include <string>

#include "mainapp/dialogs/dialog_runner.h"
#include "platform/window/message_window.h"
#include "mainapp/dialogs/vdisk_create_dialog.h"
#include "mainapp/shell/dialog_host.h"

namespace lockvane::mainapp {

class CConfigDlg;

struct ShellDialogHooks {
  ModalRunner run;
  // The folder browser (title, prompt): false when the user cancelled.
  std::function<bool(const std::u16string&, const std::u16string&, std::u16string*)> chooseFolder;
  // The same, opened at a starting folder (title, prompt, start or empty).
  std::function<bool(const std::u16string&, const std::u16string&, const std::u16string&, std::u16string*)>
      chooseFolderFrom;
  // The welcome window's two links to the console window (posted messages).
  std::function<void()> showMainWindow;
  std::function<void()> openGetApp;
  // Opens a web page in the console user's session (the user-session
  // agent); empty: the user-mode pipe.
  std::function<void(const std::u16string&)> openWebPage;
  // Tests: whether a sync folder is there, and why a folder may not hold a
  // user-defined box (empty: it may); empty: the console user's real view.
  std::function<bool(const std::u16string&)> folderExists;
  std::function<std::u16string(const std::u16string&)> checkSyncFolder;
  // Posts a message (wParam 0, lParam 0) to the main window: the options
  // window's password question and the dialogs it opens.
  std::function<void(UINT message)> post;
  // The options window's logic while its session runs (nullptr after), so
  // that the password result can reach it.
  std::function<void(CConfigDlg*)> configRunning;
};

// True when the request's kind is one of this library's dialogs.
bool IsLibraryDialog(lockvane::shell::DialogKind kind);

// Runs the request's dialog to its end. `create` is the create dialog the
// host keeps between runs, holding the latest choices (ApplyCreateBoxChoices).
lockvane::shell::DialogResult RunLibraryDialog(const lockvane::shell::DialogRequest& request,
                                               const ShellDialogHooks& hooks, CVDiskCreateDlg& create);

// The drive list rebuild's choices into the create dialog.
void ApplyCreateBoxChoices(CVDiskCreateDlg& create, const lockvane::shell::CreateBoxChoices& choices);

}  // namespace lockvane::mainapp
