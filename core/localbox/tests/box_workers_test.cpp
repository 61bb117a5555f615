/*
 * Exercises the box workers (letter choice, create, mount, unmount, forced unmount,
 * lock-and-remove, delete and drive opening) against a fixture whose driver, volume and dialog
 * calls are replaced by recording lambdas. SetUp installs a formatVolume that obeys g_formatOk and
 * driver calls that append to member vectors under m_callLock, because the workers make these
 * calls from their own threads. Each test starts a worker, waits on m_window.next() for its
 * report, then checks the report's code, letter and status against the recorded calls, logs,
 * labels and file attributes. Scripted vectors such as m_unmountResults and m_retryAnswers steer
 * multi-attempt paths, and TearDown restores the saved volume services.
 */
#include "core/localbox/box_workers.h"

#include <atomic>

#include "core/localbox/tests/box_worker_fixture.h"
#include "core/state/lock_state.h"
#include "filterlib/sentrel.h"
#include "platform/fileapi/file_api.h"
#include "platform/registry/registry.h"
#include "testsupport/wait_until.h"

namespace lockvane::test {
namespace {

// One recorded mount call: the container path, device number, drive letter and read-only flag as
// the worker passed them.
struct MountCall {
  std::u16string path;
  DWORD device;
  char letter;
  BYTE readOnly;
};

// One recorded sendCommand call; path is empty when the worker passed null.
struct CommandCall {
  WORD command;
  std::uintptr_t data;
  std::u16string path;
};

// Read by the formatVolume replacement, which captures nothing and so cannot reach the fixture;
// atomic because a worker thread reads it while the test writes it. SetUp resets it to true so a
// test that clears it does not leak into the next.
std::atomic<bool> g_formatOk{true};

class BoxWorkersTest : public BoxWorkerFixture {
 protected:
  // D is added over a machine subfolder, so with C from the base fixture, E is the first free
  // letter in every test below.
  void SetUp() override {
    BoxWorkerFixture::SetUp();
    // The base fixture prepares the machine folder and drive table used below, so nothing more is
    // done after a fatal failure there.
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(m_machine.folder() + "/d");
    addDrive('D', m_machine.folder() + "/d", "\\Device\\HarddiskVolume2");
    // Only formatVolume is replaced; the saved copy is put back in TearDown.
    m_savedServices = core::GetVolumeServices();
    core::VolumeServices services = m_savedServices;
    services.formatVolume = [](char16_t, const char16_t*, int) -> BOOL { return g_formatOk ? TRUE : FALSE; };
    core::SetVolumeServices(services);
    g_formatOk = true;

    boxjobs::BoxDriverCalls calls;
    // Every attempt is recorded before m_mountOk is checked, so failed mounts are counted too. On
    // success a fixed NTFS drive backed by the C folder appears at the mounted letter, which lets
    // later label and attribute checks find a volume there.
    calls.mount = [this](const WCHAR* path, const BYTE*, DWORD device, char letter, BYTE readOnly) -> BYTE {
      std::lock_guard<std::mutex> guard(m_callLock);
      m_mounts.push_back({path, device, letter, readOnly});
      if (!m_mountOk) return 0;
      // The new drive shows up, raw, as the driver's would.
      drives::DriveRecord d;
      d.letter = letter;
      d.target = "\\Device\\QMVirtualDisk\\QMVirtualDisk2";
      d.type = DRIVE_FIXED;
      d.fileSystem = "NTFS";
      d.hostFolder = m_cFolder;
      drives::PutDrive(d);
      return 1;
    };
    // Returns the scripted result of the n-th call counting from zero, and 0 once m_unmountResults
    // runs out. With {0, 1} the first attempt fails and the second succeeds; with an empty vector
    // every attempt fails.
    calls.unmount = [this](char letter, BYTE force) -> BYTE {
      std::lock_guard<std::mutex> guard(m_callLock);
      m_unmounts.push_back({letter, force});
      const std::size_t i = m_unmounts.size() - 1;
      return i < m_unmountResults.size() ? m_unmountResults[i] : 0;
    };
    // Always reports success; the opaque path is read as a null-terminated char16_t string.
    calls.sendCommand = [this](WORD command, WORD, std::uintptr_t data, const void* path) -> int {
      std::lock_guard<std::mutex> guard(m_callLock);
      m_commands.push_back({command, data, path != nullptr ? static_cast<const char16_t*>(path) : u""});
      return 1;
    };
    // Records the ejected letter and returns m_ejectResult, which the lock-and-remove test varies.
    calls.safetyRemoval = [this](char letter) -> LONG {
      std::lock_guard<std::mutex> guard(m_callLock);
      m_ejected.push_back(letter);
      return m_ejectResult;
    };
    boxjobs::SetBoxDriverCalls(calls);
  }

  // Volume services are restored before the base teardown runs.
  void TearDown() override {
    core::SetVolumeServices(m_savedServices);
    BoxWorkerFixture::TearDown();
  }

  // Drives C and D exist; F and H are the console user's persistent network
  // letters, not connected.
  void addNetworkLetters() {
    // The lowercase h checks that letters from these keys are matched regardless of case.
    for (const char16_t* name : {u"Network\\F", u"Network\\h"}) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
      RegCloseKey(key);
    }
  }

  // Read under m_callLock because a worker thread may still be appending.
  std::size_t unmountCalls() {
    std::lock_guard<std::mutex> guard(m_callLock);
    return m_unmounts.size();
  }
  std::size_t ejections() {
    std::lock_guard<std::mutex> guard(m_callLock);
    return m_ejected.size();
  }

