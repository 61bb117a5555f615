// The stand-in turns each FUSE request into the Dokan-shaped calls the
// system's file system expects. A recording file system shows which.
#include "platform/dokan/dokan.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dokan/mount_folder.h"
#include "platform/drives/drive_table.h"
#include "platform/handles/stale_mounts.h"
#include "testsupport/temp_machine.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace {

namespace fs = std::filesystem;
using lockvane::text::Utf16ToUtf8;

// One request the fake file system received. Paths are in backslash form converted from UTF-16,
// and a move records "from>to" as its path; tests filter these records by op.
struct Call {
  std::string op;
  std::string path;
  DWORD value = 0;   // disposition, replace flag, DeleteOnClose, WriteToEndOfFile, read length
  LONGLONG offset = 0;
};

// g_lock guards both g_calls and g_files. The fake callbacks run on the drive's threads while
// tests read from the test thread, so every shown access to either container takes this lock.
std::mutex g_lock;
std::vector<Call> g_calls;
// The only state the fake consults to decide whether a file exists, holding paths such as "\\log";
// fakeInfo derives sizes from name prefixes instead.
std::set<std::string> g_files;

// Takes g_lock itself, and std::mutex is not recursive, so callers must not hold it; that is why
// fakeCreate records before it locks.
void record(Call c) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls.push_back(std::move(c));
}

std::string name(const WCHAR* p) { return Utf16ToUtf8(p); }

int fakeCreate(const WCHAR* path, DWORD, DWORD, DWORD disposition, DWORD, DOKAN_FILE_INFO* info) {
  const std::string p = name(path);
  record({"CreateFile", p, disposition});
  std::lock_guard<std::mutex> lock(g_lock);
  const bool exists = g_files.count(p) != 0;
  if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) return -2;
  if (exists && disposition == CREATE_NEW) return -80;
  g_files.insert(p);
  info->Context = 1;
  return 0;
}

// Any directory path opens. It is recorded so the removal test can pair opens of "\\" with their
// closes.
int fakeOpenDirectory(const WCHAR* path, DOKAN_FILE_INFO* info) {
  record({"OpenDirectory", name(path)});
  info->Context = 1;
  return 0;
}

int fakeCleanup(const WCHAR* path, DOKAN_FILE_INFO* info) {
  record({"Cleanup", name(path), info->DeleteOnClose});
  if (info->DeleteOnClose) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_files.erase(name(path));
  }
  info->Context = 0;
  return 0;
}

// Recorded so tests can count releases against opens.
int fakeClose(const WCHAR* path, DOKAN_FILE_INFO* info) {
  record({"CloseFile", name(path)});
  info->Context = 0;
  return 0;
}

// Large reads of "\\ahead..." wait a little for another one to come, so a
// test sees how many the drive serves at once.
std::mutex g_aheadLock;
std::condition_variable g_aheadChanged;
// Number of large ahead reads currently inside meetOtherReads.
int g_aheadReading = 0;
// Highest value g_aheadReading has reached; the read-ahead test requires it to be at least 2.
int g_aheadMost = 0;

// Only reads longer than 512 KiB on paths starting "\\ahead" take part. Each one raises the
// counter, updates the peak, and then waits up to 300 ms for the peak to reach 2, so a second
// concurrent read releases both at once. Once the peak is 2, later reads pass without waiting. For
// example, two 1 MiB reads arriving together: the first sees a peak of 1 and waits, the second
// makes it 2 and notifies, and both return.
void meetOtherReads(const std::string& path, DWORD length) {
  if (path.rfind("\\ahead", 0) != 0 || length <= (512u << 10)) return;
  std::unique_lock<std::mutex> lock(g_aheadLock);
  g_aheadMost = std::max(g_aheadMost, ++g_aheadReading);
  g_aheadChanged.notify_all();
  g_aheadChanged.wait_for(lock, std::chrono::milliseconds(300), [] { return g_aheadMost >= 2; });
  --g_aheadReading;
}

int fakeRead(const WCHAR* path, void* buffer, DWORD length, DWORD* got, LONGLONG offset, DOKAN_FILE_INFO*) {
  record({"ReadFile", name(path), length, offset});
  meetOtherReads(name(path), length);
  std::memset(buffer, 'r', length);
  *got = length;
  return 0;
}

