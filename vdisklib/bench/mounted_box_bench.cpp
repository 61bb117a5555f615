// Sequential write and read, and creating and deleting small files, through
// a mounted box whose drive can hold all of it (so it can grow into its whole
// size) against the same through ntfs-3g on a plain image of the same size.
// Both lie on a tmpfs of the benchmark's own. "box/plain" is the box's share
// of the plain throughput (1.0 = no cost for the cipher and the extra FUSE
// layer), from the median rounds; which of the two goes first alternates.
//
// The images are 16 GiB: on a volume of 4 GiB or less ntfs-3g extends a file
// it writes one 4 KiB cluster at a time, each with its bitmap, record and
// index written again, and writes at a tenth of its usual speed; against that
// reference the box's own costs would not show.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "platform/drives/host_path.h"
#include "testsupport/fixed_drive.h"
#include "testsupport/side_by_side.h"
#include "testsupport/daemon_process.h"
#include "testsupport/temp_machine.h"
#include "platform/vdiskdriver/driver_client.h"
#include "platform/volumes/format_ex.h"
#include "vdisklib/qm_virtual_disk.h"

namespace {

using namespace lockvane;
constexpr std::uint64_t kImageBytes = 16ull << 30;
constexpr char kDriveOptions[] = "size=40g,mode=0700";  // sparse images: only what is written takes memory
constexpr std::size_t kFileBytes = 128u << 20;
constexpr std::size_t kChunk = 1u << 20;
constexpr int kSmallFiles = 2000;
constexpr std::size_t kSmallFileBytes = 4096;

BOOLEAN ignoreProgress(int, DWORD, void*) { return 1; }

struct Setup {
  testing::TempMachine machine;
  testing::DaemonProcess driver;
  std::string boxFolder;
  std::string plainFolder;
  std::string boxDevice;
  std::string container;
  std::string plainImage;
  std::string drive;
  bool ready = false;

  Setup() {
    std::string c = machine.folder() + "/c";
    std::filesystem::create_directories(c);
    if (::mount("tmpfs", c.c_str(), "tmpfs", 0, kDriveOptions) == 0) drive = c;
    std::filesystem::create_directories(c + "/$QMLV");
    drives::AddDrive(testing::FixedNtfsDrive('C', c));
    driver.start(LV_VDISKDRIVERD, {}, vdiskdriver::DriverSocketPath());
  }

  bool prepare() {
    if (drive.empty()) return false;
    std::string c = machine.folder() + "/c";
    int fd = open((c + "/$QMLV/box.vd").c_str(), O_CREAT | O_RDWR, 0600);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(kImageBytes + 512)) != 0) return false;
    close(fd);
    BYTE key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<BYTE>(i + 3);
    if (QM_VirtualDiskMount(0, 0, 0, 0, u"C:\\$QMLV\\box.vd", 0, 2, key, 32, 2, 'M', 0, 0, nullptr, 0) != 1)
      return false;
    FormatEx(u"M:\\", 12, u"NTFS", u"", TRUE, 0, ignoreProgress);
    if (!drives::ToHostPath(std::string_view("M:\\"), &boxFolder)) return false;

    boxDevice = machine.folder() + "/vdisk/2/view/disk";
    container = c + "/$QMLV/box.vd";
    plainImage = c + "/plain.img";
    plainFolder = machine.folder() + "/plain";
    std::filesystem::create_directories(plainFolder);
    fd = open(plainImage.c_str(), O_CREAT | O_RDWR, 0600);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(kImageBytes)) != 0) return false;
    close(fd);
    if (std::system(("mkntfs -F -f -q -s 512 -c 4096 " + plainImage + " >/dev/null 2>&1").c_str()) != 0) return false;
    if (std::system(("ntfs-3g -o big_writes " + plainImage + " " + plainFolder).c_str()) != 0) return false;
    ready = true;
    return true;
  }

  ~Setup() {
    if (!plainFolder.empty()) umount2(plainFolder.c_str(), MNT_DETACH);
    QM_VirtualDiskUmount('M', 1);
    driver.stop();
    if (!drive.empty()) umount2(drive.c_str(), MNT_DETACH);
  }
};

Setup& setup() {
  static std::unique_ptr<Setup> s = [] {
    auto p = std::make_unique<Setup>();
    p->prepare();
    return p;
  }();
  return *s;
}