  // Registers E through Z, so with C and D present no letter a worker may hand out is left.
  void takeEveryLetter() {
    for (char l = 'E'; l <= 'Z'; ++l) addDrive(l, m_machine.folder() + "/d", "\\Device\\HarddiskVolume9");
  }

  core::VolumeServices m_savedServices{};
  std::mutex m_callLock;
  // When false, mount records the call and returns 0 without adding a drive.
  bool m_mountOk = true;
  std::vector<MountCall> m_mounts;
  std::vector<std::pair<char, BYTE>> m_unmounts;
  // Unmount results by attempt number; see the unmount lambda.
  std::vector<BYTE> m_unmountResults;
  std::vector<CommandCall> m_commands;
  std::vector<char> m_ejected;
  LONG m_ejectResult = 1;
  // Receives the messages workers post: next() gives reports in order, all() every message seen so
  // far.
  ReportWindow m_window;
};

// Case 'g' shows the preference is uppercased: G is free, so G is returned; D is taken, so E, the
// first free letter, wins.
TEST_F(BoxWorkersTest, LetterChoiceTakesThePreferredFreeLetterElseTheFirstFree) {
  addNetworkLetters();
  struct Case {
    char preferred;
    bool allTaken;
    char expected;
  };
  const Case cases[] = {
      {0, false, 'E'},    // no preference: first free
      {'G', false, 'G'},  // preferred and free
      {'g', false, 'G'},  // any case
      {'D', false, 'E'},  // taken
      {'F', false, 'E'},  // a persistent network letter is never free
      {'h', false, 'E'},
      {'B', false, 'E'},  // A and B are never handed out
      {'G', true, 0},     // none free
  };
  for (const Case& c : cases) {
    // The all-taken case comes last, so taking every letter does not disturb the earlier cases.
    if (c.allTaken) takeEveryLetter();
    char free[27];
    ListDriveLetters(free, 0);
    // The last byte is forced to zero so the list stays terminated whatever ListDriveLetters
    // wrote.
    free[26] = 0;
    EXPECT_EQ(boxjobs::ChooseBoxLetter(free, c.preferred), c.expected) << "preferred " << c.preferred;
  }
}

TEST_F(BoxWorkersTest, CreateMountsFormatsLabelsAndLogsToBothLogs) {
  makeContainerFile();
  BoxJob* j = job(CONSOLE_CODE_BOX_CREATED, DRIVE_KIND_LOCAL);
  j->preferredLetter = 'D';  // taken: the first free letter, without a question
  ASSERT_TRUE(StartCreateBoxThread(j));

  auto report = m_window.next();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->code, static_cast<WPARAM>(CONSOLE_CODE_BOX_CREATED));
  // The report names the host drive C, not the mounted letter E.
  EXPECT_EQ(report->letter, 'C');
  EXPECT_EQ(report->status, CONSOLE_STATUS_OK);
  // No question is asked: on create a taken preferred letter falls back silently.
  EXPECT_TRUE(m_boxes.empty());

  ASSERT_EQ(m_mounts.size(), 1u);
  EXPECT_EQ(m_mounts[0].letter, 'E');
  // The device number is the drive slot, letter minus 'A', so host C gives 2.
  EXPECT_EQ(m_mounts[0].device, 2u);
  EXPECT_EQ(m_mounts[0].readOnly, 0);
  EXPECT_EQ(m_mounts[0].path, u"C:\\$QMLV\\BOX.vd");
  ASSERT_EQ(m_commands.size(), 1u);
  // The filter is told about the new image with the same slot and container path.
  EXPECT_EQ(m_commands[0].command, SCANNER_CMD_ADD_IMAGE);
  EXPECT_EQ(m_commands[0].data, 2u);
  EXPECT_EQ(m_commands[0].path, u"C:\\$QMLV\\BOX.vd");

  WCHAR label[64] = {};
  ASSERT_TRUE(GetVolumeInformationW(u"E:\\", label, 64, nullptr, nullptr, nullptr, nullptr, 0));
  // The label is built from the host drive letter.
  EXPECT_EQ(std::u16string(label), u"Safetybox(C)");

  // On Windows 6 the state display is refreshed before the report.
  auto seen = m_window.all();
  // Two messages: the state refresh, then the report.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, WM_UPDATE_STATE_UI);

  const std::vector<std::u16string> expected = {
      u"Create VDiskSafetyBox LocalDisk C:\\$QMLV\\BOX.vd on C:\\$QMLV",
      u"Mount VDiskSafetyBox LocalDisk C:\\$QMLV\\BOX.vd on C:\\$QMLV"};
  // The same lines go to the program log and the box log.
  EXPECT_EQ(programLog(), expected);
  EXPECT_EQ(boxLog(), expected);
  expectJobsFreedOnceAndWiped(1);
}

// The window stops showing a box busy as its drive comes up: the report
// comes before the drive's settle time, and the file windows are refreshed
// after it.
std::atomic<int> g_fileWindowRefreshes{0};
// -1 marks that no report has been seen yet; the callback overwrites it with the refresh count at
// report time.
std::atomic<int> g_refreshesAtReport{-1};
std::atomic<bool> g_busyAtReport{true};
std::atomic<DriveJobKind> g_reportedKind{DriveJobKind::kCreate};
// Installed as refreshExplorer, so each file-window refresh bumps the counter.
void countFileWindowRefresh() { ++g_fileWindowRefreshes; }