// Writes to "\\slow..." wait until the gate opens (or 10 s pass).
std::mutex g_gateLock;
std::condition_variable g_gateChanged;
// Starts open, so a "\\slow" write blocks only while a test has closed the gate.
bool g_gateOpen = true;
// Lets the slow-write test see that a write is parked inside the file system.
int g_waitingAtGate = 0;

// Counts itself and notifies before sleeping, so a test waiting on g_gateChanged for
// g_waitingAtGate > 0 knows a write is being held. The 10 s limit bounds the wait if the test
// stops before reopening the gate.
void waitAtGateFor(const std::string& path) {
  if (path.rfind("\\slow", 0) != 0) return;
  std::unique_lock<std::mutex> lock(g_gateLock);
  ++g_waitingAtGate;
  g_gateChanged.notify_all();
  g_gateChanged.wait_for(lock, std::chrono::seconds(10), [] { return g_gateOpen; });
  --g_waitingAtGate;
}

// Waits at the gate before recording, so a held write is not yet in g_calls. The recorded value is
// WriteToEndOfFile, which the append test expects to be 1 for O_APPEND writes.
int fakeWrite(const WCHAR* path, const void*, DWORD length, DWORD* written, LONGLONG offset, DOKAN_FILE_INFO* info) {
  waitAtGateFor(name(path));
  record({"WriteFile", name(path), info->WriteToEndOfFile, offset});
  *written = length;
  return 0;
}

// "\\nomem" and "\\broken" throw before anything is recorded; the exception test expects these to
// surface as ENOMEM and EIO. Any path other than the root that is missing from g_files fails with
// -2.
int fakeInfo(const WCHAR* path, BY_HANDLE_FILE_INFORMATION* out, DOKAN_FILE_INFO*) {
  const std::string p = name(path);
  // A file system that runs out of memory, or fails some other way, mid-call.
  if (p == "\\nomem") throw std::bad_alloc();
  if (p == "\\broken") throw std::runtime_error("broken");
  record({"GetFileInformation", p});
  std::lock_guard<std::mutex> lock(g_lock);
  *out = BY_HANDLE_FILE_INFORMATION{};
  // The root reports as a directory even when g_files is empty.
  if (p == "\\") {
    out->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    return 0;
  }
  if (g_files.count(p) == 0) return -2;
  out->dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  // Sizes come from the name: "\\big..." and "\\slow..." are 1 MiB (1u<<20 = 1048576),
  // "\\ahead..." is 16 MiB, and every other file is 0 bytes.
  if (p.rfind("\\big", 0) == 0 || p.rfind("\\slow", 0) == 0) out->nFileSizeLow = 1u << 20;
  if (p.rfind("\\ahead", 0) == 0) out->nFileSizeLow = 16u << 20;
  return 0;
}

// Copies the names out under the lock, then calls fill with g_lock released. Every file is listed
// whatever directory is asked for, with the leading backslash stripped, so "\\entry7" is returned
// as "entry7".
int fakeFind(const WCHAR* path, PFillFindData fill, DOKAN_FILE_INFO* info) {
  record({"FindFiles", name(path)});
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    names.assign(g_files.begin(), g_files.end());
  }
  for (const auto& n : names) {
    WIN32_FIND_DATAW data{};
    data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    lockvane::text::U16CopyToField(data.cFileName, MAX_PATH, lockvane::text::Utf8ToUtf16(n.substr(1)));
    fill(&data, info);
  }
  return 0;
}

// Only records the call; removal from g_files happens in fakeCleanup once DeleteOnClose is set.
int fakeDelete(const WCHAR* path, DOKAN_FILE_INFO*) {
  record({"DeleteFile", name(path)});
  return 0;
}

// The value field holds the replace flag. Without replace, an existing target fails with -183;
// otherwise the source name is dropped and the target added.
int fakeMove(const WCHAR* from, const WCHAR* to, BOOL replace, DOKAN_FILE_INFO*) {
  record({"MoveFile", name(from) + ">" + name(to), static_cast<DWORD>(replace)});
  std::lock_guard<std::mutex> lock(g_lock);
  if (!replace && g_files.count(name(to)) != 0) return -183;
  g_files.erase(name(from));
  g_files.insert(name(to));
  return 0;
}

