/*
 * Fakes that record each call from the shell in public fields for tests to assert on, and that
 * answer from scripted or test-set state. ShellFixture builds a MainShell over these fakes and
 * replaces its services with lambdas reading fixture fields such as keyPresent, key, password and
 * otpRecordGood; job starts are logged in `started` or `opened`. It then creates a real message
 * window whose messages go to the shell's HandleMessage, so posted reports arrive only when a test
 * calls pump or pumpUntil. FakeDialogs and FakePrompter guard their state with mutexes, so a held
 * dialog can wait on one thread while another ends it.
 */
#pragma once
// Test doubles of the shell's views and probes, and a fixture that runs a
// MainShell on the test's thread with a real message window.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/state/cloud_box_table.h"
#include "core/state/drive_table.h"
#include "core/records/pc_settings.h"
#include "mainapp/shell/main_shell.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_text.h"
#include "mainapp/strings/main_program_strings.h"
#include "platform/mfc/string_table.h"
#include "platform/text/utf16.h"
#include "testsupport/temp_machine.h"
#include "platform/window/message_window.h"

namespace lockvane::shell::test {

// Converts UTF-16 to UTF-8 so recorded texts compare against plain string literals.
inline std::string u8(const std::u16string& s) { return text::Utf16ToUtf8(s); }

class FakeView : public MainView {
 public:
  void SetCaption(const std::u16string& text) override { caption = text; }
  void SetMayShow(bool value) override { mayShow = value; }
  // Shows only after SetMayShow(true). With mayShow false, ShowWindow(true) leaves `visible`
  // false.
  void ShowWindow(bool show) override { visible = show && mayShow; }
  bool IsWindowVisible() override { return visible; }
  void CenterWindow() override { ++centred; }
  // Only a visible window counts as minimized.
  void Minimize() override { minimized = visible; }
  void BringToFront() override {
    ++raised;
    minimized = false;  // brought to the front, the window is restored too
  }
  void EnableWindow(bool enable) override { windowEnabled = enable; }
  void SetWaitCursor(bool busy) override { waitCursor = busy; }
  void SetControlText(int id, const std::u16string& text) override { texts[id] = text; }
  void ShowControl(int id, bool show) override { shown[id] = show; }
  void EnableControl(int id, bool enable) override { enabled[id] = enable; }
  void SetTextColour(int id, COLORREF colour) override { colours[id] = colour; }
  void SetCheck(int id, bool checked) override { checks[id] = checked; }
  // For an id never set, operator[] inserts false and returns it.
  bool IsChecked(int id) override { return checks[id]; }
  // Falls back to a 400 by 300 rectangle at the origin when the test set none for this id.
  ControlRect GetControlRect(int id) override { return rects.count(id) ? rects[id] : ControlRect{0, 0, 400, 300}; }
  void SetListItems(const std::vector<ListItem>& items) override {
    list = items;
    // A selection past the end of the new list resets to -1. For example, selection 2 with a
    // two-item list becomes -1.
    if (selection >= static_cast<int>(list.size())) selection = -1;
  }
  void SetListHeight(int height) override { listHeight = height; }
  int GetListSelection() override { return selection; }
  void SetListSelection(int index) override { selection = index; }
  void SetComboItems(const std::vector<std::u16string>& items) override {
    combo = items;
    // New combo items always clear the combo selection.
    comboSelection = -1;
  }
  int GetComboSelection() override { return comboSelection; }
  std::u16string GetComboItemText(int index) override {
    // Out-of-range indexes give an empty string instead of failing.
    return index >= 0 && index < static_cast<int>(combo.size()) ? combo[index] : u"";
  }
  void SetComboSelection(int index) override { comboSelection = index; }

  // Reading an unset id inserts an empty text and returns "", so comparisons against a marker
  // still work.
  std::string text(int id) { return u8(texts[id]); }