TEST_F(BoxWorkersTest, ACreateOrOpenReportsAsItsDriveIsUpAndRefreshesTheFileWindowsAfterTheSettle) {
  core::VolumeServices counting = core::GetVolumeServices();
  counting.refreshExplorer = countFileWindowRefresh;
  core::SetVolumeServices(counting);
  // Only the first worker delay is nonzero; the report must arrive with the count still 0, and
  // WaitUntil then sees exactly one refresh.
  boxjobs::SetBoxWorkerDelays(boxjobs::BoxWorkerDelays{50, 0, 0, 0});
  // Runs for every message the window gets; only reports are sampled, so the state-refresh message
  // does not overwrite the readings.
  m_window.onMessage = [](const ReportSeen& seen) {
    if (seen.message != WM_CONSOLE_COMMAND) return;
    g_refreshesAtReport = g_fileWindowRefreshes.load();
    // What the window reads to show the box busy.
    g_busyAtReport = IsDriveJobRunning(2, g_reportedKind.load());
  };
  makeContainerFile();
  // Create and then mount run on the same container; the globals are reset per round so each
  // round's readings stand alone.
  for (const int code : {CONSOLE_CODE_BOX_CREATED, CONSOLE_CODE_BOX_MOUNTED}) {
    const bool create = code == CONSOLE_CODE_BOX_CREATED;
    g_fileWindowRefreshes = 0;
    g_refreshesAtReport = -1;
    g_busyAtReport = true;
    g_reportedKind = create ? DriveJobKind::kCreate : DriveJobKind::kMount;
    BoxJob* j = job(code, DRIVE_KIND_LOCAL);
    ASSERT_TRUE(create ? StartCreateBoxThread(j) : StartMountBoxThread(j));
    auto report = m_window.next();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status, CONSOLE_STATUS_OK) << code;
    EXPECT_FALSE(g_busyAtReport.load()) << code;
    EXPECT_EQ(g_refreshesAtReport.load(), 0) << code;
    EXPECT_TRUE(lockvane::testing::WaitUntil([] { return g_fileWindowRefreshes.load() == 1; })) << code;
  }
  expectJobsFreedOnceAndWiped(2);
}

TEST_F(BoxWorkersTest, CreateThatCannotFormatReportsStatusFourAndSetsNoLabel) {
  makeContainerFile();
  g_formatOk = false;
  // An OS major version of 5 skips the state-refresh message.
  g_osMajorVersion = 5;
  BoxJob* j = job(CONSOLE_CODE_BOX_CREATED, DRIVE_KIND_REMOVABLE);
  // K is free, so the removable create mounts at the preferred letter.
  j->preferredLetter = 'K';
  ASSERT_TRUE(StartCreateBoxThread(j));
  auto report = m_window.next();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->status, CONSOLE_STATUS_NOT_FORMATTED);
  EXPECT_EQ(report->letter, 'C');
  ASSERT_EQ(m_mounts.size(), 1u);
  EXPECT_EQ(m_mounts[0].letter, 'K');
  WCHAR label[64] = {};
  ASSERT_TRUE(GetVolumeInformationW(u"K:\\", label, 64, nullptr, nullptr, nullptr, nullptr, 0));
  // The unformatted volume gets no label.
  EXPECT_EQ(std::u16string(label), u"");
  EXPECT_EQ(m_window.all().size(), 1u);  // no state refresh outside Windows 6
}

TEST_F(BoxWorkersTest, CreateAndMountFailuresReportFailureWithTheirLogLines) {
  struct Case {
    int code;
    int kind;
    bool container;
    bool mountOk;
    int letter;
    const char16_t* log;
  };
  // The first case of each code uses a kind the worker refuses before it touches the container:
  // the report carries letter 0 and nothing is logged.
  const Case cases[] = {
      {CONSOLE_CODE_BOX_CREATED, 3, true, true, 0, nullptr},
      {CONSOLE_CODE_BOX_CREATED, 1, false, true, 'C', u"Create: Image file of safetybox was not found."},
      {CONSOLE_CODE_BOX_CREATED, 1, true, false, 'C', u"Create: Mount safetybox of (C:, 2) to E: was failed."},
      {CONSOLE_CODE_BOX_MOUNTED, 0, true, true, 0, nullptr},
      {CONSOLE_CODE_BOX_MOUNTED, 2, false, true, 'C', u"Mount: Image file of safetybox was not found."},
      {CONSOLE_CODE_BOX_MOUNTED, 2, true, false, 'C', u"Mount safetybox of (C:, 2) to E: was failed."},
  };
  std::size_t jobs = 0;
  for (const Case& c : cases) {
    // Each case starts without a log or container so its own lines and attributes can be checked.
    std::filesystem::remove(m_machine.folder() + "/program/UserLogfile.log");
    std::filesystem::remove(m_cFolder + "/$QMLV/BOX.vd");
    if (c.container) makeContainerFile();
    m_mountOk = c.mountOk;
    BoxJob* j = job(c.code, c.kind);
    ++jobs;
    // A worker that fails at once still gives its slot back, so the same job
    // can be started again straight after its report.
    for (int round = 0; round < 2; ++round) {
      if (round == 1) {
        j = job(c.code, c.kind);
        ++jobs;
      }
      ASSERT_TRUE(c.code == CONSOLE_CODE_BOX_CREATED ? StartCreateBoxThread(j) : StartMountBoxThread(j));
      auto report = m_window.next();
      ASSERT_TRUE(report);
      EXPECT_EQ(report->code, static_cast<WPARAM>(c.code));
      EXPECT_EQ(report->status, CONSOLE_STATUS_FAILED);
      EXPECT_EQ(report->letter, c.letter);
    }
    auto log = programLog();
    if (c.log != nullptr) {
      // Each round logs one line, so two rounds give two, and the first is the case's line.
      ASSERT_EQ(log.size(), 2u);
      EXPECT_EQ(log[0], c.log);
    } else {
      EXPECT_TRUE(log.empty());
    }
    // A container whose mount failed keeps normal attributes.
    if (c.container) {
      // FILE_ATTRIBUTE_NORMAL means the container was left writable after the failed mount.
      EXPECT_EQ(GetFileAttributesW(u"C:\\$QMLV\\BOX.vd"), FILE_ATTRIBUTE_NORMAL);
    }
  }
  expectJobsFreedOnceAndWiped(jobs);
}

