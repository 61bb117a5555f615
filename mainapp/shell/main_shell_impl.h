#pragma once
// MainShell's state and operations, split by concern over several files:
// lock_state_ui.cpp, key_unlock.cpp, drive_refresh.cpp, report_handler.cpp,
// dialog_sessions.cpp, local_box_commands.cpp, box_commands.cpp,
// cloud_box_commands.cpp and main_shell.cpp (dispatch and exit).
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/localbox/box_workers.h"
#include "core/keys/token_info.h"
#include "core/records/token_store.h"
#include "core/state/cloud_box_table.h"
#include "core/system/sync_folder_look.h"
#include "mainapp/shell/console_pipe.h"
#include "mainapp/shell/key_pull_watch.h"
#include "mainapp/shell/main_shell.h"
#include "mainapp/shell/shell_services.h"

namespace lockvane::shell {

// Internal messages of the shell's own threads.
constexpr UINT WM_SHELL_CALL = WM_USER + 200;         // lParam: std::function<void()>*, sent
constexpr UINT WM_SHELL_DIALOG_DONE = WM_USER + 201;  // lParam: the session id, posted
// The information panel's labels and their texts.
struct PanelLabel {
  int id;
  int base;
};
inline constexpr PanelLabel kPanelLabels[] = {
    {IDC_TEXT_DRIVE_TYPE, 3012},       {IDC_TEXT_VDISK_TITLE, 3014},           {IDC_TEXT_VDISK_STATUS, 3015},
    {IDC_TEXT_VDISK_MAX_SPACE, 3019},  {IDC_TEXT_VDISK_FREE_SPACE, 3013},      {IDC_TEXT_VDISK_ASSIGN_DRIVELTR, 3184},
    {IDC_TEXT_VDISK_AUTOMOUNT_CHECK, 3219}};

constexpr UINT WM_SHELL_CONSOLE_PIPE = WM_USER + 202; // lParam: const ConsolePipeMessage*, sent
constexpr UINT WM_SHELL_LOCK_DONE = WM_USER + 203;    // posted by the lock helper
constexpr UINT WM_SHELL_DRAIN = WM_USER + 204;        // posted: run the console commands held back
constexpr UINT WM_SHELL_PULL_LOCKED = WM_USER + 205;  // posted by the key-pull lock once it is done
constexpr UINT WM_SHELL_DRIVER_STOPPED = WM_USER + 206;  // posted: the virtual-disk driver's service stopped

// The virtual-disk driver is started again after it stopped, but not more
// than this many times within this time.
constexpr std::size_t kDriverRestartsPerWindow = 3;
constexpr std::uint64_t kDriverRestartWindowMs = 60000;

// The growing pause after failed phone codes: none before the first failure,
// then 2 s doubling per failure up to 5 min.
DWORD PhoneCodeBackoffMs(int failures);

// A byte count as the panel shows it ("465 GB", "1.50 MB", "512 bytes").
std::u16string FormatByteSize(std::uint64_t bytes);

// A folder and a name in it, with the folder's own separator ('/' for the
// host paths of this machine's cloud clients, '\' for drive paths).
std::u16string JoinFolder(const std::u16string& folder, const std::u16string& name);

// Cuts a tooltip to 127 UTF-16 units without splitting a surrogate pair.
std::u16string CutTooltip(const std::u16string& text);

struct DialogDone {
  DialogKind kind;
  std::uint64_t session;
  DialogResult result;
  // PluginPassword: the Retry/Cancel question was not answered with Retry.
  bool retryDeclined = false;
};

class MainShellImpl : public BoxMainDialog {
 public:
  explicit MainShellImpl(ShellDeps deps);
  ~MainShellImpl() override;

  ShellDeps d;
  ShellServices services;