  std::u16string caption;
  bool mayShow = false;
  bool visible = false;
  int centred = 0;
  bool minimized = false;
  int raised = 0;
  bool windowEnabled = true;
  bool waitCursor = false;
  std::map<int, std::u16string> texts;
  std::map<int, bool> shown;
  std::map<int, bool> enabled;
  std::map<int, COLORREF> colours;
  std::map<int, bool> checks;
  std::map<int, ControlRect> rects;
  std::vector<ListItem> list;
  int listHeight = -1;
  int selection = -1;
  std::vector<std::u16string> combo;
  int comboSelection = -1;
};

class FakeTray : public TrayPresenter {
 public:
  // Add succeeds only when `available` is set, and `added` mirrors the result. `last` is stored
  // either way.
  bool Add(const TrayIconState& state) override {
    added = available;
    last = state;
    return available;
  }
  void Modify(const TrayIconState& state) override {
    last = state;
    // Non-empty balloons are logged in UTF-8. The `modified` hook runs after `last` is updated.
    if (!state.balloon.empty()) balloons.push_back(u8(state.balloon));
    if (modified) modified();
  }
  void Remove() override { added = false; }
  void SetMenu(const TrayMenu& value) override { menu = value; }
  void PopupMenu() override { ++popups; }
  bool AreaPresent() override { return available; }
  bool NotificationsShown() override { return notices; }

  std::function<void()> modified;  // after each change, with `last` set
  bool available = true;
  bool notices = true;  // the session has a notification service
  bool added = false;
  TrayIconState last;
  std::vector<std::string> balloons;
  TrayMenu menu;
  int popups = 0;
};

class FakeTimers : public TimerHost {
 public:
  // `running` holds each live timer's interval. `sets` counts every SetTimer call, re-arming
  // included, and KillTimer only removes from `running`.
  void SetTimer(int id, DWORD milliseconds) override {
    running[id] = milliseconds;
    ++sets[id];
  }
  void KillTimer(int id) override { running.erase(id); }
  bool isRunning(int id) const { return running.count(id) != 0; }
  std::map<int, DWORD> running;
  std::map<int, int> sets;
};

// Answers message boxes from a script (IDOK when the script is empty) and
// records every question.
class FakePrompter : public Prompter {
 public:
  // whileUp runs before the mutex is taken, so a hook that itself asks a question does not block
  // on the non-recursive lock.
  int MessageBox(bool, const std::u16string& text, const std::u16string& caption, unsigned type) override {
    if (whileUp) whileUp();
    std::lock_guard<std::mutex> lock(m_lock);
    asked.push_back({u8(text), u8(caption), type});
    if (answers.empty()) return IDOK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  struct Question {
    std::string text;
    std::string caption;
    unsigned type;
  };
  // Returns a copy taken under the lock, so a reader on another thread gets a consistent list.
  std::vector<Question> questions() {
    std::lock_guard<std::mutex> lock(m_lock);
    return asked;
  }
  std::deque<int> answers;
  std::vector<Question> asked;
  // Runs while a box is up, as the main thread's work goes on under it.
  std::function<void()> whileUp;

 private:
  std::mutex m_lock;
};

// Dialog sessions answered from a script per kind; a kind marked `hold`
// blocks until EndDialog or release() ends it.
class FakeDialogs : public DialogHost {
 public:
  // The kind is marked open before duringRun, and the hook runs with the mutex free, so it can
  // script answers or start further dialogs.
  DialogResult RunDialog(const DialogRequest& request) override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      open.insert(request.kind);
    }
    if (duringRun) duringRun(request.kind);  // a nested loop's work, on the caller's thread
    std::unique_lock<std::mutex> lock(m_lock);
    requests.push_back(request.kind);
    lastRequest[request.kind] = request.hint;
    lastFailureCount[request.kind] = request.failureCount;
    lastProtect[request.kind] = request.protect;
    // Marked open again, because a nested RunDialog of the same kind inside duringRun erases it on
    // return.
    open.insert(request.kind);
    ++opened[request.kind];
    // Wakes waitOpen and any held dialog waiting on `ended`.
    m_changed.notify_all();
    // A held kind blocks until EndDialog or EndAll ends it, then always answers IDCANCEL and
    // leaves that kind's script queue untouched.
    if (hold.count(request.kind) != 0) {
      m_changed.wait(lock, [&] { return ended.count(request.kind) != 0; });
      ended.erase(request.kind);
      open.erase(request.kind);
      DialogResult result;
      result.result = IDCANCEL;
      return result;
    }
    // A kind that is not held closes at once and answers with its next scripted result, or a
    // default DialogResult when the queue is empty.
    open.erase(request.kind);
    auto& queue = scripted[request.kind];
    if (queue.empty()) return DialogResult{};
    DialogResult result = std::move(queue.front());
    queue.pop_front();
    return result;
  }
  // Every call is logged. The kind only counts as ended when it is open, so an early EndDialog
  // cannot release a later held run of the same kind.
  void EndDialog(DialogKind kind, int) override {
    std::lock_guard<std::mutex> lock(m_lock);
    endCalls.push_back(kind);
    if (open.count(kind) != 0) ended.insert(kind);
    m_changed.notify_all();
  }
  // Ends every kind open at that moment, logging each one.
  void EndAll() override {
    std::lock_guard<std::mutex> lock(m_lock);
    for (DialogKind kind : open) {
      endCalls.push_back(kind);
      ended.insert(kind);
    }
    m_changed.notify_all();
  }
  void ActivateDialog(DialogKind kind) override {
    std::lock_guard<std::mutex> lock(m_lock);
    ++activated[kind];
  }
  void SetCreateBoxChoices(const CreateBoxChoices& value) override { choices = value; }
  void ShowTip(TipKind kind, int x, int y) override {
    tips.insert(kind);
    tipPlaces[kind] = {x, y};
  }
  void MoveTip(TipKind kind, int x, int y) override {
    // MoveTip only moves a tip that is showing.
    if (tips.count(kind) != 0) tipPlaces[kind] = {x, y};
  }
  ControlRect WorkArea() override { return workArea; }
  void HideTip(TipKind kind) override { tips.erase(kind); }
  bool IsTipVisible(TipKind kind) override { return tips.count(kind) != 0; }
  // Every tip reports a fixed 100 by 50 size.
  std::pair<int, int> TipSize(TipKind) override { return {100, 50}; }
  void AddNotification(const std::u16string& text) override { notifications.push_back(u8(text)); }
  void OpenUpdateCheck() override { ++updateChecks; }
  void ConfigPasswordChecked(int result) override { configPasswordResults.push_back(result); }