TEST_F(BoxWorkersTest, WithNoFreeLetterNothingIsMounted) {
  makeContainerFile();
  takeEveryLetter();
  for (int code : {CONSOLE_CODE_BOX_CREATED, CONSOLE_CODE_BOX_MOUNTED}) {
    BoxJob* j = job(code, DRIVE_KIND_LOCAL);
    ASSERT_TRUE(code == CONSOLE_CODE_BOX_CREATED ? StartCreateBoxThread(j) : StartMountBoxThread(j));
    auto report = m_window.next();
    ASSERT_TRUE(report);
    // Even without a free letter the report names host C.
    EXPECT_EQ(report->letter, 'C');
    EXPECT_EQ(report->status, CONSOLE_STATUS_FAILED);
  }
  EXPECT_TRUE(m_mounts.empty());
  EXPECT_TRUE(m_boxes.empty());
  // One line per code, since both rounds fail.
  EXPECT_EQ(programLog().size(), 2u);  // each failure logged
}

TEST_F(BoxWorkersTest, MountOnATakenPreferredLetterAsksFirst) {
  makeContainerFile();
  struct Case {
    int answer;
    bool mounted;
    int status;
  };
  const Case cases[] = {{IDNO, false, CONSOLE_STATUS_FAILED}, {IDYES, true, CONSOLE_STATUS_OK}};
  for (const Case& c : cases) {
    // Cleared so each round counts only its own question and mount.
    m_boxes.clear();
    m_mounts.clear();
    // Scripted answer to the message box the fixture presents.
    m_boxAnswer = c.answer;
    BoxJob* j = job(CONSOLE_CODE_BOX_MOUNTED, DRIVE_KIND_LOCAL);
    // Lowercase d still matches the taken D, and the question shows it as D:.
    j->preferredLetter = 'd';
    ASSERT_TRUE(StartMountBoxThread(j));
    auto report = m_window.next();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status, c.status);
    EXPECT_EQ(report->letter, 'C');
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text,
              u"Unable to open saftybox to [D:], the drive letter you specific. Click [Yes], an available drive "
              u"letter will be assigned by Lockvane for one time usage; click [No] to exit.");
    EXPECT_EQ(m_boxes[0].caption, u"");
    EXPECT_EQ(m_boxes[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(m_boxes[0].owner, nullptr);
    ASSERT_EQ(m_mounts.size(), c.mounted ? 1u : 0u);
    if (c.mounted) {
      // After Yes the first free letter, E, is used once.
      EXPECT_EQ(m_mounts[0].letter, 'E');
    }
  }
}

TEST_F(BoxWorkersTest, ReadOnlyMountKeepsTheContainerReadOnlyAndSetsNoLabel) {
  makeContainerFile();
  BoxJob* j = job(CONSOLE_CODE_BOX_MOUNTED, DRIVE_KIND_LOCAL);
  j->readOnly = 1;
  j->preferredLetter = 'R';
  ASSERT_TRUE(StartMountBoxThread(j));
  auto report = m_window.next();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->status, CONSOLE_STATUS_OK);
  ASSERT_EQ(m_mounts.size(), 1u);
  EXPECT_EQ(m_mounts[0].readOnly, 1);
  // The container stays read-only while mounted read-only.
  EXPECT_EQ(GetFileAttributesW(u"C:\\$QMLV\\BOX.vd"), FILE_ATTRIBUTE_READONLY);
  WCHAR label[64] = {};
  ASSERT_TRUE(GetVolumeInformationW(u"R:\\", label, 64, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(std::u16string(label), u"");
  const std::vector<std::u16string> expected = {u"Mount VDiskSafetyBox LocalDisk C:\\$QMLV\\BOX.vd on C:\\$QMLV"};
  EXPECT_EQ(programLog(), expected);
  EXPECT_EQ(boxLog(), expected);

  // The unmount makes it writable again and tells the filter.
  BoxJob* u = job(CONSOLE_CODE_BOX_UNMOUNTED, DRIVE_KIND_SAFETYBOX);
  u->letter = 'R';
  // A single scripted 1 lets the first unmount attempt succeed.
  m_unmountResults = {1};
  ASSERT_TRUE(StartUnmountBoxThread(u, 2, FALSE));
  report = m_window.next();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->code, static_cast<WPARAM>(CONSOLE_CODE_BOX_UNMOUNTED));
  EXPECT_EQ(report->letter, 'R');
  EXPECT_EQ(report->status, CONSOLE_STATUS_OK);
  EXPECT_EQ(GetFileAttributesW(u"C:\\$QMLV\\BOX.vd"), FILE_ATTRIBUTE_NORMAL);
  ASSERT_EQ(m_commands.size(), 2u);
  EXPECT_EQ(m_commands[1].command, SCANNER_CMD_REMOVE);
  EXPECT_EQ(m_commands[1].data, 2u);
  // The remove command is sent with a null path, recorded as empty.
  EXPECT_EQ(m_commands[1].path, u"");
  expectJobsFreedOnceAndWiped(2);
}

