// The cloud drive against its references, all over one tmpfs, in the same
// run and in turns: a bare FUSE passthrough (bindfs) over a plain folder, and
// gocryptfs. Workloads: creating and deleting 1,000 files of 4 KiB, a long
// listing of them, writing 128 MiB with fsync, reading it back after its
// cached pages were dropped, 4 KiB random writes, and the drive taken down
// on a key pull (last, against umount -l of bindfs). Each counter
// "vs_<reference>" is the reference's median time / the drive's median time
// (above 1: the drive is faster). Needs root, /dev/fuse, bindfs and gocryptfs.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/cloud/mapping_disk.h"
#include "platform/dokan/mount_folder.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"
#include "testsupport/held_file.h"
#include "testsupport/side_by_side.h"

namespace {

namespace fs = std::filesystem;
using lockvane::testing::Median;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 1000;
constexpr uid_t kPerson = 65534;  // nobody
constexpr std::size_t kSmall = 4096;
constexpr std::size_t kBig = 128u << 20;
constexpr std::size_t kPiece = 128u << 10;

enum Target { kDrive, kBindfs, kGocryptfs, kTargets };
constexpr std::array<const char*, kTargets> kTargetNames = {"drive", "bindfs", "gocryptfs"};

class Drives {
 public:
  Drives() {
    std::string tmpl = (fs::temp_directory_path() / "cloud-drive-bench-XXXXXX").string();
    m_top = mkdtemp(tmpl.data());
    fs::create_directories(m_top / "tmpfs");
    if (::mount("tmpfs", (m_top / "tmpfs").c_str(), "tmpfs", 0, "size=1g") != 0) return;
    m_tmpfs = true;
    setenv("LOCKVANE_MACHINE", (m_top / "machine").c_str(), 1);
    for (const char* d : {"box", "gcipher", "plain"}) fs::create_directories(m_top / "tmpfs" / d);
    // The box is a person's, in their sync folder, as on a user's machine:
    // the drive serves it with that person's rights.
    if (::chown((m_top / "tmpfs").c_str(), kPerson, kPerson) != 0 ||
        ::chown((m_top / "tmpfs" / "box").c_str(), kPerson, kPerson) != 0)
      return;
    for (const char* d : {"gplain", "bplain"}) fs::create_directories(m_top / d);
    std::ofstream(m_top / "pass") << "benchmark password\n";
    const std::string init = "gocryptfs -q -init -scryptn 10 -passfile " + (m_top / "pass").string() + " " +
                             (m_top / "tmpfs" / "gcipher").string();
    const std::string mount = "gocryptfs -q -passfile " + (m_top / "pass").string() + " " +
                              (m_top / "tmpfs" / "gcipher").string() + " " + (m_top / "gplain").string();
    m_gocryptfs = std::system(init.c_str()) == 0 && std::system(mount.c_str()) == 0;
    mountDrives();
  }
  // Mounts the drive and bindfs (again).
  void mountDrives() {
    const std::string bind = "bindfs " + (m_top / "tmpfs" / "plain").string() + " " + (m_top / "bplain").string();
    m_bindfs = std::system(bind.c_str()) == 0;
    MappingDiskOptions o{};
    o.mountPoint[0] = u'M';
    o.mountPoint[1] = u':';
    BYTE key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<BYTE>(i);
    m_drive = lockvane::cloud::mountBoxFolder(o, key, u"Box",
                                              lockvane::text::Utf8ToUtf16((m_top / "tmpfs" / "box").string())) ==
              ERROR_SUCCESS;
  }
  // The drive taken down as a key pull takes it: its box unmapped, the
  // drive removed once it has none left.
  void pullDrive() {
    if (m_drive) lockvane::cloud::unmountBoxFolder(u"Box");
    m_drive = false;
  }
  // bindfs taken off its folder at once (umount -l); it ends by itself.
  void detachBindfs() {
    if (m_bindfs) ::umount2((m_top / "bplain").c_str(), MNT_DETACH);
    m_bindfs = false;
  }
  ~Drives() {
    if (m_drive) lockvane::cloud::unmountBoxFolder(u"Box");
    ::umount2(lockvane::dokan::mountFolderFor('M').c_str(), MNT_DETACH);
    if (m_gocryptfs) ::umount2((m_top / "gplain").c_str(), MNT_DETACH);
    if (m_bindfs) ::umount2((m_top / "bplain").c_str(), MNT_DETACH);
    if (m_tmpfs) ::umount2((m_top / "tmpfs").c_str(), MNT_DETACH);
    fs::remove_all(m_top);
  }
  const char* problem() const {
    if (!m_tmpfs) return "no tmpfs (root needed)";
    if (!m_gocryptfs) return "gocryptfs could not be set up";
    if (!m_bindfs) return "bindfs could not be set up";
    if (!m_drive) return "the drive could not be mounted (/dev/fuse needed)";
    return nullptr;
  }
  fs::path folder(Target t) const {
    switch (t) {
      case kDrive: return fs::path(lockvane::dokan::mountFolderFor('M')) / "Box";
      case kBindfs: return m_top / "bplain";
      default: return m_top / "gplain";
    }
  }