// The new size is stored in the offset field.
int fakeSetEnd(const WCHAR* path, LONGLONG size, DOKAN_FILE_INFO*) {
  record({"SetEndOfFile", name(path), 0, size});
  return 0;
}

// Eleven callbacks are set; every other member stays null from the value-initialised struct.
DOKAN_OPERATIONS fakeOperations() {
  DOKAN_OPERATIONS o{};
  o.CreateFile = fakeCreate;
  o.OpenDirectory = fakeOpenDirectory;
  o.Cleanup = fakeCleanup;
  o.CloseFile = fakeClose;
  o.ReadFile = fakeRead;
  o.WriteFile = fakeWrite;
  o.GetFileInformation = fakeInfo;
  o.FindFiles = fakeFind;
  o.DeleteFile = fakeDelete;
  o.MoveFile = fakeMove;
  o.SetEndOfFile = fakeSetEnd;
  return o;
}

// Each test gets drive T:, served by DokanMain on m_thread over the fake callbacks, and starts
// with an empty call log and file set.
class DokanStandIn : public ::testing::Test {
 protected:
  // Waits up to about 5 s (1000 × 5 ms) for the library's list to show T:. The log and file set
  // are cleared only after that, so requests made while mounting do not appear in tests.
  void SetUp() override {
    m_options.Version = DOKAN_VERSION;
    m_options.Options = DOKAN_OPTION_KEEP_ALIVE | DOKAN_OPTION_REMOVABLE;
    m_options.MountPoint = u"T:";
    m_operations = fakeOperations();
    m_folder = lockvane::dokan::mountFolderFor('T');
    // m_result is written on the server thread and read by tests only after join.
    m_thread = std::thread([this] { m_result = DokanMain(&m_options, &m_operations); });
    for (int i = 0; i < 1000 && !listed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(listed());
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.clear();
    g_files.clear();
  }

  // Removing the mount point ends DokanMain so the join returns. A test that already removed the
  // drive and joined leaves the thread unjoinable, hence the check. The lazy unmount then detaches
  // anything still mounted on the folder.
  void TearDown() override {
    DokanRemoveMountPoint(u"T:");
    if (m_thread.joinable()) m_thread.join();
    ::umount2(m_folder.c_str(), MNT_DETACH);
  }

  // True only when the control list reports Status 1 and mount point T:. Used both to wait for the
  // mount and to confirm the drive has gone.
  static bool listed() {
    DOKAN_CONTROL control{};
    control.Type = DOKAN_CONTROL_LIST;
    return DokanMountControl(&control) && control.Status == 1 && std::u16string(control.MountPoint) == u"T:";
  }

  // Returns the calls of one op and clears the whole log, including every other op. No op is
  // empty, so callsOf("") just empties the log.
  std::vector<Call> callsOf(const std::string& op) {
    std::lock_guard<std::mutex> lock(g_lock);
    std::vector<Call> out;
    for (const auto& c : g_calls)
      if (c.op == op) out.push_back(c);
    g_calls.clear();
    return out;
  }

  // Makes a file exist for the fake without going through the drive, so nothing is recorded.
  void touch(const std::string& leaf) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_files.insert("\\" + leaf);
  }

  // A member, so it is created before SetUp runs and destroyed after TearDown.
  lockvane::testing::TempMachine m_machine;
  DOKAN_OPTIONS m_options{};
  DOKAN_OPERATIONS m_operations{};
  std::string m_folder;
  std::thread m_thread;
  // Stays 99 until DokanMain returns.
  int m_result = 99;
};

// Kills and reaps a forked server when the test ends, however it ends.
struct Reaper {
  // waitpid runs only when kill succeeds, so a child the test already reaped is not waited for
  // again.
  pid_t pid;
  ~Reaper() {
    if (::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
  }
};

// The drive on letter is mounted and answers (the fake drive has no files).
bool served(char letter) {
  // The stat result and errno are tested before IsMountPoint runs. ENOENT for a missing name is an
  // answer from the fake, which has no files here; an unserved mount would not give that answer.
  const std::string folder = lockvane::dokan::mountFolderFor(letter);
  struct stat st {};
  return ::stat((folder + "/probe").c_str(), &st) != 0 && errno == ENOENT && lockvane::handles::IsMountPoint(folder);
}

// Polls every 5 ms up to 3000 times (about 15 s) and returns one final check, so a condition met
// at the limit still counts.
bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

}  // namespace