  void script(DialogKind kind, DialogResult result) {
    std::lock_guard<std::mutex> lock(m_lock);
    scripted[kind].push_back(std::move(result));
  }
  bool waitOpen(DialogKind kind) {
    std::unique_lock<std::mutex> lock(m_lock);
    // Waits up to ten seconds and returns false if the kind never opened.
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return open.count(kind) != 0; });
  }
  // Counts every RunDialog of the kind, whether it was held or not.
  int openedCount(DialogKind kind) {
    std::lock_guard<std::mutex> lock(m_lock);
    return opened[kind];
  }

  // Called on RunDialog's thread with the mutex released.
  std::function<void(DialogKind)> duringRun;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::map<DialogKind, std::deque<DialogResult>> scripted;
  std::vector<DialogKind> requests;
  std::map<DialogKind, std::u16string> lastRequest;
  std::map<DialogKind, int> lastFailureCount;
  std::map<DialogKind, int> lastProtect;
  std::set<DialogKind> hold;
  std::set<DialogKind> open;
  std::set<DialogKind> ended;
  std::map<DialogKind, int> opened;
  std::map<DialogKind, int> activated;
  std::vector<DialogKind> endCalls;
  CreateBoxChoices choices;
  std::set<TipKind> tips;
  std::map<TipKind, std::pair<int, int>> tipPlaces;
  // A 1280 by 1000 work area for tip placement.
  ControlRect workArea{0, 0, 1280, 1000};
  std::vector<std::string> notifications;
  int updateChecks = 0;
  std::vector<int> configPasswordResults;
};