// One unmount job against scripted unmount results and dialog answers.
struct UnmountCase {
  // Scripted run of one unmount job: allowCancel is copied to the job, results feed the unmount
  // lambda, answers feed the retry dialog, and status, forces, questions and log are what must
  // come out.
  const char* name;
  int allowCancel;
  std::vector<BYTE> results;
  std::vector<prompter::UnmountRetryAnswer> answers;
  int status;
  std::vector<BYTE> forces;  // the force flag of each attempt
  // How many times the retry dialog was shown.
  std::size_t questions;
  const char16_t* log;
};

TEST_F(BoxWorkersTest, UnmountRetriesAsTheDialogSays) {
  const prompter::UnmountRetryAnswer retry{IDOK, 0}, force{IDOK, 1}, cancel{IDCANCEL, 0};
  const std::vector<BYTE> tenRetries(10, 0);
  // The force case traces as follows: attempt one fails and Retry is answered, attempt two without
  // force fails and Force is answered, attempt three with force succeeds. That gives forces {0, 0,
  // 1} and two questions. With ten failures the dialog is shown after each of the ten attempts
  // before the job gives up and logs.
  const UnmountCase cases[] = {
      {"first try", 1, {1}, {}, CONSOLE_STATUS_OK, {0}, 0, nullptr},
      {"retry", 1, {0, 1}, {retry}, CONSOLE_STATUS_OK, {0, 0}, 1, nullptr},
      {"force", 0, {0, 0, 1}, {retry, force}, CONSOLE_STATUS_OK, {0, 0, 1}, 2, nullptr},
      {"cancel allowed", 1, {0}, {cancel}, CONSOLE_STATUS_CANCELED, {0}, 1, nullptr},
      // Without allow-cancel the dialog stays open until Retry or Force.
      {"cancel refused", 0, {0, 1}, {cancel, cancel, force}, CONSOLE_STATUS_OK, {0, 1}, 3, nullptr},
      {"ten failures", 1, {}, {}, CONSOLE_STATUS_FAILED, tenRetries, 10, u"Unmount safetybox [M:, 2] was failed."},
  };
  makeContainerFile();
  for (const UnmountCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case checks only its own log lines, so the log is removed first.
    std::filesystem::remove(m_programFolder + "/UserLogfile.log");
    m_unmounts.clear();
    m_questions.clear();
    m_unmountResults = c.results;
    m_retryAnswers = c.answers;
    BoxJob* j = job(CONSOLE_CODE_BOX_UNMOUNTED, DRIVE_KIND_SAFETYBOX);
    j->letter = 'M';
    j->allowCancel = c.allowCancel;
    ASSERT_TRUE(StartUnmountBoxThread(j, 2, FALSE));
    auto report = m_window.next();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->code, static_cast<WPARAM>(CONSOLE_CODE_BOX_UNMOUNTED));
    EXPECT_EQ(report->letter, 'M');
    EXPECT_EQ(report->status, c.status);
    std::vector<BYTE> forces;
    for (const auto& call : m_unmounts) {
      EXPECT_EQ(call.first, 'M');
      forces.push_back(call.second);
    }
    EXPECT_EQ(forces, c.forces);
    EXPECT_EQ(m_questions.size(), c.questions);
    for (char letter : m_questions) EXPECT_EQ(letter, 'M');
    auto log = programLog();
    if (c.log != nullptr) {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0], c.log);
    } else {
      EXPECT_TRUE(log.empty());
    }
  }
  // One job per case, all of which must have been freed.
  expectJobsFreedOnceAndWiped(std::size(cases));
}

TEST_F(BoxWorkersTest, ForcedUnmountTriesTenTimesWithForce) {
  // A forced unmount never asks: every attempt carries force 1, the third succeeds in the first
  // case, and after ten failures the job logs its own line.
  const UnmountCase cases[] = {
      {"third try", 0, {0, 0, 1}, {}, CONSOLE_STATUS_OK, {1, 1, 1}, 0, nullptr},
      {"ten failures", 0, {}, {}, CONSOLE_STATUS_FAILED, std::vector<BYTE>(10, 1), 0,
       u"FUnmount safetybox [M:, 2] was failed."},
  };
  // The forced lock does not look at the container.
  for (const UnmountCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case checks its own log line.
    std::filesystem::remove(m_programFolder + "/UserLogfile.log");
    m_unmounts.clear();
    m_unmountResults = c.results;
    BoxJob* j = job(CONSOLE_CODE_BOX_UNMOUNTED, DRIVE_KIND_SAFETYBOX);
    j->letter = 'M';
    ASSERT_TRUE(StartUnmountBoxThread(j, 2, TRUE));
    auto report = m_window.next();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->letter, 'M');
    EXPECT_EQ(report->status, c.status);
    std::vector<BYTE> forces;
    for (const auto& call : m_unmounts) forces.push_back(call.second);
    EXPECT_EQ(forces, c.forces);
    EXPECT_TRUE(m_questions.empty());
    auto log = programLog();
    if (c.log != nullptr) {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0], c.log);
    }
  }
}

