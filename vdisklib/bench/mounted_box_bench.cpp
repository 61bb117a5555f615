// Sequential write and read through a mounted box against the same through
// ntfs-3g on a plain image. "box/plain" is the box's share of the plain
// throughput (1.0 = no cost for the cipher and the extra FUSE layer).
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
#include "testsupport/daemon_process.h"
#include "testsupport/temp_machine.h"
#include "platform/vdiskdriver/driver_client.h"
#include "platform/volumes/format_ex.h"
#include "vdisklib/qm_virtual_disk.h"

namespace {

using namespace lockvane;
constexpr std::uint64_t kImageBytes = 512ull << 20;
constexpr std::size_t kFileBytes = 128u << 20;
constexpr std::size_t kChunk = 1u << 20;

BOOLEAN ignoreProgress(int, DWORD, void*) { return 1; }

struct Setup {
  testing::TempMachine machine;
  testing::DaemonProcess driver;
  std::string boxFolder;
  std::string plainFolder;
  bool ready = false;

  Setup() {
    std::string c = machine.folder() + "/c";
    std::filesystem::create_directories(c + "/$QMLV");
    drives::DriveRecord drive;
    drive.letter = 'C';
    drive.target = "\\Device\\HarddiskVolume1";
    drive.type = DRIVE_FIXED;
    drive.fileSystem = "NTFS";
    drive.hostFolder = c;
    drives::AddDrive(drive);
    driver.start(LV_VDISKDRIVERD, {}, vdiskdriver::DriverSocketPath());
  }

  bool prepare() {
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

    std::string plainImage = machine.folder() + "/plain.img";
    plainFolder = machine.folder() + "/plain";
    std::filesystem::create_directories(plainFolder);
    fd = open(plainImage.c_str(), O_CREAT | O_RDWR, 0600);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(kImageBytes)) != 0) return false;
    close(fd);
    if (std::system(("mkntfs -F -f -q " + plainImage + " >/dev/null 2>&1").c_str()) != 0) return false;
    if (std::system(("ntfs-3g -o big_writes " + plainImage + " " + plainFolder).c_str()) != 0) return false;
    ready = true;
    return true;
  }

  ~Setup() {
    if (!plainFolder.empty()) umount2(plainFolder.c_str(), MNT_DETACH);
    QM_VirtualDiskUmount('M', 1);
    driver.stop();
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

double readFile(const std::string& path) {
  std::vector<char> chunk(kChunk);
  int fd = open(path.c_str(), O_RDONLY);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);  // read from the volume, not the page cache
  auto start = std::chrono::steady_clock::now();
  while (read(fd, chunk.data(), chunk.size()) > 0) {
  }
  close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State& state, double box, double plain) {
  double mib = static_cast<double>(kFileBytes) / (1 << 20);
  state.counters["box_MiB/s"] = mib / box;
  state.counters["plain_MiB/s"] = mib / plain;
  state.counters["box/plain"] = plain / box;
}

void BM_SequentialWrite(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) {
    state.SkipWithError("no box could be mounted");
    return;
  }
  double box = 0, plain = 0;
  for (auto _ : state) {
    box += writeFile(s.boxFolder + "/seq.bin");
    plain += writeFile(s.plainFolder + "/seq.bin");
  }
  report(state, box, plain);
}

void BM_SequentialRead(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) {
    state.SkipWithError("no box could be mounted");
    return;
  }
  writeFile(s.boxFolder + "/seq.bin");
  writeFile(s.plainFolder + "/seq.bin");
  double box = 0, plain = 0;
  for (auto _ : state) {
    box += readFile(s.boxFolder + "/seq.bin");
    plain += readFile(s.plainFolder + "/seq.bin");
  }
  report(state, box, plain);
}

BENCHMARK(BM_SequentialWrite)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequentialRead)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