double writeFile(const std::string& path) {
  std::vector<char> chunk(kChunk, 'x');
  auto start = std::chrono::steady_clock::now();
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  for (std::size_t done = 0; done < kFileBytes; done += kChunk) (void)!write(fd, chunk.data(), chunk.size());
  fsync(fd);
  close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void dropCache(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// below: the files under the volume (the box's deciphered view and its
// container, the plain image); with their caches dropped too, both read from
// the disk and the box deciphers every sector again.
double readFile(const std::string& path, const std::vector<std::string>& below = {}) {
  std::vector<char> chunk(kChunk);
  for (const auto& file : below) dropCache(file);
  int fd = open(path.c_str(), O_RDONLY);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);  // read from the volume, not the page cache
  auto start = std::chrono::steady_clock::now();
  while (read(fd, chunk.data(), chunk.size()) > 0) {
  }
  close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Figures of the median rounds.
void report(benchmark::State& state, const testing::SideBySide& times) {
  const double mib = static_cast<double>(kFileBytes) / (1 << 20);
  state.counters["box_MiB/s"] = mib / times.ours();
  state.counters["plain_MiB/s"] = mib / times.reference();
  state.counters["box/plain"] = times.reference() / times.ours();
}

void reportFiles(benchmark::State& state, const testing::SideBySide& times) {
  const double files = kSmallFiles;
  state.counters["box_files/s"] = files / times.ours();
  state.counters["plain_files/s"] = files / times.reference();
  state.counters["box/plain"] = times.reference() / times.ours();
}

double createFiles(const std::string& folder) {
  std::vector<char> content(kSmallFileBytes, 'y');
  std::filesystem::create_directories(folder);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kSmallFiles; ++i) {
    int fd = open((folder + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    (void)!write(fd, content.data(), content.size());
    close(fd);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double deleteFiles(const std::string& folder) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kSmallFiles; ++i) unlink((folder + "/f" + std::to_string(i)).c_str());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SequentialWrite(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) {
    state.SkipWithError("no box could be mounted");
    return;
  }
  testing::SideBySide times;
  for (auto _ : state)
    times.round([&] { return writeFile(s.boxFolder + "/seq.bin"); },
                [&] { return writeFile(s.plainFolder + "/seq.bin"); });
  report(state, times);
}

void BM_SequentialRead(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) {
    state.SkipWithError("no box could be mounted");
    return;
  }
  writeFile(s.boxFolder + "/seq.bin");
  writeFile(s.plainFolder + "/seq.bin");
  testing::SideBySide times;
  for (auto _ : state)
    times.round([&] { return readFile(s.boxFolder + "/seq.bin"); },
                [&] { return readFile(s.plainFolder + "/seq.bin"); });
  report(state, times);
}

void BM_CreateSmallFiles(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) {
    state.SkipWithError("no box could be mounted");
    return;
  }
  testing::SideBySide times;
  for (auto _ : state) {
    times.round([&] { return createFiles(s.boxFolder + "/small"); },
                [&] { return createFiles(s.plainFolder + "/small"); });
    state.PauseTiming();
    deleteFiles(s.boxFolder + "/small");
    deleteFiles(s.plainFolder + "/small");
    state.ResumeTiming();
  }
  reportFiles(state, times);
}

void BM_DeleteSmallFiles(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) {
    state.SkipWithError("no box could be mounted");
    return;
  }
  testing::SideBySide times;
  for (auto _ : state) {
    state.PauseTiming();
    createFiles(s.boxFolder + "/small");
    createFiles(s.plainFolder + "/small");
    state.ResumeTiming();
    times.round([&] { return deleteFiles(s.boxFolder + "/small"); },
                [&] { return deleteFiles(s.plainFolder + "/small"); });
  }
  reportFiles(state, times);
}

void BM_SequentialReadUncached(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) {
    state.SkipWithError("no box could be mounted");
    return;
  }
  writeFile(s.boxFolder + "/seq.bin");
  writeFile(s.plainFolder + "/seq.bin");
  testing::SideBySide times;
  for (auto _ : state)
    times.round([&] { return readFile(s.boxFolder + "/seq.bin", {s.boxDevice, s.container}); },
                [&] { return readFile(s.plainFolder + "/seq.bin", {s.plainImage}); });
  report(state, times);
}

// Plain ntfs-3g's own write speed varies most from round to round (by half
// again), hence more rounds for the write.
BENCHMARK(BM_SequentialWrite)->Iterations(11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequentialRead)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequentialReadUncached)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateSmallFiles)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteSmallFiles)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
