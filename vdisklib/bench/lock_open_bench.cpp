// Locking and opening a box of the default size (it fills its drive's free
// space: 256 GiB here) holding one small file, against ntfs-3g mounting and
// unmounting a plain image of the same size on the same kind of drive. The
// drives are tmpfs mounts of this benchmark's own, so nothing lands on the
// machine's disk. "box_s" is the box's time per operation (for the key pulled:
// until both drives' boxes are locked), "plain_s" the plain image's,
// "box/plain" their ratio; the goal is box_s <= 1. The key pulled also
// reports when the last mount of its boxes (each box's drive and the backing
// view under it) was gone: "last_mount_s" on average and "last_mount_max_s"
// at most; the goal is under 1 s, with the machine busy as well. With eight
// busy loops and a `dd ... conv=fsync` loop beside, the view going with its
// drive: 10-14 ms on average, 30 ms at most (quiet: 3-4 ms); while it went
// only once the volume had flushed and the container was synced, 78-99 ms
// and 132 ms at most here, and past a second with the container on a busy
// disk. The write, cold-read and
// create cases work through the opened box (opened after the plain image
// landed on its drive, so its container cannot grow) and through the plain
// image; "box_MiBps" and "plain_MiBps" (or files/s) are their throughputs in
// the median rounds (which of the two goes first alternates), "box/plain" the
// box's share. The format case, last, formats the opened
// box against the plain image.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "platform/drives/host_path.h"
#include "platform/fuse/connection_abort.h"
#include "platform/handles/stale_mounts.h"
#include "platform/vdiskdriver/driver_client.h"
#include "platform/volumes/format_ex.h"
#include "testsupport/fixed_drive.h"
#include "testsupport/held_file.h"
#include "testsupport/daemon_process.h"
#include "testsupport/side_by_side.h"
#include "testsupport/temp_machine.h"
#include "vdisklib/background_zeroing.h"
#include "vdisklib/qm_virtual_disk.h"

namespace {

using namespace lockvane;
using Clock = std::chrono::steady_clock;

constexpr char kDriveSize[] = "size=256g,mode=0700";

BOOLEAN ignoreProgress(int, DWORD, void*) { return 1; }

BOOLEAN g_formatted = 0;
BOOLEAN noteOutcome(int command, DWORD, void* outcome) {
  if (command == FMIFS_DONE && outcome != nullptr) g_formatted = *static_cast<const BOOLEAN*>(outcome);
  return 1;
}

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool isMounted(const std::string& folder) { return handles::IsMountPoint(folder); }

// A plain NTFS image served by ntfs-3g in the foreground, as the driver
// serves a box's volume.
struct PlainVolume {
  std::string image;
  std::string folder;
  pid_t pid = -1;