// Each case uses a fresh leaf (f0, f1, ...), so earlier cases do not affect existence. callsOf("")
// empties the log just before the open, and the disposition of the last CreateFile is compared.
// For example, "open existing with O_CREAT" opens f4, which was touched, and expects OPEN_EXISTING
// rather than OPEN_ALWAYS.
TEST_F(DokanStandIn, OpenFlagsBecomeDispositions) {
  struct Case {
    const char* what;
    bool exists;
    int flags;
    DWORD disposition;
  };
  const Case cases[] = {
      {"create exclusive", false, O_CREAT | O_EXCL | O_WRONLY, CREATE_NEW},
      {"create or truncate", false, O_CREAT | O_TRUNC | O_WRONLY, CREATE_ALWAYS},
      {"create if missing", false, O_CREAT | O_WRONLY, OPEN_ALWAYS},
      {"open existing", true, O_RDONLY, OPEN_EXISTING},
      {"open existing with O_CREAT", true, O_CREAT | O_RDWR, OPEN_EXISTING},
      {"truncate existing", true, O_TRUNC | O_WRONLY, TRUNCATE_EXISTING},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string leaf = "f" + std::to_string(n++);
    if (c.exists) touch(leaf);
    callsOf("");
    const int fd = ::open((m_folder + "/" + leaf).c_str(), c.flags | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << c.what;
    ::close(fd);
    const auto creates = callsOf("CreateFile");
    ASSERT_FALSE(creates.empty()) << c.what;
    EXPECT_EQ(creates.back().value, c.disposition) << c.what;
  }
}

// "log" is touched so that the opens without O_CREAT find it. The O_APPEND write must arrive with
// WriteToEndOfFile set (1), and the pwrite must arrive unflagged (0) with its offset 4097
// unchanged.
TEST_F(DokanStandIn, AppendsAreMarkedAndPositionedWritesCarryTheirOffset) {
  touch("log");
  const std::string path = m_folder + "/log";
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  ::close(fd);
  fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "xyz", 3, 4097), 3);
  ::close(fd);
  const auto writes = callsOf("WriteFile");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].value, 1u);
  EXPECT_EQ(writes[1].value, 0u);
  EXPECT_EQ(writes[1].offset, 4097);
}

// Reads the file from start to end in pieces of 128 KiB, as a program that
// copies it does; the bytes read, or 0 when it cannot be opened.
static std::size_t readThrough(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::vector<char> piece(128u << 10);
  std::size_t total = 0;
  ssize_t n;
  while ((n = ::read(fd, piece.data(), piece.size())) > 0) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

// The kernel's own read-ahead would ask for a file read through in pieces of
// 128 KiB, each a request of its own.
TEST_F(DokanStandIn, AFileReadThroughIsAskedForInPiecesLargerThan128KiB) {
  touch("big");
  EXPECT_EQ(readThrough(m_folder + "/big"), 1u << 20);
  DWORD largest = 0;
  for (const auto& c : callsOf("ReadFile")) largest = std::max(largest, c.value);
  EXPECT_GT(largest, 128u << 10);
}

// Read-ahead comes several requests at once; served one after another, the
// reader would wait for each in turn.
TEST_F(DokanStandIn, TheReadAheadOfAFileReadThroughIsServedSeveralRequestsAtOnce) {
  touch("ahead");
  EXPECT_EQ(readThrough(m_folder + "/ahead"), 16u << 20);
  std::lock_guard<std::mutex> lock(g_aheadLock);
  EXPECT_GE(g_aheadMost, 2);
}

// The refused rename onto the existing b is expected to produce no MoveFile at all. Only a>c with
// replace FALSE and c>b with replace TRUE, since plain rename may replace, are recorded.
TEST_F(DokanStandIn, RenamesDeletesAndTruncation) {
  touch("a");
  touch("b");
  const std::string a = m_folder + "/a";
  const std::string b = m_folder + "/b";
  const std::string c = m_folder + "/c";
  EXPECT_NE(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, c.c_str(), RENAME_NOREPLACE), 0);
  EXPECT_EQ(::rename(c.c_str(), b.c_str()), 0);
  const auto moves = callsOf("MoveFile");
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].path, "\\a>\\c");
  EXPECT_EQ(moves[0].value, static_cast<DWORD>(FALSE));
  EXPECT_EQ(moves[1].path, "\\c>\\b");
  EXPECT_EQ(moves[1].value, static_cast<DWORD>(TRUE));

  // One truncate must arrive as exactly one SetEndOfFile carrying size 100.
  EXPECT_EQ(::truncate(b.c_str(), 100), 0);
  const auto ends = callsOf("SetEndOfFile");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].offset, 100);

  // Unlink must produce both a DeleteFile and a Cleanup with DeleteOnClose 1 for "\\b". That
  // cleanup erases b from g_files, so the final stat fails.
  EXPECT_EQ(::unlink(b.c_str()), 0);
  {
    std::lock_guard<std::mutex> lock(g_lock);
    bool deleted = false, cleanedWithDelete = false;
    for (const auto& c : g_calls) {
      deleted |= c.op == "DeleteFile" && c.path == "\\b";
      cleanedWithDelete |= c.op == "Cleanup" && c.path == "\\b" && c.value == 1;
    }
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(cleanedWithDelete);
  }
  struct stat st {};
  EXPECT_NE(::stat(b.c_str(), &st), 0);
}