TEST_F(BoxWorkersTest, UnmountRefusalsAreFailuresThatFreeTheirSlot) {
  makeContainerFile();
  struct Case {
    const char16_t* name;
    int kind;
    BOOL force;
    const char16_t* log;
  };
  // GONE names a container that does not exist, so the safetybox unmount fails and logs; a
  // local-kind drive is refused with or without force and logs nothing.
  const Case cases[] = {
      {u"GONE", DRIVE_KIND_SAFETYBOX, FALSE, u"Unmount: Image file of safetybox was not found."},
      {u"BOX", DRIVE_KIND_LOCAL, FALSE, nullptr},
      {u"BOX", DRIVE_KIND_LOCAL, TRUE, nullptr},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(m_programFolder + "/UserLogfile.log");
    // The box command keeps the letter's own slot for a drive that is no box.
    BoxJob* j = job(CONSOLE_CODE_BOX_UNMOUNTED, c.kind, c.name);
    j->letter = 'E';
    // The slot is the letter minus 'A', so E uses slot 4.
    ASSERT_TRUE(StartUnmountBoxThread(j, 'E' - 'A', c.force));
    auto report = m_window.next();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->letter, 'E');
    EXPECT_EQ(report->status, CONSOLE_STATUS_FAILED);
    // Even a refused job leaves its slot free after reporting.
    EXPECT_FALSE(IsDriveJobRunning('E' - 'A', DriveJobKind::kUnmount));
    auto log = programLog();
    if (c.log != nullptr) {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0], c.log);
    } else {
      EXPECT_TRUE(log.empty());
    }
  }
  // No unmount attempt reaches the driver in any case.
  EXPECT_TRUE(m_unmounts.empty());
}

TEST_F(BoxWorkersTest, SlotIsHeldWhileTheWorkerRunsAndFreeWhenItReports) {
  makeContainerFile();
  // The dialog holds the first worker until the test lets it go.
  std::promise<void> asked, answer;
  std::shared_future<void> go = answer.get_future().share();
  bool first = true;
  // Only the first question blocks: it signals asked and waits for the test's go, bounded by the
  // deadline so a failed test does not hang. Every answer asks for force, so with results {0, 1}
  // the retry after it succeeds.
  prompter::SetUnmountRetryPresenter([&](const prompter::UnmountRetryQuestion&) {
    if (first) {
      first = false;
      asked.set_value();
      go.wait_for(lockvane::testing::kConditionDeadline);
    }
    return prompter::UnmountRetryAnswer{IDOK, 1};
  });
  m_unmountResults = {0, 1};
  std::vector<bool> heldAtReport;
  // Samples slot 2 at each message, to show the slot is already free when the report arrives.
  m_window.onMessage = [&](const ReportSeen&) { heldAtReport.push_back(IsDriveJobRunning(2, DriveJobKind::kUnmount)); };

  BoxJob* j = job(CONSOLE_CODE_BOX_UNMOUNTED, DRIVE_KIND_SAFETYBOX);
  j->letter = 'M';
  ASSERT_TRUE(StartUnmountBoxThread(j, 2, FALSE));
  ASSERT_EQ(asked.get_future().wait_for(lockvane::testing::kConditionDeadline), std::future_status::ready);
  EXPECT_TRUE(IsDriveJobRunning(2, DriveJobKind::kUnmount));
  BoxJob* second = job(CONSOLE_CODE_BOX_UNMOUNTED, DRIVE_KIND_SAFETYBOX);
  second->letter = 'M';
  // A second unmount for the busy slot is refused and its job freed, which the final check counts
  // among the two jobs.
  EXPECT_FALSE(StartUnmountBoxThread(second, 2, FALSE));  // refused, and freed
  // A null job is refused.
  EXPECT_TRUE(StartMountBoxThread(nullptr) == FALSE);

  answer.set_value();
  auto report = m_window.next();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->status, CONSOLE_STATUS_OK);
  // Exactly one message arrived, and the slot was free by then.
  EXPECT_EQ(heldAtReport, std::vector<bool>{false});
  expectJobsFreedOnceAndWiped(2);
}

// An open asked for while the box is still being locked is not refused or
// failed on the busy device: it waits for the lock, then opens.
TEST_F(BoxWorkersTest, AnOpenDuringALockWaitsForItAndThenOpens) {
  // The lock is held at its first retry question; the answer is a plain retry, and with results
  // {0, 1} the retried attempt succeeds.
  makeContainerFile();
  std::promise<void> asked, answer;
  std::shared_future<void> go = answer.get_future().share();
  bool first = true;
  prompter::SetUnmountRetryPresenter([&](const prompter::UnmountRetryQuestion&) {
    if (first) {
      first = false;
      asked.set_value();
      go.wait_for(lockvane::testing::kConditionDeadline);
    }
    return prompter::UnmountRetryAnswer{IDOK, 0};
  });
  m_unmountResults = {0, 1};
  BoxJob* lock = job(CONSOLE_CODE_BOX_UNMOUNTED, DRIVE_KIND_SAFETYBOX);
  lock->letter = 'M';
  ASSERT_TRUE(StartUnmountBoxThread(lock, 2, FALSE));
  ASSERT_EQ(asked.get_future().wait_for(lockvane::testing::kConditionDeadline), std::future_status::ready);

  ASSERT_TRUE(StartMountBoxThread(job(CONSOLE_CODE_BOX_MOUNTED, DRIVE_KIND_LOCAL)));
  // Gives the mount worker time to act; an early mount would show up as a recorded call.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    std::lock_guard<std::mutex> guard(m_callLock);
    EXPECT_TRUE(m_mounts.empty());  // not while the lock runs
  }
  answer.set_value();
  // The lock's report comes first, then the open's.
  auto locked = m_window.next();
  auto opened = m_window.next();
  ASSERT_TRUE(locked && opened);
  EXPECT_EQ(locked->code, static_cast<WPARAM>(CONSOLE_CODE_BOX_UNMOUNTED));
  EXPECT_EQ(locked->status, CONSOLE_STATUS_OK);
  EXPECT_EQ(opened->code, static_cast<WPARAM>(CONSOLE_CODE_BOX_MOUNTED));
  EXPECT_EQ(opened->status, CONSOLE_STATUS_OK);
  std::lock_guard<std::mutex> guard(m_callLock);
  EXPECT_EQ(m_mounts.size(), 1u);
  expectJobsFreedOnceAndWiped(2);
}