  bool mount() {
    std::vector<std::string> argv = {"/usr/bin/ntfs-3g", "-o", "no_detach,big_writes", image, folder};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return false;
    while (!isMounted(folder)) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // Down once ntfs-3g has flushed and ended.
  void unmount() {
    if (pid < 0) return;
    umount2(folder.c_str(), 0);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// One drive: a tmpfs holding a box of its whole free space and a plain image
// of the same size.
struct Drive {
  char letter = 0;
  char boxLetter = 0;
  std::string folder;
  std::u16string container;
  PlainVolume plain;
  bool mounted = false;

  bool prepare(testing::TempMachine& machine, char hostLetter, char box) {
    letter = hostLetter;
    boxLetter = box;
    folder = machine.folder() + "/" + static_cast<char>(hostLetter - 'A' + 'a');
    std::filesystem::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, kDriveSize) != 0) return false;
    mounted = true;
    std::filesystem::create_directories(folder + "/$QMLV");
    drives::AddDrive(testing::FixedNtfsDrive(
        hostLetter, folder, std::string("\\Device\\HarddiskVolume") + static_cast<char>('1' + hostLetter - 'C')));

    // The default box takes the drive's free space, in whole megabytes,
    // the last 512 bytes being its trailer.
    struct statvfs vfs {};
    if (statvfs(folder.c_str(), &vfs) != 0) return false;
    const std::uint64_t bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize / (1 << 20) * (1 << 20);
    const std::string boxFile = folder + "/$QMLV/box.vd";
    int fd = ::open(boxFile.c_str(), O_CREAT | O_RDWR, 0600);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) return false;
    close(fd);
    container = std::u16string(1, static_cast<char16_t>(hostLetter)) + u":\\$QMLV\\box.vd";
    if (!open()) return false;
    FormatEx((std::u16string(1, static_cast<char16_t>(boxLetter)) + u":\\").c_str(), 12, u"NTFS", u"", TRUE, 0,
             ignoreProgress);
    std::string host;
    if (!drives::ToHostPath(std::string(1, boxLetter) + ":\\note.txt", &host)) return false;
    std::ofstream(host) << "one small file";

    plain.image = folder + "/plain.img";
    plain.folder = folder + "/plain";
    std::filesystem::create_directories(plain.folder);
    fd = ::open(plain.image.c_str(), O_CREAT | O_RDWR, 0600);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes - 512)) != 0) return false;
    close(fd);
    if (std::system(("mkntfs -F -f -q -s 512 -c 4096 " + plain.image + " >/dev/null 2>&1").c_str()) != 0)
      return false;
    if (!plain.mount()) return false;
    std::ofstream(plain.folder + "/note.txt") << "one small file";
    plain.unmount();
    return true;
  }

  bool open() {
    BYTE key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<BYTE>(i * 5 + 1);
    return QM_VirtualDiskMount(0, 0, 0, 0, container.c_str(), 0, 2, key, 32, static_cast<DWORD>(letter - 'A'),
                               boxLetter, 0, 0, nullptr, 0) == 1;
  }

  bool lock(BYTE force = 0) { return QM_VirtualDiskUmount(boxLetter, force) == 1; }

  void release() {
    WCHAR image[260];
    if (QM_VirtualDiskStatus(boxLetter, image, 260) > 0) QM_VirtualDiskUmount(boxLetter, 1);
    plain.unmount();
    vdisk::WaitForZeroing();
    if (mounted) umount2(folder.c_str(), MNT_DETACH);
  }
};

struct Setup {
  testing::TempMachine machine;
  testing::DaemonProcess driver;
  Drive drives[2];
  bool ready = false;

  Setup() {
    ready = driver.start(LV_VDISKDRIVERD, {}, vdiskdriver::DriverSocketPath()) &&
            drives[0].prepare(machine, 'C', 'M') && drives[1].prepare(machine, 'D', 'N');
    // Each case starts with its boxes locked and their zeroing done.
    for (auto& d : drives) d.lock();
    vdisk::WaitForZeroing();
  }
  ~Setup() {
    for (auto& d : drives) d.release();
    driver.stop();
  }
};

Setup& setup() {
  static std::unique_ptr<Setup> s = std::make_unique<Setup>();
  return *s;
}

void report(benchmark::State& state, double box, double plain) {
  const double n = static_cast<double>(state.iterations());
  state.counters["box_s"] = box / n;
  state.counters["plain_s"] = plain / n;
  state.counters["box/plain"] = box / plain;
}

// The box's lock against ntfs-3g unmounting the plain image.
void BM_Lock(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) return state.SkipWithError("no box could be prepared");
  Drive& d = s.drives[0];
  double box = 0, plain = 0;
  for (auto _ : state) {
    if (!d.open() || !d.plain.mount()) return state.SkipWithError("open failed");
    auto start = Clock::now();
    if (!d.lock()) return state.SkipWithError("lock failed");
    box += seconds(start);
    start = Clock::now();
    d.plain.unmount();
    plain += seconds(start);
    vdisk::WaitForZeroing();
  }
  report(state, box, plain);
}

// The open of a box whose last lock has finished its zeroing.
void BM_Open(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) return state.SkipWithError("no box could be prepared");
  Drive& d = s.drives[0];
  double box = 0, plain = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!d.open()) return state.SkipWithError("open failed");
    box += seconds(start);
    start = Clock::now();
    if (!d.plain.mount()) return state.SkipWithError("plain mount failed");
    plain += seconds(start);
    d.plain.unmount();
    d.lock();
    vdisk::WaitForZeroing();
  }
  report(state, box, plain);
}