// A listing too long for one kernel request is handed out in pieces from one
// FindFiles, each name once, with its attributes, so a stat of every entry
// (ls -l) asks the file system almost nothing more. Read again from the
// start, it is taken afresh.
TEST_F(DokanStandIn, ALongListingComesWholeWithItsAttributes) {
  constexpr int kEntries = 3000;
  for (int i = 0; i < kEntries; ++i) touch("entry" + std::to_string(i));
  callsOf("");
  DIR* dir = ::opendir(m_folder.c_str());
  ASSERT_NE(dir, nullptr);
  // A multiset, so a name handed out twice would be counted twice.
  std::multiset<std::string> seen;
  while (dirent* d = ::readdir(dir)) {
    struct stat st {};
    EXPECT_EQ(::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW), 0) << d->d_name;
    seen.insert(d->d_name);
  }
  // Exactly kEntries also means no "." or ".." entries are expected from this drive.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kEntries));
  for (int i = 0; i < kEntries; ++i) EXPECT_EQ(seen.count("entry" + std::to_string(i)), 1u) << i;
  std::size_t finds = 0, lookups = 0;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    for (const auto& c : g_calls) {
      finds += c.op == "FindFiles" ? 1 : 0;
      lookups += c.op == "GetFileInformation" ? 1 : 0;
    }
    g_calls.clear();
  }
  EXPECT_EQ(finds, 1u);
  // kEntries / 10 is 300, so most of the 3000 fstatat calls must be answered without
  // GetFileInformation.
  EXPECT_LT(lookups, static_cast<std::size_t>(kEntries / 10));

  touch("late");
  ::rewinddir(dir);
  bool late = false;
  while (dirent* d = ::readdir(dir)) late |= std::string(d->d_name) == "late";
  ::closedir(dir);
  EXPECT_TRUE(late);
  // The first pass's FindFiles were cleared from the log above, so the single call counted here
  // comes from the rewind.
  EXPECT_EQ(callsOf("FindFiles").size(), 1u);
}

// Per the cases, std::bad_alloc becomes ENOMEM and another exception becomes EIO. The drive must
// then still answer a stat of "after" and stay listed.
TEST_F(DokanStandIn, AnExceptionFailsItsRequestAndTheDriveStaysUp) {
  struct Case {
    const char* leaf;
    int error;
  };
  for (const Case& c : {Case{"nomem", ENOMEM}, Case{"broken", EIO}}) {
    struct stat st {};
    errno = 0;
    EXPECT_EQ(::stat((m_folder + "/" + c.leaf).c_str(), &st), -1) << c.leaf;
    EXPECT_EQ(errno, c.error) << c.leaf;
  }
  touch("after");
  struct stat st {};
  EXPECT_EQ(::stat((m_folder + "/after").c_str(), &st), 0);
  EXPECT_TRUE(listed());
}