  // --- process frame and dispatch (main_shell.cpp)
  void Initialize(HWND window, bool startPipeServer);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(int id);
  bool OnKey(ShellKey key);
  std::optional<std::u16string> ToolTipText(int controlId);
  void OnDeviceChange(WPARAM event, DWORD unitMask);
  // Drops a box letter from m_locksAsked and m_pullLocksAsked; false when
  // it was in neither.
  bool ForgetLockAsked(int letter);
  // A box's drive (the cloud boxes' mapping drive with `cloud`) went
  // without a lock of ours: said, and logged.
  void SayBoxEnded(char letter, bool cloud);
  // The virtual-disk driver's service is watched for a stop; when it stops
  // its boxes show locked and say so (the refresh finds them unanswered),
  // and it is started again.
  void WatchDiskDriver();
  void OnDiskDriverStopped();
  std::deque<std::uint64_t> m_driverRestarts;  // ticks of the recent restarts
  void OnPowerResume();
  void OnSessionChange(WPARAM event);
  void Shutdown();
  // Runs `call` on the main thread and waits for it (any thread).
  void CallOnMain(const std::function<void()>& call);
  bool OnMainThread() const { return std::this_thread::get_id() == m_mainThread; }
  void OnSetOtpUnlock(BYTE enable, WORD limit);
  void OnSetRelockTimeout(WORD minutes);
  bool OnChangePassword(const PasswordText& password, const std::u16string& hint, bool backupNow,
                        const RunBeside& beside = {});
  // A wait on the main thread that keeps delivering sent messages.
  DriveJobWaiter DeliveringWaiter();
  bool WaitForCloudWorkers(DWORD timeoutMs);

  // Prompts on the main thread run a nested loop; console commands that
  // arrive meanwhile wait in m_deferredPipe until the last prompt ends.
  struct ModalScope {
    explicit ModalScope(MainShellImpl& shell) : m_shell(shell) { m_shell.EnterModal(); }
    ~ModalScope() { m_shell.LeaveModal(); }
    MainShellImpl& m_shell;
  };
  void EnterModal();
  void LeaveModal();
  void DrainDeferred();
  // A notification area came (back): the icon is added again, once no
  // prompt runs.
  void OnTaskbarCreated();

  // --- the lock on a key pull, off the main thread (key_pull_lock.cpp)
  void StartKeyPullWatch();
  void WaitForKeyPullClaim(DWORD unitMask);
  // The watch's thread: when the unlocking key's drive is among the removed
  // letters, the state becomes locked and every box goes at once; the main
  // thread catches up with the same removal when it can.
  void LockOnKeyPull(DWORD unitMask);
  // True when no box was left up.
  bool LockBoxesOffMain();
  // The tray says locked at once, before the refresh that follows.
  void OnKeyPullLocked();

  // --- lock state and tray (lock_state_ui.cpp)
  void AddTrayIcon();
  void RefreshStateUi() override;
  void ShowLockState(int shown);
  void StartRelockTimer(DWORD milliseconds);
  void StopRelockTimer();
  void OnTimer(int id);
  void OnTrayIconNotify(LPARAM mouse);
  void UpdateTrayMenu();
  static int ShownStateOf(int lockState);

  // --- key detection and unlock (key_unlock.cpp)
  void LoadSettings();
  int DetectKey();
  void RunKeySetup();
  int ProvisionalUnlock(const std::vector<std::uint8_t>& backupFile);
  void ReplayDeferredDevices();
  void OnPluginPasswordDone(DialogDone& done);
  void OnPhoneUnlockDone(std::uint32_t value);
  void OfferPhoneUnlock(bool protect);
  void StartPluginPasswordPrompt();

  // --- drive refresh and list (drive_refresh.cpp)
  void RefreshDrives();
  int DiscoverCloudBoxes();
  void FillBoxList();
  void BuildUnmountMenu();
  void ResetInfoPanel();
  // The labels of the information panel in the current language.
  void SetPanelLabels();
  // The window, its tips and its refresh timer go (Hide and a lock alike).
  void HideWindowAndTips();
  std::u16string DriveLabel(char letter);

  // --- reports and console commands (report_handler.cpp)
  void OnConsoleCommand(std::uint32_t code, std::uint32_t value, const ConsolePipeMessage* pipe = nullptr);