// The open that follows a lock at once, while that lock's zeroing runs.
void BM_OpenRightAfterLock(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) return state.SkipWithError("no box could be prepared");
  Drive& d = s.drives[0];
  double box = 0, plain = 0;
  for (auto _ : state) {
    if (!d.open()) return state.SkipWithError("open failed");
    if (!d.lock()) return state.SkipWithError("lock failed");
    auto start = Clock::now();
    if (!d.open()) return state.SkipWithError("open after lock failed");
    box += seconds(start);
    start = Clock::now();
    if (!d.plain.mount()) return state.SkipWithError("plain mount failed");
    plain += seconds(start);
    d.plain.unmount();
    d.lock();
    vdisk::WaitForZeroing();
  }
  report(state, box, plain);
}

// Looks every millisecond, from the pull on, for the last mount under the
// driver's folder (the boxes' drives and their views) to go.
class LastMountWatch {
 public:
  explicit LastMountWatch(const std::string& machine) {
    std::error_code ec;
    m_folder = std::filesystem::weakly_canonical(machine + "/vdisk", ec).string();
  }
  void start() {
    m_start = Clock::now();
    m_gone.reset();
    m_look = std::thread([this] {
      while (!handles::MountPointsUnder(m_folder).empty()) {
        if (seconds(m_start) > 30) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      m_gone = seconds(m_start);
    });
  }
  // Seconds from the pull until the last mount went; -1 when one stayed.
  double finish() {
    if (m_look.joinable()) m_look.join();
    return m_gone.value_or(-1);
  }

 private:
  std::string m_folder;
  Clock::time_point m_start;
  std::optional<double> m_gone;
  std::thread m_look;
};

// Every box locked by force side by side, as a key pull locks them; true
// when each letter went.
bool pullKey(Setup& s) {
  bool locked[2] = {false, false};
  std::thread other([&] { locked[1] = s.drives[1].lock(1); });
  locked[0] = s.drives[0].lock(1);
  other.join();
  return locked[0] && locked[1];
}

void reportLastMount(benchmark::State& state, const std::vector<double>& lastMount) {
  double sum = 0;
  double most = 0;
  for (double t : lastMount) {
    sum += t;
    most = std::max(most, t);
  }
  state.counters["last_mount_s"] = lastMount.empty() ? 0 : sum / static_cast<double>(lastMount.size());
  state.counters["last_mount_max_s"] = most;
}

// The key pulled: every box locked by force, side by side, until no letter
// is left; against unmounting both plain images.
void BM_KeyPulled(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) return state.SkipWithError("no box could be prepared");
  double box = 0, plain = 0;
  LastMountWatch watch(s.machine.folder());
  std::vector<double> lastMount;
  for (auto _ : state) {
    for (auto& d : s.drives)
      if (!d.open() || !d.plain.mount()) return state.SkipWithError("open failed");
    auto start = Clock::now();
    watch.start();
    const bool pulled = pullKey(s);
    box += seconds(start);
    lastMount.push_back(watch.finish());
    if (!pulled || lastMount.back() < 0) return state.SkipWithError("lock failed");
    start = Clock::now();
    for (auto& d : s.drives) d.plain.unmount();
    plain += seconds(start);
    vdisk::WaitForZeroing();
  }
  report(state, box, plain);
  reportLastMount(state, lastMount);
}

void endHolders(std::vector<pid_t>& holders) {
  for (pid_t holder : holders) testing::EndHolder(holder);
  holders.clear();
}