// An unknown letter is refused, and a lower-case "t:" matches T:. After this, TearDown's removal
// finds no drive and the thread is no longer joinable.
TEST_F(DokanStandIn, RemovingTheMountPointEndsDokanMain) {
  EXPECT_FALSE(DokanRemoveMountPoint(u"Q:"));
  EXPECT_TRUE(DokanRemoveMountPoint(u"t:"));
  m_thread.join();
  EXPECT_EQ(m_result, DOKAN_SUCCESS);
  EXPECT_FALSE(listed());
}

// A drive whose connection is ended under it (aborted through the kernel's
// fusectl) ends DokanMain and leaves no dead mount on its folder: the library
// does not unmount an ended connection.
TEST_F(DokanStandIn, ADriveWhoseConnectionWasEndedLeavesNoDeadMount) {
  struct stat st {};
  ASSERT_EQ(::stat(m_folder.c_str(), &st), 0);
  // The minor number of the mounted folder's device names the connection's directory under
  // /sys/fs/fuse/connections.
  const std::string abort = "/sys/fs/fuse/connections/" + std::to_string(minor(st.st_dev)) + "/abort";
  {
    std::ofstream out(abort);
    ASSERT_TRUE(out.is_open()) << abort;
    out << "1";
  }
  m_thread.join();
  EXPECT_FALSE(listed());
  EXPECT_FALSE(lockvane::handles::IsMountPoint(m_folder));
  EXPECT_FALSE(lockvane::handles::MountConnectionEnded(m_folder));
}

// What was closed right before the drive goes still reaches the file system:
// the release the kernel sends after the close is answered before the
// unmount ends the connection.
TEST_F(DokanStandIn, FilesClosedJustBeforeTheRemovalAreClosedOnTheDrive) {
  // Each round opens and closes a file and the root folder. Multisets are used because "\\" is
  // opened once per round and must be closed as many times as it was opened.
  constexpr int kFiles = 40;
  for (int i = 0; i < kFiles; ++i) touch("closed" + std::to_string(i));
  callsOf("");
  for (int i = 0; i < kFiles; ++i) {
    const int fd = ::open((m_folder + "/closed" + std::to_string(i)).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    DIR* dir = ::opendir((m_folder + "/").c_str());
    ASSERT_NE(dir, nullptr);
    ::closedir(dir);
  }
  EXPECT_TRUE(DokanRemoveMountPoint(u"T:"));
  m_thread.join();
  std::multiset<std::string> opened, closed;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    for (const Call& call : g_calls) {
      if (call.op == "CreateFile" || call.op == "OpenDirectory") opened.insert(call.path);
      if (call.op == "CloseFile") closed.insert(call.path);
    }
  }
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(closed.count("\\closed" + std::to_string(i)), 1u) << i;
  EXPECT_EQ(closed.count("\\"), opened.count("\\")) << "a release of the folder was lost";
}

// The descriptor stays open across the removal; DokanMain still ends, and a later pwrite on it
// must fail.
TEST_F(DokanStandIn, RemovingABusyDriveEndsDokanMainAndFailsItsOpenFiles) {
  const std::string path = m_folder + "/held";
  const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(DokanRemoveMountPoint(u"T:"));
  m_thread.join();
  EXPECT_FALSE(listed());
  EXPECT_LT(::pwrite(fd, "x", 1, 0), 0);
  ::close(fd);
}