  // --- dialog sessions and window visibility (dialog_sessions.cpp)
  // Opens a session unless one of the kind runs (then it is brought up);
  // `onDone` runs on the main thread with the result unless the session was
  // closed by HideAndCloseDialogs.
  bool OpenSession(const DialogRequest& request, std::function<void(DialogDone&)> onDone);
  bool SessionOpen(DialogKind kind);
  // Ends an open session; its result is dropped (the dialog's pointer cleared).
  void CloseSession(DialogKind kind);
  void OnDialogDone(std::uint64_t id);
  void ShowMainWindow();
  void OnHide();
  void OnMoving();
  // Where a tip's top-left stands: beside what it points at in the console
  // window, the removable-disk tip centred on it (on the screen while the
  // window is hidden).
  std::pair<int, int> TipPlace(TipKind kind);
  void HideAndCloseDialogs(BOOL keepDialogs) override;
  void JoinSessions();

  // --- local boxes (local_box_commands.cpp)
  BOOL CreateLocalSafetybox(int drive, int sizeMB, char letter);
  BOOL MountLocalSafetybox(int drive);
  std::shared_ptr<BoxWorker> UnmountLocalSafetybox(char letter, BOOL force, BOOL wait, int allowCancel);
  void LockAllSafetyboxes(BOOL force) override;
  void QueueOpenAfterReport(int item);
  void OpenQueuedItems();
  void OnListSelChange();
  void ShowLocalBoxInfo(int listIndex);
  void ShowCloudBoxInfo(int listIndex);
  void FillLetterCombo(char letter, bool lettersInUse);
  void ShowBusy(int textId);
  std::u16string ContainerPath(char hostLetter);

  // --- commands and launchers (box_commands.cpp)
  void OnCreateClicked();
  void OnDeleteClicked();
  void OnMountClicked();
  void OnUnmountClicked();
  void OnListDoubleClick();
  void OnLetterComboChanged();
  void OnAutoMountClicked();
  bool GetLetterComboTip(std::u16string* text);
  void AutoMountSafetyboxes();
  int SetPhoneUnlockRecord(BYTE enable);
  void OpenConfigDialog();
  void OpenPhoneUnlockDialog(bool protect);
  void OpenGetAppDialog();
  void OpenLockReminder();
  void OnAboutClicked();
  void ShowRemovableTip();
  void StartLockAndRemove(BOOL force, bool exitAfter = false);
  // The program ends: every window and question of every dialog closes, at
  // whatever depth, then every box is locked and the exit handler runs.
  void BeginExit();
  void OnLockDone();
  int SelectedItemIndex();
  char ComboLetter();

  // --- cloud boxes (cloud_box_commands.cpp)
  int CheckSyncFolderAccess(int slot);
  BOOL CreateCloudSafetybox(int service, char letter, const std::u16string* name, const std::u16string* folder,
                            int* slotOut);
  BOOL MountCloudSafetybox(int slot);
  void UnmountCloudSafetybox(int slot);
  BOOL DeleteCloudSafetybox(int slot, BOOL deleteFiles);
  void UnmountAllCloudSafetyboxes();
  std::u16string CloudBoxFolderName();
  // `chosen`: the folder the user picked of the service's several, kept
  // as the entry's through each refresh; empty for none.
  bool RunAccessCheckWithRetry(int slot, const std::u16string& chosen = {});
  void KeepChosenSyncFolder(int slot, const std::u16string& chosen);
  // Says once, in the program's language, why the box's sync folder (or its
  // box folder, `boxFolder`) cannot be used; nothing for a usable one.
  // false when something was said.
  bool SayWhySyncFolderUnusable(const CloudBoxEntry& entry, core::SyncFolderState state, bool boxFolder = false);
  // The box folder in a usable sync folder: none yet, or a real folder of
  // the person's own; says why not otherwise (at Create, one they may not
  // use is the old error 3285).
  bool BoxFolderUsable(const CloudBoxEntry& entry, const std::u16string& boxPath, bool creating);
  bool MakeBoxFolder(const CloudBoxEntry& entry, const std::u16string& syncFolder, const std::u16string& boxName);