 private:
  fs::path m_top;
  bool m_tmpfs = false;
  bool m_gocryptfs = false;
  bool m_bindfs = false;
  bool m_drive = false;
};

Drives& drives() {
  static Drives d;
  return d;
}

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string nameOf(int i) { return "file" + std::to_string(i); }

bool createFiles(const fs::path& folder) {
  static const std::vector<char> data(kSmall, 'y');
  for (int i = 0; i < kFiles; ++i) {
    const int fd = ::open((folder / nameOf(i)).c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ::close(fd);
    if (!ok) return false;
  }
  return true;
}

bool deleteFiles(const fs::path& folder) {
  for (int i = 0; i < kFiles; ++i)
    if (::unlink((folder / nameOf(i)).c_str()) != 0) return false;
  return true;
}

// readdir and an lstat of every entry, as ls -l does.
bool listLong(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  int seen = 0;
  while (dirent* d = ::readdir(dir)) {
    struct stat st {};
    if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) ++seen;
  }
  ::closedir(dir);
  return seen >= kFiles;
}

bool writeBig(const fs::path& p) {
  std::vector<char> piece(kPiece, 'x');
  const int fd = ::open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < kBig; done += kPiece)
    ok = ::write(fd, piece.data(), kPiece) == static_cast<ssize_t>(kPiece);
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  return ok;
}

// The file's pages leave the cache, so the read that follows goes through
// the file system.
bool dropCached(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return ok;
}

bool readBig(const fs::path& p) {
  std::vector<char> piece(kPiece);
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t total = 0;
  ssize_t n;
  while ((n = ::read(fd, piece.data(), kPiece)) > 0) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total == kBig;
}

bool randomWrites(const fs::path& p) {
  std::vector<char> block(4096, 'r');
  std::mt19937 rng(7);
  const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  for (int i = 0; ok && i < 2000; ++i)
    ok = ::pwrite(fd, block.data(), block.size(), static_cast<off_t>(rng() % (kBig / 4096)) * 4096) == 4096;
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  return ok;
}