TEST_F(BoxWorkersTest, AStuckUnmountIsStoppedWithoutKillingItAndAForcedOneTakesOver) {
  makeContainerFile();
  // The presenter returns only once the question is marked abandoned, so the worker stays stuck
  // until StopDriveJob marks it.
  prompter::SetUnmountRetryPresenter([](const prompter::UnmountRetryQuestion& q) {
    lockvane::testing::WaitUntil([&] { return q.abandoned(); });
    return prompter::UnmountRetryAnswer{IDCANCEL, 0};
  });
  // The stuck worker uses result 0 at its first attempt; the forced job's attempt is the second
  // call, gets 1 and succeeds first time.
  m_unmountResults = {0, 1};
  BoxJob* j = job(CONSOLE_CODE_BOX_UNMOUNTED, DRIVE_KIND_SAFETYBOX);
  j->letter = 'M';
  j->allowCancel = 1;
  ASSERT_TRUE(StartUnmountBoxThread(j, 2, FALSE));
  // Held so WaitForBoxWorker can wait for this worker after it leaves the slot.
  std::shared_ptr<BoxWorker> stuck = RunningDriveJob(2, DriveJobKind::kUnmount);
  ASSERT_TRUE(stuck);
  ASSERT_TRUE(lockvane::testing::WaitUntil([&] { return unmountCalls() != 0; }));

  EXPECT_TRUE(StopDriveJob(2, DriveJobKind::kUnmount, 10000));
  // The stopped worker finishes by itself within the timeout instead of being killed.
  EXPECT_TRUE(WaitForBoxWorker(stuck, 10000));
  EXPECT_FALSE(IsDriveJobRunning(2, DriveJobKind::kUnmount));
  expectJobsFreedOnceAndWiped(1);

  BoxJob* forced = job(CONSOLE_CODE_BOX_UNMOUNTED, DRIVE_KIND_SAFETYBOX);
  forced->letter = 'M';
  ASSERT_TRUE(StartUnmountBoxThread(forced, 2, TRUE));
  auto report = m_window.next();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->status, CONSOLE_STATUS_OK);
  // The stopped worker sent nothing: the forced one's is the only report.
  EXPECT_EQ(m_window.all().size(), 1u);
  ASSERT_EQ(m_unmounts.size(), 2u);
  // The second recorded attempt is the forced job's, with force 1.
  EXPECT_EQ(m_unmounts[1].second, 1);
  expectJobsFreedOnceAndWiped(2);
}

TEST_F(BoxWorkersTest, StoppingAForcedUnmountEndsItsWaitBetweenAttempts) {
  // A long wait between forced attempts; with no scripted results every attempt fails, so the
  // worker sits in that wait when stopped.
  boxjobs::SetBoxWorkerDelays(boxjobs::BoxWorkerDelays{0, 3000, 0, 0});
  BoxJob* j = job(CONSOLE_CODE_BOX_UNMOUNTED, DRIVE_KIND_SAFETYBOX);
  j->letter = 'M';
  ASSERT_TRUE(StartUnmountBoxThread(j, 2, TRUE));
  std::shared_ptr<BoxWorker> worker = RunningDriveJob(2, DriveJobKind::kUnmount);
  ASSERT_TRUE(lockvane::testing::WaitUntil([&] { return unmountCalls() != 0; }));
  EXPECT_TRUE(StopDriveJob(2, DriveJobKind::kUnmount, 1000));
  EXPECT_TRUE(WaitForBoxWorker(worker, 1000));
  // Stopping cut the wait short: one attempt and no report.
  EXPECT_EQ(m_unmounts.size(), 1u);
  EXPECT_TRUE(m_window.all().empty());
  expectJobsFreedOnceAndWiped(1);
}

// Records each dialog call as a string in call order; GetLockState returns what the test or
// SetLockState stored, and K is the letter lock-and-remove ejects.
class FakeDialog : public BoxMainDialog {
 public:
  void LockAllSafetyboxes(BOOL force) override { calls.push_back(force ? "lock all forced" : "lock all"); }
  int GetLockState() override { return state; }
  void SetLockState(int s) override {
    calls.push_back("state " + std::to_string(s));
    state = s;
  }
  void HideAndCloseDialogs(BOOL keep) override { calls.push_back(keep ? "hide keeping" : "hide"); }
  void RefreshStateUi() override { calls.push_back("refresh"); }
  void CenterWindow() override { calls.push_back("centre"); }
  char TokenDriveLetter() override { return 'K'; }

  int state = LOCK_STATE_UNLOCKED;
  std::vector<std::string> calls;
};