  // --- BoxMainDialog, for the lock-and-remove helper thread
  int GetLockState() override;
  void SetLockState(int state) override;
  void CenterWindow() override;
  char TokenDriveLetter() override;

  // --- message boxes and texts
  int Ask(bool ownedByMain, const std::u16string& text, const std::u16string& caption, unsigned type);

  // State of the console window (main thread).
  HWND m_window = nullptr;
  std::thread::id m_mainThread = std::this_thread::get_id();
  int m_modalDepth = 0;
  std::deque<ConsolePipeMessage> m_deferredPipe;
  // Device events that came while the backup-file prompt was up, handled
  // once its result is in (event, unit mask).
  bool m_backupPromptUp = false;
  std::deque<std::pair<WPARAM, DWORD>> m_deferredDevices;
  bool m_taskbarPending = false;
  std::atomic<bool> m_shutDown{false};
  std::atomic<int> m_lockState{0};
  int m_shownState = 0;
  int m_countdown = 0;
  int m_selectedIndex = 0;
  std::uint16_t m_phoneFailures = 0;
  std::uint64_t m_phoneRetryAfter = 0;  // tick before which no phone prompt opens
  bool m_phonePauseShown = false;       // the message about that pause is up
  bool m_mayShow = false;
  bool m_keySetupPending = false;
  bool m_relockRunning = false;
  bool m_pluginPromptRunning = false;
  char m_shownPreferredLetter = 0;
  char m_cloudPreferredLetter = 0;
  std::deque<int> m_openQueue;
  // Box letters this program asked to lock whose drive has not gone yet:
  // any other box letter that goes ended by itself. Main thread only.
  std::string m_locksAsked;
  // The same for the locks of a key pull, which run off the main thread:
  // one bit a letter, set before the box is forced down.
  std::atomic<std::uint32_t> m_pullLocksAsked{0};
  ReportedKeyList m_reportedKeys;
  struct {
    std::u16string hint;
    int failureCount = 0;
  } m_passwordRequest;
  TokenInfo m_token{};
  // The drive letter of the key that unlocked (states 1 and 2), for the
  // key-pull watch's thread.
  std::atomic<char> m_keyLetter{0};
  std::unique_ptr<KeyPullWatch> m_keyPullWatch;
  // The key-pull lock is unmounting the boxes: the main thread leaves them
  // to it (two unmounts of one box fight, and the loser says it failed).
  std::atomic<bool> m_keyPullLocking{false};
  std::vector<ListItem> m_listItems;
  bool m_trayAdded = false;
  TrayIconState m_trayIcon;
  TrayMenu m_trayMenu;

  // Dialog sessions (dialog_sessions.cpp).
  struct Session {
    std::thread thread;
    bool running = false;      // main thread's view: a session of the kind is up
    std::uint64_t id = 0;
    bool closed = false;       // closed by HideAndCloseDialogs: its result is dropped
  };
  std::map<DialogKind, Session> m_sessions;
  std::map<std::uint64_t, std::function<void(DialogDone&)>> m_sessionDone;
  std::mutex m_finishedLock;
  std::map<std::uint64_t, std::unique_ptr<DialogDone>> m_finished;
  std::uint64_t m_nextSession = 1;

  // The lock-all / lock-and-remove helper: one at a time.
  std::thread m_lockThread;
  std::atomic<bool> m_lockRunning{false};   // from start to its report's handling (main thread)
  std::atomic<bool> m_lockThreadDone{true}; // the helper's own last step
  bool m_exitAfterLock = false;
  bool m_lockRunIsExit = false;  // the running helper is the exit's forced lock-all
  std::atomic<bool> m_lockAbandoned{false};  // an exit came: the unforced helper stops early
  bool m_exiting = false;
  std::function<void()> m_onExit;

  std::unique_ptr<ConsolePipeServer> m_pipeServer;
};

}  // namespace lockvane::shell
