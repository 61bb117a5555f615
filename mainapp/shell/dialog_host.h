#pragma once
// The dialogs the console window opens, as sessions. A session runs one
// dialog of a kind to its end and returns its result. GTK keeps every window
// on the main thread, so RunDialog called on another thread shows the dialog
// on the main thread (owner disabled) and blocks the caller until it ends; on
// the main thread it is a nested modal loop. At most one session per kind is
// open; EndDialog ends one from any thread, in any order.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "core/keys/token_info.h"
#include "mainapp/shell/main_view.h"
#include "mainapp/shell/password_text.h"
#include "mainapp/shell/run_beside.h"
#include "platform/pendlink/pendlink.h"

namespace lockvane::shell {

enum class DialogKind {
  PluginPassword,     // 1100, no owner: the master password at plug-in
  OptionPassword,     // 1100, owned by the console: confirms an advanced option
  BackupFilePassword, // 1100, modal on the main thread: provisional unlock
  DeletePassword,     // 1100, modal on the main thread: confirms a delete
  PhoneUnlock,        // 2810
  ChangePassword,     // 1300
  Backup,             // 1600
  Config,             // 1200
  About,              // 1500
  ExportKey,          // 2710, phone binding
  GetApp,             // 2820
  SetTimeout,         // 2840
  LockReminder,       // 2860
  EnableOtp,          // 2870
  KeySetup,           // first-use set-up of a factory key, modal on the main thread
  CreateBox,          // 1700, the create dialog (a hidden child shown modally)
  Symantec,           // 237
  DeleteCloudPrompt,  // 2890
  SelectSyncFolder,   // choice among several sync folders
  UserDefinedCloud,   // name and folder of a user-defined cloud box
};

struct DialogRequest {
  DialogRequest() = default;
  DialogRequest(const DialogRequest&) = default;
  DialogRequest& operator=(const DialogRequest&) = default;
  // Every copy of the token goes with its copy of the request.
  ~DialogRequest() { OPENSSL_cleanse(&token, sizeof token); }

  DialogKind kind = DialogKind::About;
  // Password prompts: the hint (at most 32 units).
  std::u16string hint;
  // About, Backup, ExportKey, PhoneUnlock: a copy of the unlocked token
  // (PhoneUnlock: type byte already set). The session wipes its copy.
  TokenInfo token{};
  // PhoneUnlock: protect 1 counts failures against the limit.
  int protect = 0;
  int failureCount = 0;
  int retryLimit = 5;
  // Config: advanced pages allowed (state 2).
  bool advancedAllowed = false;
  // KeySetup: the factory key's open context (the caller frees it after).
  PendlinkContext* keyContext = nullptr;
  // SelectSyncFolder: the choices. DeleteCloudPrompt: folders[0] is the box folder.
  std::vector<std::u16string> folders;
  // UserDefinedCloud: 254 Baidu or 255 a folder of the user's choice.
  int cloudKind = 0;
  // ChangePassword: called on the main thread by the dialog's OK with the new
  // password and hint and its back-up-now switch; true when it was changed.
  // The key's write and the backup's run through `beside`.
  std::function<bool(const PasswordText& password, const std::u16string& hint, bool backupNow, const RunBeside& beside)>
      changePassword;
};

struct DialogResult {
  int result = 2;          // IDOK 1, IDCANCEL 2
  PasswordText password;   // password prompts after IDOK
  // PhoneUnlock: true when a code was accepted; LockReminder: lock now;
  // ExportKey: the enable box was ticked; EnableOtp: the enable switch;
  // DeleteCloudPrompt: delete the encrypted files; Symantec: never again.
  bool flag = false;
  // EnableOtp: the limit switch.
  bool flag2 = false;
  // PhoneUnlock: the failure count; LockReminder: remind-later minutes;
  // SetTimeout: the chosen minutes; EnableOtp: the retry limit.
  int value = 0;
  // CreateBox: the chosen item (disk index, 26 + service, 254, 255) and letter (0 = automatic).
  int item = -1;
  char letter = 0;
  // SelectSyncFolder: the choice. UserDefinedCloud: name and folder.
  std::u16string name;
  std::u16string folder;
};

enum class TipKind { Initial /*1900*/, TemporaryUnlock /*2100*/, Removable /*2800*/ };

// The create dialog's choices, rebuilt by every list fill.
struct CreateBoxChoices {
  struct Disk {
    std::u16string label;
    int itemData = 0;  // drive index; 255 "Cloud Safetybox"
  };
  std::vector<Disk> disks;
  // Per cloud button 0-8 and Baidu (9): 0 not found, 1 can be created, 2 a box exists.
  std::array<int, 10> cloudStates{};
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // Runs a session to its end (see above).
  virtual DialogResult RunDialog(const DialogRequest& request) = 0;
  // Ends the open session of the kind with `result`; nothing when none is open.
  virtual void EndDialog(DialogKind kind, int result) = 0;
  // Ends every open session and question with IDCANCEL (the program ends:
  // nothing waits for the user).
  virtual void EndAll() = 0;
  // Brings the open session of the kind to the front.
  virtual void ActivateDialog(DialogKind kind) = 0;

  // The create dialog's choices and whether it is up.
  virtual void SetCreateBoxChoices(const CreateBoxChoices& choices) = 0;

  // The tip windows beside the console window (screen pixels of their top-left).
  virtual void ShowTip(TipKind kind, int x, int y) = 0;
  virtual void HideTip(TipKind kind) = 0;
  virtual bool IsTipVisible(TipKind kind) = 0;
  virtual std::pair<int, int> TipSize(TipKind kind) = 0;
  // A shown tip to a new place (it keeps its texts and its box).
  virtual void MoveTip(TipKind kind, int x, int y) = 0;
  // The screen's work area (screen pixels): what a tip centres on while
  // the console window is hidden.
  virtual ControlRect WorkArea() = 0;

  // The notification pop-up (one line per call).
  virtual void AddNotification(const std::u16string& text) = 0;
  // The update-check window: shown and started, or raised when up.
  virtual void OpenUpdateCheck() = 0;
  // Hands the option-password result to the options dialog: -1 empty, 0 right, 1 wrong.
  virtual void ConfigPasswordChecked(int result) = 0;
};

}  // namespace lockvane::shell