// A machine of drive letters.
struct FakeDrive {
  // The leading fields, as the tests list them.
  FakeDrive(UINT type_ = DRIVE_TYPE_FIXED, int removable_ = 0, bool sparse_ = true, int vdiskStatus_ = 0,
            std::u16string imagePath_ = {})
      : type(type_), removable(removable_), sparse(sparse_), vdiskStatus(vdiskStatus_), imagePath(std::move(imagePath_)) {}
  UINT type = DRIVE_TYPE_FIXED;
  int removable = 0;
  bool sparse = true;
  int vdiskStatus = 0;            // > 0: a box is mounted here
  std::u16string imagePath;       // its container
  std::u16string volumeName;
  std::u16string fileSystem = u"NTFS";
  // 100ull << 30 is 100 GiB total, with 40 GiB free by the same shift.
  std::uint64_t total = 100ull << 30;
  std::uint64_t free = 40ull << 30;
};

class FakeVolumes : public VolumeProbe {
 public:
  // Letters with no fake drive read as having no root directory.
  UINT DriveType(char letter) override { return drives.count(letter) ? drives[letter].type : DRIVE_TYPE_NO_ROOT_DIR; }
  std::string NetworkDriveLetters() override {
    // Each call counts as one scan.
    ++scans;
    return network;
  }
  // Only letters C through Z are considered. A letter is in use if it has a fake drive or appears
  // in `network`; for example, drives {K} with network "Z" give "KZ" for true.
  std::string DriveLetters(bool inUse) override {
    std::string out;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
      const bool used = drives.count(letter) != 0 || network.find(letter) != std::string::npos;
      if (used == inUse) out += letter;
    }
    return out;
  }
  // Letters with no fake drive report 2.
  int IsRemovableDrive(char letter) override { return drives.count(letter) ? drives[letter].removable : 2; }
  bool SupportsSparseFiles(char letter) override { return drives.count(letter) && drives[letter].sparse; }
  int VirtualDiskStatus(char letter, std::u16string* imagePath) override {
    if (statusAsked) statusAsked(letter);
    // A set bit letter - 'A' in `unmounted` makes the letter read 0 even when its fake drive has a
    // status. For example, D: is bit 3, mask 8. The field is atomic so a worker can set it while
    // the main thread asks.
    if (!drives.count(letter) || (unmounted.load() & (1u << (letter - 'A'))) != 0) return 0;
    // The image path is written only for a positive status and a non-null pointer.
    if (drives[letter].vdiskStatus > 0 && imagePath != nullptr) *imagePath = drives[letter].imagePath;
    return drives[letter].vdiskStatus;
  }
  bool VolumeInformation(char letter, std::u16string* name, std::u16string* fileSystem) override {
    if (!drives.count(letter)) return false;
    *name = drives[letter].volumeName;
    *fileSystem = drives[letter].fileSystem;
    return true;
  }
  bool DiskSpace(char letter, std::uint64_t* freeToCaller, std::uint64_t* total) override {
    if (!drives.count(letter)) return false;
    *freeToCaller = drives[letter].free;
    *total = drives[letter].total;
    return true;
  }
  // Host folders (the sync folders of cloud clients) are the real ones.
  bool FolderDiskSpace(const std::u16string& folder, std::uint64_t* freeToCaller, std::uint64_t* total) override {
    // Paths starting with '/' go to the real system probe, paths like "X:..." use fake drive X,
    // and anything else fails.
    if (!folder.empty() && folder[0] == u'/') return SystemVolumeProbe().FolderDiskSpace(folder, freeToCaller, total);
    return folder.size() >= 2 && folder[1] == u':' && DiskSpace(static_cast<char>(folder[0]), freeToCaller, total);
  }
  bool FileExists(const std::u16string& path) override {
    // The same split as above: paths starting with '/' are checked on the real file system, all
    // others against the `files` set.
    if (!path.empty() && path[0] == u'/') return SystemVolumeProbe().FileExists(path);
    return files.count(u8(path)) != 0;
  }
  bool IsReadOnlyFile(const std::u16string& path) override { return readOnly.count(u8(path)) != 0; }
  bool FileSize(const std::u16string& path, std::uint64_t* size) override {
    if (!files.count(u8(path))) return false;
    *size = 1ull << 30;
    return true;
  }
  DWORD ReadTrailer(const std::u16string& path, SafetyBoxTrailer* trailer) override {
    auto found = trailers.find(u8(path));
    // Returns 2 when no trailer was stored for the path, and 0 after copying it out.
    if (found == trailers.end()) return 2;
    *trailer = found->second;
    return 0;
  }
  DWORD WriteTrailer(const std::u16string& path, const SafetyBoxTrailer& trailer) override {
    // Overwrites any earlier trailer for the path and counts the write.
    trailers[u8(path)] = trailer;
    ++trailerWrites;
    return 0;
  }

  std::map<char, FakeDrive> drives;
  std::string network;
  std::set<std::string> files;
  std::set<std::string> readOnly;
  std::map<std::string, SafetyBoxTrailer> trailers;
  int trailerWrites = 0;
  int scans = 0;  // one per drive refresh or lock-all
  // Letters whose box a worker thread has unmounted (bit letter - 'A').
  std::atomic<unsigned> unmounted{0};
  // Called on the asking thread before a letter's status is answered.
  std::function<void(char)> statusAsked;
};