// A large write that takes long runs on a worker of its own: the drive
// keeps answering names, reads and other files' writes meanwhile.
TEST_F(DokanStandIn, ASlowWriteHoldsUpNeitherNamesNorOtherTransfers) {
  touch("slow");
  touch("big");
  touch("after");
  {
    std::lock_guard<std::mutex> lock(g_gateLock);
    g_gateOpen = false;
  }
  const std::vector<char> piece(128 << 10, 'w');
  std::thread slow([&] {
    const int fd = ::open((m_folder + "/slow").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      EXPECT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
      ::close(fd);
    }
  });
  {
    std::unique_lock<std::mutex> lock(g_gateLock);
    ASSERT_TRUE(g_gateChanged.wait_for(lock, std::chrono::seconds(10), [] { return g_waitingAtGate > 0; }));
  }
  struct stat st {};
  EXPECT_EQ(::stat((m_folder + "/after").c_str(), &st), 0);
  std::vector<char> back(piece.size());
  const int fd = ::open((m_folder + "/big").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::read(fd, back.data(), back.size()), static_cast<ssize_t>(back.size()));
  EXPECT_EQ(::pwrite(fd, piece.data(), piece.size(), 0), static_cast<ssize_t>(piece.size()));
  ::close(fd);
  {
    std::lock_guard<std::mutex> lock(g_gateLock);
    EXPECT_GT(g_waitingAtGate, 0) << "the slow write ended before the others were answered";
    g_gateOpen = true;
  }
  g_gateChanged.notify_all();
  slow.join();
}

// Mount points "1:", "MM" and an empty string must return DOKAN_DRIVE_LETTER_ERROR, and a control
// request of Type 3 must fail.
TEST(DokanMainArguments, BadMountPointsAreRefused) {
  lockvane::testing::TempMachine machine;
  DOKAN_OPERATIONS ops = fakeOperations();
  for (const char16_t* bad : {u"1:", u"MM", u""}) {
    DOKAN_OPTIONS options{};
    options.Version = DOKAN_VERSION;
    options.MountPoint = bad;
    EXPECT_EQ(DokanMain(&options, &ops), DOKAN_DRIVE_LETTER_ERROR) << Utf16ToUtf8(bad);
  }
  DOKAN_CONTROL control{};
  control.Type = 3;
  EXPECT_FALSE(DokanMountControl(&control));
}