// Times `timed` on every target, starting with a different one each
// iteration; `before` and `after` run untimed around it.
template <typename Before, typename Timed, typename After>
void sideBySide(benchmark::State& state, Before before, Timed timed, After after, std::size_t bytes) {
  if (const char* problem = drives().problem()) {
    state.SkipWithError(problem);
    return;
  }
  std::array<std::vector<double>, kTargets> times;
  int round = 0;
  for (auto _ : state) {
    for (int k = 0; k < kTargets; ++k) {
      const Target t = static_cast<Target>((round + k) % kTargets);
      const fs::path folder = drives().folder(t);
      if (!before(folder)) {
        state.SkipWithError(("set-up failed on " + folder.string()).c_str());
        return;
      }
      const auto start = Clock::now();
      const bool ok = timed(folder);
      const double s = seconds(start);
      if (!ok || !after(folder)) {
        state.SkipWithError(("the run failed on " + folder.string()).c_str());
        return;
      }
      times[t].push_back(s);
    }
    ++round;
    state.SetIterationTime(times[kDrive].back());
  }
  const double drive = Median(times[kDrive]);
  for (int t = 0; t < kTargets; ++t) {
    state.counters[std::string(kTargetNames[t]) + "_s"] = Median(times[t]);
    if (t != kDrive) state.counters[std::string("vs_") + kTargetNames[t]] = drive > 0 ? Median(times[t]) / drive : 0;
  }
  if (bytes != 0) state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

bool nothing(const fs::path&) { return true; }

void Create1000Files(benchmark::State& state) { sideBySide(state, nothing, createFiles, deleteFiles, 0); }
void Delete1000Files(benchmark::State& state) { sideBySide(state, createFiles, deleteFiles, nothing, 0); }
void ListLong1000Files(benchmark::State& state) { sideBySide(state, createFiles, listLong, deleteFiles, 0); }

void SequentialWrite(benchmark::State& state) {
  sideBySide(state, nothing, [](const fs::path& f) { return writeBig(f / "big"); },
             [](const fs::path& f) { return fs::remove(f / "big"); }, kBig);
}

void ColdSequentialRead(benchmark::State& state) {
  sideBySide(state, [](const fs::path& f) { return writeBig(f / "big") && dropCached(f / "big"); },
             [](const fs::path& f) { return readBig(f / "big"); },
             [](const fs::path& f) { return fs::remove(f / "big"); }, kBig);
}

void RandomWrites4KiB(benchmark::State& state) {
  sideBySide(state, [](const fs::path& f) { return writeBig(f / "big"); },
             [](const fs::path& f) { return randomWrites(f / "big"); },
             [](const fs::path& f) { return fs::remove(f / "big"); }, 2000 * 4096);
}

// The key pulled while a process holds a file open on the drive: the drive
// taken down as the pull does until its letter is gone, against umount -l
// of bindfs with a file held open on it too. "vs_umount_l" is bindfs's time
// over the drive's (medians); both are mounted again between rounds.
void KeyPulled(benchmark::State& state) {
  std::vector<double> drive, bindfs;
  for (auto _ : state) {
    if (const char* problem = drives().problem()) return state.SkipWithError(problem);
    std::vector<pid_t> holders;
    for (Target t : {kDrive, kBindfs})
      if (const pid_t holder = lockvane::testing::HoldFileOpen((drives().folder(t) / "held").string()); holder > 0)
        holders.push_back(holder);
    if (holders.size() != 2) state.SkipWithError("no file could be held open");
    auto start = Clock::now();
    drives().pullDrive();
    drive.push_back(seconds(start));
    start = Clock::now();
    drives().detachBindfs();
    bindfs.push_back(seconds(start));
    for (pid_t holder : holders) lockvane::testing::EndHolder(holder);
    if (holders.size() != 2) return;
    state.SetIterationTime(drive.back());
    ::unlink((drives().folder(kBindfs) / "held").c_str());
    drives().mountDrives();
    ::unlink((drives().folder(kDrive) / "held").c_str());
  }
  state.counters["drive_s"] = Median(drive);
  state.counters["umount_l_s"] = Median(bindfs);
  state.counters["vs_umount_l"] = Median(drive) > 0 ? Median(bindfs) / Median(drive) : 0;
}

}  // namespace

// Enough rounds for the medians to hold on a busy machine.
BENCHMARK(Create1000Files)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(Delete1000Files)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(ListLong1000Files)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(SequentialWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ColdSequentialRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(RandomWrites4KiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(KeyPulled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