// Sleep only adds to `slept` without waiting. Time and tick stay fixed unless a test changes them.
class FakeClock : public ShellClock {
 public:
  void Sleep(DWORD milliseconds) override { slept += milliseconds; }
  std::int64_t FileTimeNow() override { return fileTime; }
  std::uint64_t TickMilliseconds() override { return tick; }
  std::uint64_t slept = 0;
  std::int64_t fileTime = 133'000'000'000'000'000;
  std::uint64_t tick = 1'000'000;
};

// The program's own English texts.
inline void InstallTestStrings() { lockvane::mainapp::RegisterMainProgramStrings(); }

// A shell on the test's thread with fakes and a message window; workers and
// key calls are scripted through `shell.impl().services`.
class ShellFixture : public ::testing::Test {
 protected:
  // Strings and globals are set before the shell is built. Services are replaced before
  // Initialize, while keyPresent is still false, and the key is filled in only afterwards.
  void SetUp() override {
    InstallTestStrings();
    g_language = 0;
    g_settingsFlags = QM_SETTING_DEFAULTS;
    g_otpRetryLimit = 5;
    g_relockMinutes = 60;
    m_shell = std::make_unique<MainShell>(ShellDeps{view, tray, timers, prompter, dialogs, volumes, clock});
    auto& s = impl().services;
    s.loadPcSettings = [] { return DWORD{0}; };
    s.writeDefaultPcSettings = [] { return DWORD{0}; };
    s.savePcSettings = [this] {
      ++saves;
      return DWORD{0};
    };
    // No key unless keyPresent is set. Otherwise it copies `key` and always reports no new backup.
    s.findBoundKey = [this](TokenInfo* out, ReportedKeyList*, DWORD* newBackup) {
      *newBackup = 0;
      if (!keyPresent) return 0;
      *out = key;
      return 1;
    };
    // Accepts only the fixture's `password`, "right" unless a test changes it.
    s.verifyTokenPassword = [this](const char* typed, const TokenInfo&) { return std::string(typed) == password; };
    // Fills 32 bytes with a fixed pattern and reports success.
    s.getTokenMasterKey = [](const TokenInfo&, BYTE* out) {
      std::memset(out, 0x5A, 32);
      return 1;
    };
    s.findFactoryKey = [](PendlinkContext**) { return false; };
    s.freeFactoryKey = [](PendlinkContext*) {};
    s.consoleSessionActive = [] { return true; };
    s.openConsoleUserHive = [] { return static_cast<HKEY>(nullptr); };
    s.detectCloudSyncFolders = [] { return CloudDetectionTable{}; };
    s.isMappingDiskListed = [] { return false; };
    s.baiduInstalled = [] { return false; };
    // These three are left as empty functions.
    s.ensureDokanService = {};
    s.endOrphanVolumes = {};
    s.releaseMappingDisk = {};
    // Gives `key` marked with the OTP source, unless a test cleared otpRecordGood.
    s.tokenFromOtpRecord = [this](TokenInfo* out) {
      if (!otpRecordGood) return false;
      *out = key;
      out->source = TOKEN_SOURCE_OTP;
      return true;
    };
    s.startCreateBox = [this](BoxJob* job) { return record(job); };
    s.startMountBox = [this](BoxJob* job) { return record(job); };
    s.startUnmountBox = [this](BoxJob* job, int, BOOL, std::shared_ptr<BoxWorker>*) { return record(job); };
    s.startDeleteBox = [this](int drive) {
      started.push_back("delete " + std::to_string(drive));
      return TRUE;
    };
    s.startOpenDrive = [this](int item) {
      opened.push_back(item);
      return TRUE;
    };
    s.startCloudWorker = [this](CloudBoxJob* job) {
      started.push_back("cloud " + std::to_string(job->code) + " " + std::to_string(job->slot));
      // The cloud job is logged and then deleted here, since the callback receives ownership.
      delete job;
      return TRUE;
    };
    s.checkSafetyBoxTrailer = [](const char16_t*, const TokenInfo*) { return TRUE; };
    // Returns 87 for requests under 32 megabytes and 0 otherwise.
    s.createSafetyBoxImage = [](const char16_t*, DWORD megabytes, const SafetyBoxTrailer*) {
      return megabytes < 32 ? DWORD{87} : DWORD{0};
    };
    s.openInUserSession = [](const std::u16string&) { return TRUE; };
    s.sendUserModeMessage = [this](std::uint32_t code, const std::u16string& text) {
      userMessages.push_back(std::to_string(code) + " " + u8(text));
      return TRUE;
    };
    // Messages to the window go to the shell's HandleMessage. The window is created before
    // Initialize, which receives it.
    window = lockvane::window::CreateMessageWindow(
        [this](UINT message, WPARAM wParam, LPARAM lParam) { return m_shell->HandleMessage(message, wParam, lParam); });
    m_shell->Initialize(window, false);
    std::memset(&key, 0, sizeof key);
    key.driveLetter = 'K';
    std::strcpy(key.deviceSerial, "SN-0001");
    std::strcpy(key.recordSerial, "SERIAL-ABC123");
    std::memset(key.identity, 0x11, sizeof key.identity);
  }
  void TearDown() override {
    // The shell shuts down before it is destroyed, and the window closes only after the shell is
    // gone.
    m_shell->Shutdown();
    m_shell.reset();
    lockvane::window::CloseMessageWindow(window);
    std::unique_lock<std::shared_mutex> lock(g_driveTableLock);
    // The drive table is global, so its entries are reset under its lock for the next test.
    for (auto& entry : g_driveTable) entry = DriveTableEntry{};
  }