// The key pulled while a process holds a file open on every box: every box
// locked by force, side by side, until no letter is left; against the least that takes
// the plain images down as surely (umount -l, their connections ended, and
// ntfs-3g done flushing), with a file held open on each as well.
void BM_KeyPulledWithFilesHeldOpen(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) return state.SkipWithError("no box could be prepared");
  double box = 0, plain = 0;
  std::vector<pid_t> holders;
  LastMountWatch watch(s.machine.folder());
  std::vector<double> lastMount;
  for (auto _ : state) {
    for (auto& d : s.drives) {
      std::string boxRoot;
      if (!d.open() || !d.plain.mount() || !drives::ToHostPath(std::string(1, d.boxLetter) + ":\\", &boxRoot))
        return state.SkipWithError("open failed");
      for (const std::string& folder : {boxRoot, d.plain.folder}) {
        const pid_t holder = testing::HoldFileOpen(folder + "/held.txt");
        if (holder < 0) {
          endHolders(holders);
          return state.SkipWithError("no file could be held open");
        }
        holders.push_back(holder);
      }
    }
    auto start = Clock::now();
    watch.start();
    const bool pulled = pullKey(s);
    box += seconds(start);
    lastMount.push_back(watch.finish());
    if (!pulled || lastMount.back() < 0) {
      endHolders(holders);
      return state.SkipWithError("lock failed");
    }
    start = Clock::now();
    for (auto& d : s.drives) {
      const int abortFd = fuseio::OpenConnectionAbort(fuseio::MountConnection(d.plain.folder));
      umount2(d.plain.folder.c_str(), MNT_DETACH);
      fuseio::AbortConnection(abortFd);
      waitpid(d.plain.pid, nullptr, 0);
      d.plain.pid = -1;
    }
    plain += seconds(start);
    endHolders(holders);
    vdisk::WaitForZeroing();
  }
  report(state, box, plain);
  reportLastMount(state, lastMount);
}

void reportThroughput(benchmark::State& state, std::size_t bytes, const testing::SideBySide& times) {
  const double mib = static_cast<double>(bytes) / (1 << 20);
  state.counters["box_MiBps"] = mib / times.ours();
  state.counters["plain_MiBps"] = mib / times.reference();
  state.counters["box/plain"] = times.reference() / times.ours();
}

// A file of 128 MiB (as the growable box's benchmark writes) written in
// 1 MiB pieces and synced, through an opened default box (its drive cannot
// hold all of it, so every write reaches the container before it is
// acknowledged) against the plain image.
constexpr std::size_t kWriteBytes = 128u << 20;
constexpr std::size_t kWriteChunk = 1u << 20;

bool writeFile(const std::string& path) {
  std::vector<char> chunk(kWriteChunk, 'x');
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < kWriteBytes; done += kWriteChunk)
    ok = ::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
  ok = ok && fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

void BM_Write(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) return state.SkipWithError("no box could be prepared");
  Drive& d = s.drives[0];
  std::string boxFile;
  if (!d.open() || !d.plain.mount()) return state.SkipWithError("open failed");
  if (!drives::ToHostPath(std::string(1, d.boxLetter) + ":\\big.bin", &boxFile))
    return state.SkipWithError("no box path");
  const std::string plainFile = d.plain.folder + "/big.bin";
  // Seconds to write the file, or a negative number when it fails.
  auto timedWrite = [](const std::string& path) {
    const auto start = Clock::now();
    return writeFile(path) ? seconds(start) : -1.0;
  };
  testing::SideBySide times;
  for (auto _ : state) {
    if (!times.round([&] { return timedWrite(boxFile); }, [&] { return timedWrite(plainFile); }))
      return state.SkipWithError("write failed");
    std::filesystem::remove(boxFile);
    std::filesystem::remove(plainFile);
  }
  d.plain.unmount();
  d.lock();
  vdisk::WaitForZeroing();
  reportThroughput(state, kWriteBytes, times);
}

// A file read after the caches above the disks were dropped: through the
// opened default box (ntfs-3g deciphering the container as it reads) against
// the plain image.
constexpr std::size_t kReadBytes = 128u << 20;