TEST_F(BoxWorkersTest, LockAndRemoveEjectsTheKeyOrLocksTheDialog) {
  struct Case {
    BOOL force;
    int state;
    LONG eject;
    std::vector<char> ejected;
    std::vector<std::string> calls;
  };
  // Calls expected after the key cannot or need not be ejected.
  const std::vector<std::string> locked = {"state 0", "hide", "refresh", "centre"};
  const Case cases[] = {
      {FALSE, LOCK_STATE_UNLOCKED, 0, {'K'}, {"lock all"}},
      {TRUE, LOCK_STATE_UNLOCKED, 1, {'K'}, {"lock all forced"}},
      {TRUE, LOCK_STATE_PROVISIONAL, 0, {}, {"lock all forced"}},
  };
  for (const Case& c : cases) {
    m_ejected.clear();
    m_ejectResult = c.eject;
    FakeDialog dialog;
    dialog.state = c.state;
    // A worker with slot -1, run directly through StartBoxWorker rather than through a drive slot.
    auto worker = std::make_shared<BoxWorker>(-1, DriveJobKind::kUnmount);
    ASSERT_TRUE(StartBoxWorker(worker, [&dialog, &c](BoxWorker& w) {
      if (c.force)
        ForceLockAndRemoveThread(&dialog, w);
      else
        LockAndRemoveThread(&dialog, w);
    }));
    ASSERT_TRUE(WaitForBoxWorker(worker, 10000));
    std::vector<std::string> expected = c.calls;
    // With eject result 0 and K ejected, only the lock call is seen; eject result 1 or a
    // provisional state with no ejection adds the locked sequence. The second case gives lock all
    // forced, then state 0, hide, refresh and centre.
    if (c.eject != 0 || c.ejected.empty()) expected.insert(expected.end(), locked.begin(), locked.end());
    EXPECT_EQ(dialog.calls, expected);
    EXPECT_EQ(m_ejected, c.ejected);
  }
}

TEST_F(BoxWorkersTest, DeleteRemovesTheContainerAndTheFolderOnlyWhenNoOtherIsLeft) {
  {
    std::unique_lock lock(g_driveTableLock);
    // The base name decides which containers are deleted; it is set under the drive-table lock the
    // workers read it under.
    text::U16CopyToField(g_imageBaseNameW, 64, u"AB12");
  }
  const std::string folder = m_cFolder + "/$QMLV";
  makeContainerFile("AB12.vd");
  makeContainerFile("AB12.vd$");
  makeContainerFile("OTHER.vd");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\$QMLV", FILE_ATTRIBUTE_HIDDEN));
  // A hidden, read-only container must still be deleted, and the folder must keep its hidden
  // attribute.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\$QMLV\\AB12.vd", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));

  ASSERT_TRUE(StartDeleteBoxThread(2));
  auto report = m_window.next();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->code, static_cast<WPARAM>(CONSOLE_CODE_BOX_DELETED));
  EXPECT_EQ(report->letter, 'C');
  EXPECT_EQ(report->status, CONSOLE_STATUS_OK);
  EXPECT_FALSE(std::filesystem::exists(folder + "/AB12.vd"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/AB12.vd$"));
  // Only files with the base name go; OTHER.vd keeps the folder alive.
  EXPECT_TRUE(std::filesystem::exists(folder + "/OTHER.vd"));
  EXPECT_EQ(GetFileAttributesW(u"C:\\$QMLV"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
  const std::vector<std::u16string> expected = {u"Detele VDiskSafetybox LocalDisk C:\\$QMLV\\AB12.vd on C:\\$QMLV"};
  EXPECT_EQ(programLog(), expected);
  EXPECT_EQ(boxLog(), expected);

  // Once the last container is gone the folder goes, its log with it.
  std::filesystem::remove(folder + "/OTHER.vd");
  ASSERT_TRUE(StartDeleteBoxThread(2));
  report = m_window.next();
  ASSERT_TRUE(report);
  // The missing container is logged but still counts as success, and the empty folder is removed.
  EXPECT_EQ(report->status, CONSOLE_STATUS_OK);  // already gone is a success
  EXPECT_FALSE(std::filesystem::exists(folder));
  auto log = programLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], u"Delete: Image file of safetybox was not found.");
  EXPECT_FALSE(IsDriveJobRunning(2, DriveJobKind::kDelete));

  // A container that cannot be deleted is a failure, and keeps its folder.
  std::filesystem::create_directories(folder + "/AB12.vd");
  ASSERT_TRUE(StartDeleteBoxThread(2));
  report = m_window.next();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->status, CONSOLE_STATUS_FAILED);
  EXPECT_EQ(GetFileAttributesW(u"C:\\$QMLV"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
  // A failed delete adds no log line.
  EXPECT_EQ(programLog().size(), 2u);
}

TEST_F(BoxWorkersTest, OpenDriveHandsAnOpenBoxToTheUserSessionOnly) {
  std::vector<std::u16string> opened;
  std::mutex lock;
  boxjobs::SetUserSessionOpener([&](const std::u16string& path) {
    std::lock_guard<std::mutex> guard(lock);
    opened.push_back(path);
    return TRUE;
  });
  {
    std::unique_lock tableLock(g_driveTableLock);
    // Slots 2 and 3 hold drives C and D; the other items name slots left unfilled.
    g_driveTable[2] = DriveTableEntry{'C', DRIVE_KIND_LOCAL, 1, 'D', 0, 0};
    g_driveTable[3] = DriveTableEntry{'D', DRIVE_KIND_LOCAL, 1, 0, 0, 0};
  }
  // Items 30 and -1 name no filled slot and must open nothing.
  for (int item : {2, 3, 30, -1}) {
    std::shared_ptr<BoxWorker> worker = std::make_shared<BoxWorker>(-1, DriveJobKind::kMount);
    ASSERT_TRUE(StartBoxWorker(worker, [item](BoxWorker& w) { OpenDriveThread(item, w); }));
    ASSERT_TRUE(WaitForBoxWorker(worker, 10000));
  }
  // Cleared before the captured locals go out of scope.
  boxjobs::SetUserSessionOpener({});
  {
    std::unique_lock tableLock(g_driveTableLock);
    // Emptied so later tests see the table as it was.
    g_driveTable[2] = DriveTableEntry{};
    g_driveTable[3] = DriveTableEntry{};
  }
  EXPECT_EQ(opened, std::vector<std::u16string>{u"D:\\"});
}

}  // namespace
}  // namespace lockvane::test