  // Logs a box job as a line and frees it. For example, code 1, path "C:\a.box" and preferred
  // letter 'E' give "box 1 C:\a.box letter E".
  BOOL record(BoxJob* job) {
    std::string line = "box " + std::to_string(job->code) + " " + u8(job->containerPath);
    if (job->preferredLetter != 0) line += std::string(" letter ") + job->preferredLetter;
    started.push_back(line);
    FreeBoxJob(job);
    return TRUE;
  }

  MainShellImpl& impl() { return m_shell->impl(); }
  // Delivers what was posted to the window (dialog results, reports).
  void pump() { lockvane::window::PumpMessages(window); }
  // Pumps until `ready` or ten seconds.
  bool pumpUntil(const std::function<bool()>& ready) {
    // 2000 rounds of 5 ms make the ten seconds. The result is ready() checked once more after the
    // loop.
    for (int i = 0; i < 2000 && !ready(); ++i) {
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ready();
  }

  testing::TempMachine machine;  // first: the registry and logs live in it
  FakeView view;
  FakeTray tray;
  FakeTimers timers;
  FakePrompter prompter;
  FakeDialogs dialogs;
  FakeVolumes volumes;
  FakeClock clock;
  HWND window = nullptr;
  // The bound key returned by findBoundKey and copied into OTP tokens. It is filled in at the end
  // of SetUp.
  TokenInfo key{};
  // Controls whether findBoundKey finds a key. It starts false, so the shell initializes without
  // one.
  bool keyPresent = false;
  bool otpRecordGood = true;
  std::string password = "right";
  int saves = 0;
  // Log of box, delete and cloud job starts, one line each.
  std::vector<std::string> started;
  // Item numbers passed to startOpenDrive.
  std::vector<int> opened;
  std::vector<std::string> userMessages;
  // Declared last, so it is destroyed before the fakes it refers to.
  std::unique_ptr<MainShell> m_shell;
};

}  // namespace lockvane::shell::test