// A server killed outright leaves its letter taken and its mount with the
// connection ended; the next mount on that letter takes both back. The
// machine folder is a small tmpfs of the test's own.
TEST(DokanAbandonedLetter, ADriveOfAKilledServerIsReclaimedByTheNextMount) {
  lockvane::testing::TempMachine machine;
  // Mounts a private 16 MiB tmpfs on the machine folder, so the drive table and mounts left by a
  // killed server stay inside the test.
  ASSERT_EQ(::mount("tmpfs", machine.folder().c_str(), "tmpfs", 0, "size=16m,mode=0700"), 0);
  const std::string folder = lockvane::dokan::mountFolderFor('U');
  DOKAN_OPERATIONS ops = fakeOperations();
  DOKAN_OPTIONS options{};
  options.Version = DOKAN_VERSION;
  options.MountPoint = u"U:";

  const pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    // PR_SET_PDEATHSIG makes the child die with its parent, so a failed test leaves no server
    // running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    _exit(DokanMain(&options, &ops));
  }
  Reaper reaper{server};
  ASSERT_TRUE(waitFor([] { return served('U'); }));
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  ASSERT_EQ(::waitpid(server, nullptr, 0), server);
  lockvane::drives::DriveRecord left;
  ASSERT_TRUE(lockvane::drives::GetDrive('U', &left));  // what the dead server left
  EXPECT_TRUE(lockvane::handles::MountConnectionEnded(folder));

  std::atomic<int> result{99};
  std::thread again([&] { result = DokanMain(&options, &ops); });
  auto listedU = [] {
    DOKAN_CONTROL control{};
    control.Type = DOKAN_CONTROL_LIST;
    return DokanMountControl(&control) && control.Status == 1 && std::u16string(control.MountPoint) == u"U:";
  };
  bool up = false;
  // Up to 6000 × 5 ms (30 s), ending early if DokanMain returns. The drive counts as up only when
  // it is listed and its connection is live again.
  for (int i = 0; i < 6000 && !up && result == 99; ++i) {
    up = listedU() && !lockvane::handles::MountConnectionEnded(folder);
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(up);
  // Removal is retried every 20 ms until DokanMain returns, so a removal that fails does not leave
  // the thread hanging at join.
  while (result == 99) {
    DokanRemoveMountPoint(u"U:");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  again.join();
  EXPECT_EQ(result, DOKAN_SUCCESS);
  // Lazily unmounts whatever is still mounted under the machine folder.
  for (const auto& point : lockvane::handles::MountPointsUnder(machine.folder())) ::umount2(point.c_str(), MNT_DETACH);
}

// A program killed outright again and again, each time with its drive on
// another letter: at each start the letters its dead runs held are free
// again, a drive this process serves is left alone, and the next run's
// drive comes up. On a small tmpfs of the test's own.
TEST(DokanAbandonedLetter, EveryLetterAKilledProgramLeftIsFreedAtTheNextStart) {
  lockvane::testing::TempMachine machine;
  ASSERT_EQ(::mount("tmpfs", machine.folder().c_str(), "tmpfs", 0, "size=16m,mode=0700"), 0);
  DOKAN_OPERATIONS ops = fakeOperations();
  // Another program's drive, alive all along.
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    DOKAN_OPTIONS options{};
    options.Version = DOKAN_VERSION;
    options.MountPoint = u"Z:";
    _exit(DokanMain(&options, &ops));
  }
  Reaper reaper{other};
  ASSERT_TRUE(waitFor([] { return served('Z'); }));
  auto takenLetters = [] {
    std::string letters;
    for (const auto& drive : lockvane::drives::ListDrives())
      if (drive.target.rfind(lockvane::dokan::kDriveTargetPrefix, 0) == 0) letters += drive.letter;
    return letters;
  };

  for (int run = 0; run < 30; ++run) {
    // Letters D through W ('D' + 19); runs 20 to 29 reuse D through M, so a letter freed earlier
    // must be taken again.
    const char letter = static_cast<char>('D' + run % 20);
    const std::u16string mountPoint{static_cast<char16_t>(letter), u':'};
    DOKAN_OPTIONS options{};
    options.Version = DOKAN_VERSION;
    options.MountPoint = mountPoint.c_str();
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      _exit(DokanMain(&options, &ops));
    }
    const bool up = waitFor([letter] { return served(letter); });
    ::kill(program, SIGKILL);
    ASSERT_EQ(::waitpid(program, nullptr, 0), program);
    // Asserted only after the kill and reap, so a failed run leaves no child behind.
    ASSERT_TRUE(up) << "run " << run << " on " << letter;

    DokanReleaseAbandonedDrives();  // the next run's start
    // Among drives whose target starts with kDriveTargetPrefix, only the living Z: may remain, and
    // its folder must be the only mount under the parent.
    EXPECT_EQ(takenLetters(), "Z") << "run " << run;
    EXPECT_EQ(lockvane::handles::MountPointsUnder(lockvane::dokan::mountFolderParent()),
              std::vector<std::string>{lockvane::dokan::mountFolderFor('Z')})
        << "run " << run;
    EXPECT_TRUE(served('Z')) << "run " << run;
  }
  for (const auto& point : lockvane::handles::MountPointsUnder(machine.folder())) ::umount2(point.c_str(), MNT_DETACH);
}

// A removal that comes while the drive is still being mounted is not lost:
// DokanMain ends once the mount is done, and never serves.
TEST(DokanRemoval, ARemovalWhileTheDriveIsBeingMountedEndsDokanMain) {
  lockvane::testing::TempMachine machine;
  DOKAN_OPERATIONS ops = fakeOperations();
  DOKAN_OPTIONS options{};
  options.Version = DOKAN_VERSION;
  options.MountPoint = u"V:";
  const std::string folder = lockvane::dokan::mountFolderFor('V');
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> result{99};
    std::thread server([&] { result = DokanMain(&options, &ops); });
    while (result == 99 && !DokanRemoveMountPoint(u"V:")) std::this_thread::yield();
    for (int i = 0; i < 2000 && result == 99; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_NE(result.load(), 99) << round;
    while (result == 99) {  // not to leave a drive behind when the test fails
      DokanRemoveMountPoint(u"V:");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server.join();
    // Each round must end cleanly: success, no mount left on the folder, and no drive record for
    // V.
    EXPECT_EQ(result.load(), DOKAN_SUCCESS) << round;
    EXPECT_FALSE(lockvane::handles::IsMountPoint(folder)) << round;
    lockvane::drives::DriveRecord drive;
    EXPECT_FALSE(lockvane::drives::GetDrive('V', &drive)) << round;
  }
}
