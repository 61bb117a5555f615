// The mapping disk against its own backing folder: sequential writes and
// reads of one 16 MiB file in 128 KiB pieces, and creating 4 KiB files. The
// "ratio" counter is time through the drive / time on the backing folder.
// Needs root (it mounts the drive in this process).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cloud/mapping_disk.h"
#include "platform/dokan/mount_folder.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 16 MiB written in 128 KiB pieces (kPiece) is 16 << 20 / 128 << 10 = 128 write calls for each
// writeFile.
constexpr std::size_t kFileSize = 16u << 20;
constexpr std::size_t kPiece = 128u << 10;
constexpr int kSmallFiles = 64;

// Owns a temporary tree with two folders. "box" is mounted through the mapping disk at M: under
// the name "Box". "plain" is used directly as the baseline. The tree lives for the whole process
// because drive() keeps one instance.
class Drive {
 public:
  Drive() {
    std::string tmpl = (fs::temp_directory_path() / "mapping-bench-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so the string's buffer must be writable; the folder it
    // names is the root that the destructor removes.
    m_top = mkdtemp(tmpl.data());
    // The third argument 1 overwrites any existing value; the variable is set before
    // mountBoxFolder is called.
    setenv("LOCKVANE_MACHINE", (m_top / "machine").c_str(), 1);
    fs::create_directories(m_top / "box");
    fs::create_directories(m_top / "plain");
    MappingDiskOptions o{};
    o.mountPoint[0] = u'M';
    o.mountPoint[1] = u':';
    BYTE key[32];
    // A fixed 32-byte key, the same on every run, so each run mounts the box the same way.
    for (int i = 0; i < 32; ++i) key[i] = static_cast<BYTE>(i);
    // m_ok is true only for ERROR_SUCCESS; compare() checks it and skips the benchmark instead of
    // writing into an unmounted path.
    m_ok = lockvane::cloud::mountBoxFolder(o, key, u"Box", lockvane::text::Utf8ToUtf16((m_top / "box").string())) ==
           ERROR_SUCCESS;
    // Computed even when the mount failed; it is only used after ok() has been checked.
    m_drive = fs::path(lockvane::dokan::mountFolderFor('M')) / "Box";
  }
  // Unmounts the box, then lazily detaches the mount folder (MNT_DETACH works even while it is
  // busy), and only then deletes the temporary tree, so the backing folder is not removed under a
  // live mount.
  ~Drive() {
    lockvane::cloud::unmountBoxFolder(u"Box");
    ::umount2(lockvane::dokan::mountFolderFor('M').c_str(), MNT_DETACH);
    fs::remove_all(m_top);
  }
  bool ok() const { return m_ok; }
  fs::path drive() const { return m_drive; }
  fs::path plain() const { return m_top / "plain"; }

 private:
  fs::path m_top;
  fs::path m_drive;
  bool m_ok = false;
};

// A function-local static mounts once, on the first benchmark that asks, and is destroyed at
// process exit.
Drive& drive() {
  static Drive d;
  return d;
}

// The time covers open, every write, fsync and close, so data still buffered is counted. A failed
// open or a short write ends the loop early, and the shorter time is still returned.
double writeFile(const fs::path& p) {
  std::vector<char> piece(kPiece, 'x');
  const auto start = Clock::now();
  const int fd = ::open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
  for (std::size_t done = 0; fd >= 0 && done < kFileSize; done += kPiece)
    if (::write(fd, piece.data(), kPiece) != static_cast<ssize_t>(kPiece)) break;
  ::fsync(fd);
  ::close(fd);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads until read returns 0 (end of file) or -1; the time includes open and close.
double readFile(const fs::path& p) {
  std::vector<char> piece(kPiece);
  const auto start = Clock::now();
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd >= 0 && ::read(fd, piece.data(), kPiece) > 0) {
  }
  ::close(fd);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Only creating s0 to s63 is timed. Removing them afterwards keeps each iteration starting from an
// empty folder.
double createSmall(const fs::path& folder) {
  std::vector<char> data(4096, 'y');
  const auto start = Clock::now();
  for (int i = 0; i < kSmallFiles; ++i) {
    const int fd = ::open((folder / ("s" + std::to_string(i))).c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) break;
    if (::write(fd, data.data(), data.size()) != 4096) break;
    ::close(fd);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (int i = 0; i < kSmallFiles; ++i) {
    fs::remove(folder / ("s" + std::to_string(i)));
  }
  return seconds;
}

// Each iteration runs op on the drive, then on the plain folder. Only the drive time becomes the
// iteration time; the plain time only feeds the ratio. For example, drive totals of 0.30 s against
// plain totals of 0.10 s give ratio 3.0.
template <typename Op>
void compare(benchmark::State& state, Op op, std::size_t bytes) {
  if (!drive().ok()) {
    state.SkipWithError("the drive could not be mounted (root and /dev/fuse needed)");
    return;
  }
  double driveTotal = 0;
  double plainTotal = 0;
  for (auto _ : state) {
    const double d = op(drive().drive());
    const double p = op(drive().plain());
    driveTotal += d;
    plainTotal += p;
    state.SetIterationTime(d);
  }
  // A zero plain total gives ratio 0 instead of dividing by zero.
  state.counters["ratio"] = plainTotal > 0 ? driveTotal / plainTotal : 0;
  // bytes is 0 for the small-file case, so no throughput is reported for it; otherwise it is
  // iterations × 16 MiB.
  if (bytes != 0) state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void SequentialWrite(benchmark::State& state) {
  compare(state, [](const fs::path& folder) { return writeFile(folder / "big"); }, kFileSize);
}

void SequentialRead(benchmark::State& state) {
  // Creates the 16 MiB file in both folders outside the timed loop, so every timed read has the
  // whole file to read.
  writeFile(drive().drive() / "big");
  writeFile(drive().plain() / "big");
  compare(state, [](const fs::path& folder) { return readFile(folder / "big"); }, kFileSize);
}

void Create4KiBFiles(benchmark::State& state) {
  compare(state, [](const fs::path& folder) { return createSmall(folder); }, 0);
  state.counters["files"] = kSmallFiles;
}

}  // namespace

// UseManualTime makes the reported time the value passed to SetIterationTime, that is, the time
// through the drive alone.
BENCHMARK(SequentialWrite)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SequentialRead)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Create4KiBFiles)->UseManualTime()->Unit(benchmark::kMillisecond);