void dropCache(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

bool makeFile(const std::string& path, std::size_t bytes) {
  std::vector<char> chunk(kWriteChunk, 'r');
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < bytes; done += kWriteChunk)
    ok = ::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
  ok = ok && fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// Seconds to read the whole file, or a negative number when it fails.
double readFile(const std::string& path, const std::vector<std::string>& below) {
  for (const auto& file : below) dropCache(file);
  dropCache(path);
  std::vector<char> chunk(kWriteChunk);
  auto start = Clock::now();
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  std::size_t total = 0;
  for (ssize_t n; (n = ::read(fd, chunk.data(), chunk.size())) > 0;) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total == kReadBytes ? seconds(start) : -1;
}

void BM_ColdRead(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) return state.SkipWithError("no box could be prepared");
  Drive& d = s.drives[0];
  std::string boxFile;
  if (!d.open() || !d.plain.mount()) return state.SkipWithError("open failed");
  if (!drives::ToHostPath(std::string(1, d.boxLetter) + ":\\read.bin", &boxFile))
    return state.SkipWithError("no box path");
  const std::string plainFile = d.plain.folder + "/read.bin";
  if (!makeFile(boxFile, kReadBytes) || !makeFile(plainFile, kReadBytes)) return state.SkipWithError("write failed");
  const std::string container = d.folder + "/$QMLV/box.vd";
  testing::SideBySide times;
  for (auto _ : state)
    if (!times.round([&] { return readFile(boxFile, {container}); },
                     [&] { return readFile(plainFile, {d.plain.image}); }))
      return state.SkipWithError("read failed");
  std::filesystem::remove(boxFile);
  std::filesystem::remove(plainFile);
  d.plain.unmount();
  d.lock();
  vdisk::WaitForZeroing();
  reportThroughput(state, kReadBytes, times);
}

// 1,000 files of 4 KiB made in one folder, through the opened default box
// against the plain image; removed again between rounds.
constexpr int kSmallFiles = 1000;
constexpr std::size_t kSmallFileBytes = 4096;

double createFiles(const std::string& folder) {
  std::vector<char> content(kSmallFileBytes, 'y');
  std::filesystem::create_directories(folder);
  auto start = Clock::now();
  for (int i = 0; i < kSmallFiles; ++i) {
    int fd = ::open((folder + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0) return -1;
    const bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    if (::close(fd) != 0 || !ok) return -1;
  }
  return seconds(start);
}

void BM_CreateFiles(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) return state.SkipWithError("no box could be prepared");
  Drive& d = s.drives[0];
  std::string boxFolder;
  if (!d.open() || !d.plain.mount()) return state.SkipWithError("open failed");
  if (!drives::ToHostPath(std::string(1, d.boxLetter) + ":\\small", &boxFolder))
    return state.SkipWithError("no box path");
  const std::string plainFolder = d.plain.folder + "/small";
  testing::SideBySide times;
  for (auto _ : state) {
    if (!times.round([&] { return createFiles(boxFolder); }, [&] { return createFiles(plainFolder); }))
      return state.SkipWithError("create failed");
    state.PauseTiming();
    std::filesystem::remove_all(boxFolder);
    std::filesystem::remove_all(plainFolder);
    state.ResumeTiming();
  }
  d.plain.unmount();
  d.lock();
  vdisk::WaitForZeroing();
  state.counters["box_files/s"] = kSmallFiles / times.ours();
  state.counters["plain_files/s"] = kSmallFiles / times.reference();
  state.counters["box/plain"] = times.reference() / times.ours();
}

// Formatting an opened box of the default size (mkntfs over the disk, then
// its volume mounted) against mkntfs on the plain image and ntfs-3g
// mounting it. Last: it leaves both volumes empty.
void BM_Format(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) return state.SkipWithError("no box could be prepared");
  Drive& d = s.drives[0];
  const std::u16string root = std::u16string(1, static_cast<char16_t>(d.boxLetter)) + u":\\";
  const std::string plainFormat = "mkntfs -F -f -q -s 512 -c 4096 " + d.plain.image + " >/dev/null 2>&1";
  double box = 0, plain = 0;
  for (auto _ : state) {
    if (!d.open()) return state.SkipWithError("open failed");
    g_formatted = 0;
    auto start = Clock::now();
    FormatEx(root.c_str(), 12, u"NTFS", u"", TRUE, 0, noteOutcome);
    box += seconds(start);
    if (g_formatted == 0) return state.SkipWithError("format failed");
    start = Clock::now();
    if (std::system(plainFormat.c_str()) != 0 || !d.plain.mount()) return state.SkipWithError("plain format failed");
    plain += seconds(start);
    d.plain.unmount();
    d.lock();
    vdisk::WaitForZeroing();
  }
  report(state, box, plain);
}

BENCHMARK(BM_Lock)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenRightAfterLock)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyPulled)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyPulledWithFilesHeldOpen)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdRead)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateFiles)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Format)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
