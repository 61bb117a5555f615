#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <pwd.h>
#include <sys/syscall.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "platform/drives/host_path.h"
#include "platform/handles/mount_table.h"
#include "platform/handles/stale_mounts.h"
#include "platform/registry/registry.h"
#include "platform/win32/errors.h"
#include "testsupport/fixed_drive.h"
#include "testsupport/held_file.h"
#include "testsupport/hung_mount.h"
#include "testsupport/daemon_process.h"
#include "testsupport/scratch_user.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"
#include "testsupport/terminal_capture.h"
#include "testsupport/wait_until.h"
#include "platform/text/utf16.h"
#include "platform/vdiskdriver/control_codes.h"
#include "platform/vdiskdriver/driver_client.h"
#include "platform/vdiskdriver/orphan_volumes.h"
#include "platform/vdiskdriver/xts_sector_cipher.h"
#include "platform/volumes/format_ex.h"
#include "platform/volumes/volume_io.h"
#include "vdisklib/background_zeroing.h"
#include "vdisklib/drive_handles.h"
#include "vdisklib/qm_virtual_disk.h"

namespace lockvane::vdisk {
namespace {

constexpr std::uint64_t kDiskBytes = 64ull << 20;
constexpr char kSecret[] = "a line only the box may know";

// Standard output, whatever the exit status.
std::string Shell(const std::string& command) {
  std::string out;
  testing::RunShell(command, &out);
  return out;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

bool Contains(const std::vector<std::uint8_t>& hay, const std::string& needle) {
  return memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
}

bool g_formatOk = false;
BOOLEAN RecordOutcome(int command, DWORD, void* info) {
  if (command == FMIFS_DONE) g_formatOk = *static_cast<BOOLEAN*>(info) != 0;
  return 1;
}

class VirtualDisk : public ::testing::Test {
 protected:
  explicit VirtualDisk(const std::string& machinePrefix = "lv-machine") : m_machine(machinePrefix) {}

  void SetUp() override {
    m_cFolder = m_machine.folder() + "/c";
    std::filesystem::create_directories(m_cFolder + "/$QMLV");
    ASSERT_TRUE(drives::AddDrive(testing::FixedNtfsDrive('C', m_cFolder)));
    ASSERT_TRUE(m_driver.start(LV_VDISKDRIVERD, {}, vdiskdriver::DriverSocketPath()));
    for (std::size_t i = 0; i < sizeof(m_key); ++i) m_key[i] = static_cast<BYTE>(i * 7 + 1);
  }

  // A sparse container of kDiskBytes plus a recognisable 512-byte trailer.
  std::string makeContainer(const std::string& name, std::uint64_t diskBytes = kDiskBytes) {
    std::string path = m_cFolder + "/$QMLV/" + name;
    int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    std::vector<std::uint8_t> trailer(512, 0x7E);
    EXPECT_EQ(pwrite(fd, trailer.data(), trailer.size(), static_cast<off_t>(diskBytes)), 512);
    close(fd);
    return path;
  }

  // The box "box.vd" of `diskBytes` made on a tmpfs of `size` mounted on
  // drive C:, opened on M: and formatted: the fault tests' own small disk.
  void openBoxOnTmpfs(const char* size, std::uint64_t diskBytes = kDiskBytes, WORD cipher = 2, WORD keyLength = 32) {
    const std::string options = std::string("size=") + size + ",mode=0700";
    ASSERT_EQ(::mount("tmpfs", m_cFolder.c_str(), "tmpfs", 0, options.c_str()), 0) << std::strerror(errno);
    std::filesystem::create_directories(m_cFolder + "/$QMLV");
    makeContainer("box.vd", diskBytes);
    ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M', cipher, keyLength), 1);
    FormatEx(u"M:\\", 12, u"NTFS", u"", TRUE, 0, RecordOutcome);
    ASSERT_TRUE(g_formatOk);
  }

  BYTE mount(const char16_t* image, char letter, WORD cipher = 2, WORD keyLength = 32, DWORD device = 2,
             BYTE readOnly = 0, const BYTE* extra = nullptr, std::int32_t extraLength = 0) {
    return QM_VirtualDiskMount(0, 0, 0, 0, image, 0, cipher, m_key, keyLength, device, letter, readOnly, 0, extra,
                               extraLength);
  }

  std::string hostPath(const char* windowsPath) {
    std::string host;
    EXPECT_TRUE(drives::ToHostPath(std::string_view(windowsPath), &host));
    return host;
  }

  // The container's disk deciphered into a plain image ntfs-3g's tools read.
  std::string decipher(const std::string& container) {
    auto bytes = ReadAll(container);
    bytes.resize(bytes.size() - 512);
    vdiskdriver::LockedKey xts(vdiskdriver::kXtsKeySize);
    EXPECT_TRUE(vdiskdriver::DeriveXtsKey(m_key, 32, xts));
    vdiskdriver::XtsSectorCipher cipher;
    EXPECT_TRUE(cipher.setKey(xts.data(), xts.size()));
    EXPECT_TRUE(cipher.decryptSectors(0, bytes.data(), bytes.size() / 512));
    std::string plain = m_machine.folder() + "/plain.img";
    std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return plain;
  }

  // The driver's ntfs-3g (one volume open); -1 when there is none.
  pid_t volumeProcess() const {
    pid_t volume = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const auto open = line.find(" ("), shut = line.rfind(") ");
      if (open == std::string::npos || shut == std::string::npos || line.substr(open + 2, shut - open - 2) != "ntfs-3g")
        continue;
      std::istringstream rest(line.substr(shut + 2));
      std::string state;
      pid_t parent = -1;
      rest >> state >> parent;
      if (parent == m_driver.pid()) volume = static_cast<pid_t>(std::stol(line.substr(0, open)));
    }
    return volume;
  }

  static bool processRuns(pid_t pid) {
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
    const auto shut = stat.rfind(") ");
    return shut != std::string::npos && stat[shut + 2] != 'Z';
  }

  static pid_t holdOpen(const std::string& path, const std::string& text = std::string()) {
    return testing::HoldFileOpen(path, text);
  }

  void TearDown() override {
    for (char l : {'M', 'N'}) {
      WCHAR image[260];
      if (QM_VirtualDiskStatus(l, image, 260) > 0) QM_VirtualDiskUmount(l, 1);
    }
    m_driver.stop();
  }

  testing::TempMachine m_machine;
  testing::DaemonProcess m_driver;
  std::string m_cFolder;
  BYTE m_key[40];
};

// The kernel writes a space in a mount point as \040: a box under such a
// machine folder is mounted all the same.
class VirtualDiskInAFolderWithASpace : public VirtualDisk {
 protected:
  VirtualDiskInAFolderWithASpace() : VirtualDisk("lv machine") {}
};

TEST_F(VirtualDiskInAFolderWithASpace, TheBoxOpensAndLocks) {
  ASSERT_NE(m_machine.folder().find(' '), std::string::npos);
  makeContainer("box.vd");
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  g_formatOk = false;
  FormatEx(u"M:\\", 12, u"NTFS", u"", TRUE, 0, RecordOutcome);
  ASSERT_TRUE(g_formatOk);
  WCHAR fs[64] = {};
  ASSERT_TRUE(GetVolumeInformationW(u"M:\\", nullptr, 0, nullptr, nullptr, nullptr, fs, 64));
  EXPECT_EQ(std::u16string(fs), u"NTFS");
  std::ofstream(hostPath("M:\\note.txt")) << kSecret;
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  std::ifstream in(hostPath("M:\\note.txt"));
  std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, kSecret);
  in.close();
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);
}

TEST_F(VirtualDisk, NewBoxIsFormattedUsedAndLeavesOnlyCiphertextBehind) {
  std::string container = makeContainer("box.vd");
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'm'), 1);

  WCHAR fs[64] = {};
  WCHAR target[261] = {};
  ASSERT_GT(QueryDosDeviceW(u"M:", target, 261), 0u);
  EXPECT_EQ(std::u16string(target), u"\\Device\\QMVirtualDisk\\QMVirtualDisk2");
  EXPECT_FALSE(GetVolumeInformationW(u"M:\\", nullptr, 0, nullptr, nullptr, nullptr, fs, 64));  // raw until formatted

  g_formatOk = false;
  FormatEx(u"M:\\", 12, u"NTFS", u"", TRUE, 0, RecordOutcome);
  ASSERT_TRUE(g_formatOk);
  ASSERT_TRUE(SetVolumeLabelW(u"M:\\", u"Lockbox"));
  WCHAR label[64] = {};
  ASSERT_TRUE(GetVolumeInformationW(u"M:\\", label, 64, nullptr, nullptr, nullptr, fs, 64));
  EXPECT_EQ(std::u16string(fs), u"NTFS");

  {
    std::ofstream out(hostPath("M:\\secret.txt"));
    out << kSecret;
  }  // closed before the volume goes down

  WCHAR image[260] = {};
  EXPECT_EQ(QM_VirtualDiskStatus('M', image, 260), 15);
  EXPECT_EQ(std::u16string(image), u"C:\\$QMLV\\box.vd");

  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);
  EXPECT_EQ(QueryDosDeviceW(u"M:", target, 261), 0u);

  auto raw = ReadAll(container);
  EXPECT_FALSE(Contains(raw, kSecret));
  EXPECT_FALSE(Contains(raw, "NTFS    "));
  EXPECT_EQ(std::vector<std::uint8_t>(raw.end() - 512, raw.end()), std::vector<std::uint8_t>(512, 0x7E));

  std::string plain = decipher(container);
  EXPECT_EQ(Shell("ntfscat " + plain + " secret.txt 2>/dev/null"), kSecret);
  EXPECT_EQ(Shell("ntfslabel " + plain + " 2>/dev/null"), "Lockbox\n");
}

// A label is handed to ntfslabel as an argument; one that reads as an option
// ("--new-serial" would give the volume a new serial) is never passed on.
TEST_F(VirtualDisk, ALabelThatReadsAsAnOptionIsNotPassedToTheTools) {
  makeContainer("box.vd");
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  FormatEx(u"M:\\", 12, u"NTFS", u"-Keep", TRUE, 0, RecordOutcome);
  ASSERT_TRUE(g_formatOk);
  WCHAR label[64] = {};
  DWORD serial = 0;
  ASSERT_TRUE(GetVolumeInformationW(u"M:\\", label, 64, &serial, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(std::u16string(label), u"-Keep");  // as mkntfs's option value it is safe
  ASSERT_TRUE(SetVolumeLabelW(u"M:\\", u"--new-serial"));
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);

  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  DWORD again = 0;
  ASSERT_TRUE(GetVolumeInformationW(u"M:\\", label, 64, &again, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(again, serial);
  EXPECT_EQ(std::u16string(label), u"-Keep");
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);
}

// The driver killed outright: what an fsync through the box had written is
// in the container, and a driver started again clears the dead one's view
// and volume mounts and its letter, so the box mounts again on that letter.
// On a small tmpfs of the test's own.
TEST_F(VirtualDisk, AfterTheDriverIsKilledTheBoxMountsAgainWithWhatWasSynced) {
  ASSERT_NO_FATAL_FAILURE(openBoxOnTmpfs("160m"));
  const std::string kept = hostPath("M:\\kept.txt");
  int fd = open(kept.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, kSecret, sizeof kSecret - 1), static_cast<ssize_t>(sizeof kSecret - 1));
  ASSERT_EQ(fsync(fd), 0);
  close(fd);
  fd = open(std::filesystem::path(kept).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fsync(fd), 0);
  close(fd);

  const pid_t dead = m_driver.pid();
  ASSERT_EQ(kill(dead, SIGKILL), 0);
  m_driver.stop();  // reaps it
  struct statvfs vfs {};
  const std::string view = m_machine.folder() + "/vdisk/2/view";
  ASSERT_NE(statvfs(view.c_str(), &vfs), 0);
  EXPECT_EQ(errno, ENOTCONN);  // the state the dead driver leaves

  ASSERT_TRUE(m_driver.start(LV_VDISKDRIVERD, {}, vdiskdriver::DriverSocketPath()));
  EXPECT_FALSE(statvfs(view.c_str(), &vfs) != 0 && errno == ENOTCONN);
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  std::string text;
  std::getline(std::ifstream(hostPath("M:\\kept.txt")), text);
  EXPECT_EQ(text, kSecret);
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);
}

// The driver killed outright while a program holds the box (a file open
// for appending, a folder as its working directory): the volume goes with
// the driver, without a new driver or anybody else to end it. Every handle
// fails from then on, and nothing written after that reaches the
// container. On a small tmpfs of the test's own.
TEST_F(VirtualDisk, AKilledDriverTakesItsVolumeWithIt) {
  ASSERT_NO_FATAL_FAILURE(openBoxOnTmpfs("160m"));
  const std::string root = hostPath("M:\\");
  const std::string log = hostPath("M:\\log.txt");
  const int writer = open(log.c_str(), O_CREAT | O_WRONLY | O_APPEND, 0600);
  ASSERT_GE(writer, 0);
  const int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  const std::string before = "before the driver went\n";
  ASSERT_EQ(write(writer, before.data(), before.size()), static_cast<ssize_t>(before.size()));
  ASSERT_EQ(fsync(writer), 0);
  const pid_t volume = volumeProcess();
  ASSERT_GT(volume, 0);

  ASSERT_EQ(kill(m_driver.pid(), SIGKILL), 0);
  m_driver.stop();  // reaps it
  EXPECT_TRUE(testing::WaitUntil([&] { return !processRuns(volume); })) << "the volume outlives its driver";
  const std::string after = "after the driver went\n";
  EXPECT_LT(write(writer, after.data(), after.size()), 0);
  struct stat st {};
  EXPECT_NE(fstatat(folder, "log.txt", &st, 0), 0);
  EXPECT_LT(openat(folder, "new.txt", O_CREAT | O_WRONLY, 0600), 0);
  close(writer);
  close(folder);

  ASSERT_TRUE(m_driver.start(LV_VDISKDRIVERD, {}, vdiskdriver::DriverSocketPath()));
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  std::ifstream in(log);
  const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, before);
  EXPECT_FALSE(std::filesystem::exists(root + "/new.txt"));
  in.close();
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);
}

// What a dead driver left mounted under its folder (a volume whose server
// still runs, here one that never answers) is ended when no driver runs:
// whoever waits on it gets an error at once and the mount goes. A running
// driver's volumes are left alone.
TEST_F(VirtualDisk, VolumesLeftByADeadDriverAreEndedWhenNoDriverRuns) {
  const std::string point = m_machine.makeFolder("vdisk/2/volume");
  testing::HungMount left(point, 0, 0);
  ASSERT_TRUE(left.mounted());
  EXPECT_FALSE(vdiskdriver::EndOrphanVolumes(1000));
  auto mounted = [&] {
    std::error_code ec;
    const std::string canonical = std::filesystem::weakly_canonical(m_machine.folder() + "/vdisk/2", ec).string();
    for (const auto& entry : handles::ReadMountTable())
      if (entry.point == canonical + "/volume") return true;
    return false;
  };
  EXPECT_TRUE(mounted());

  m_driver.stop();
  auto waiter = std::async(std::launch::async, [&] {
    struct stat st {};
    return ::stat((point + "/anything").c_str(), &st) == 0 ? 0 : errno;
  });
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);  // it hangs
  EXPECT_TRUE(vdiskdriver::EndOrphanVolumes(1000));
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), ENOTCONN);
  EXPECT_FALSE(mounted());
  EXPECT_FALSE(vdiskdriver::EndOrphanVolumes(1000));
}

// A volume whose ntfs-3g is slow to take its first request (a busy
// machine, here made so on purpose): the letter shows the volume only once
// it answers, so that the first thing a person does there (an append right
// after Create showed the letter) never meets a volume with nobody serving
// it. One whose ntfs-3g ends before it answered is never shown at all, and
// the format says it failed.
TEST_F(VirtualDisk, TheLetterShowsTheVolumeOnlyOnceItAnswers) {
  constexpr auto kDelay = std::chrono::milliseconds(4000);
  m_driver.stop();
  setenv("LOCKVANE_TEST_VOLUME_ANSWER_DELAY_MS", std::to_string(kDelay.count()).c_str(), 1);
  const bool started = m_driver.start(LV_VDISKDRIVERD, {}, vdiskdriver::DriverSocketPath());
  unsetenv("LOCKVANE_TEST_VOLUME_ANSWER_DELAY_MS");
  ASSERT_TRUE(started);
  struct Case {
    const char* name;
    bool killedBeforeItAnswers;
  } cases[] = {{"answering late", false}, {"ending before it answers", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    makeContainer("box.vd");
    ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
    std::atomic<bool> stop{false};
    std::optional<std::chrono::steady_clock::time_point> shown;
    const auto formatted = std::chrono::steady_clock::now();
    std::thread look([&] {
      bool killed = false;
      while (!stop.load()) {
        drives::DriveRecord drive;
        if (drives::GetDrive('M', &drive) && !drive.hostFolder.empty()) {
          shown = std::chrono::steady_clock::now();
          return;
        }
        // Mounted, and waiting out its delay.
        if (c.killedBeforeItAnswers && !killed && handles::MountPointsUnder(m_machine.folder()).size() == 2)
          if (const pid_t volume = volumeProcess(); volume > 0) killed = kill(volume, SIGKILL) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    FormatEx(u"M:\\", 12, u"NTFS", u"", TRUE, 0, RecordOutcome);
    stop = true;
    look.join();
    drives::DriveRecord drive;
    if (!shown && drives::GetDrive('M', &drive) && !drive.hostFolder.empty()) shown = std::chrono::steady_clock::now();
    if (c.killedBeforeItAnswers) {
      EXPECT_FALSE(g_formatOk);
      EXPECT_FALSE(shown.has_value()) << "a volume nobody serves was shown";
    } else {
      ASSERT_TRUE(g_formatOk);
      ASSERT_TRUE(shown.has_value());
      // The delay starts only once the volume is mounted: a bound from
      // below, whatever the machine's load.
      EXPECT_GE(*shown - formatted, kDelay) << "the letter showed the volume before it answered";
      std::ofstream(hostPath("M:\\first.txt"), std::ios::app) << kSecret;
      EXPECT_TRUE(std::filesystem::exists(hostPath("M:\\first.txt")));
    }
    WCHAR image[260];
    if (QM_VirtualDiskStatus('M', image, 260) > 0) ASSERT_EQ(QM_VirtualDiskUmount('M', 1), 1);
  }
}

// A key pull's forced lock takes the box's backing view away with its drive,
// not once the volume's ntfs-3g has flushed and ended (held still here, as
// a busy disk holds it): nothing of the box stays mounted meanwhile. What
// was written before is all there at the next open.
TEST_F(VirtualDisk, AForcedLockTakesTheViewAwayWithTheDrive) {
  makeContainer("box.vd");
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  FormatEx(u"M:\\", 12, u"NTFS", u"", TRUE, 0, RecordOutcome);
  ASSERT_TRUE(g_formatOk);
  std::ofstream(hostPath("M:\\kept.txt")) << kSecret;
  const pid_t holder = holdOpen(hostPath("M:\\held.txt"), kSecret);
  ASSERT_GT(holder, 0);
  const pid_t volume = volumeProcess();
  ASSERT_GT(volume, 0);
  ASSERT_EQ(kill(volume, SIGSTOP), 0);
  auto lock = std::async(std::launch::async, [] { return QM_VirtualDiskUmount('M', 1); });
  const bool gone = testing::WaitUntil([&] { return handles::MountPointsUnder(m_machine.folder()).empty(); });
  kill(volume, SIGCONT);
  EXPECT_TRUE(gone) << "the view stayed while the volume flushed";
  EXPECT_EQ(lock.get(), 1);
  testing::EndHolder(holder);
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  std::string text;
  std::getline(std::ifstream(hostPath("M:\\kept.txt")), text);
  EXPECT_EQ(text, kSecret);
  std::getline(std::ifstream(hostPath("M:\\held.txt")), text);
  EXPECT_EQ(text, kSecret);
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);
}

// A box larger than what is left of its drive: a write the container cannot
// take fails at once with ENOSPC, and what was acknowledged is there after
// the lock and the next open. On a small tmpfs of the test's own.
TEST_F(VirtualDisk, AFullDiskRefusesWritesAtOnceAndKeepsWhatItAcknowledged) {
  ASSERT_NO_FATAL_FAILURE(openBoxOnTmpfs("20m", 64ull << 20));

  const std::string file = hostPath("M:\\big.bin");
  int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  std::vector<char> chunk(1 << 20);
  std::size_t acknowledged = 0;
  int failure = 0;
  for (int i = 0; i < 30 && failure == 0; ++i) {
    std::fill(chunk.begin(), chunk.end(), static_cast<char>('a' + i));
    ssize_t n = write(fd, chunk.data(), chunk.size());
    if (n < 0) failure = errno;
    if (n > 0) acknowledged += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0 && failure == 0) failure = errno;
  if (close(fd) != 0 && failure == 0) failure = errno;
  EXPECT_EQ(failure, ENOSPC) << std::strerror(failure);
  EXPECT_LT(acknowledged, 20u << 20);

  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  std::ifstream in(file, std::ios::binary);
  std::vector<char> back(chunk.size());
  for (std::size_t at = 0; at + chunk.size() <= acknowledged; at += chunk.size()) {
    ASSERT_TRUE(in.read(back.data(), static_cast<std::streamsize>(back.size()))) << "at " << at;
    ASSERT_EQ(std::count(back.begin(), back.end(), static_cast<char>('a' + at / chunk.size())),
              static_cast<std::ptrdiff_t>(back.size()))
        << "at " << at;
  }
  in.close();
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);
}

// A box larger than what is left of its drive is written by its volume
// straight into the container. Writes of every size and place land
// enciphered, a label set while it is open reaches the volume, and what an
// fsync acknowledged survives the driver killed outright. On a small tmpfs of
// the test's own.
TEST_F(VirtualDisk, ABoxItsDriveCannotHoldKeepsWhatItWasGivenEnciphered) {
  ASSERT_NO_FATAL_FAILURE(openBoxOnTmpfs("40m", 64ull << 20));
  const std::string container = m_cFolder + "/$QMLV/box.vd";
  ASSERT_TRUE(SetVolumeLabelW(u"M:\\", u"Narrow"));

  // Pieces of odd sizes, then a few rewritten in the middle.
  std::vector<char> expected(5u << 20);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>('a' + (i * 7 / 4093) % 26);
  const std::string file = hostPath("M:\\pieces.bin");
  int fd = open(file.c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  for (std::size_t at = 0; at < expected.size(); at += 3001) {
    const std::size_t n = std::min<std::size_t>(3001, expected.size() - at);
    ASSERT_EQ(pwrite(fd, expected.data() + at, n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
  }
  for (std::size_t at : {std::size_t{5}, std::size_t{4095}, std::size_t{1} << 20, (std::size_t{3} << 20) + 777}) {
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(at), 10000, 'Z');
    ASSERT_EQ(pwrite(fd, expected.data() + at, 10000, static_cast<off_t>(at)), 10000);
  }
  ASSERT_EQ(fsync(fd), 0);
  close(fd);
  std::ofstream(hostPath("M:\\secret.txt")) << kSecret;
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);

  auto raw = ReadAll(container);
  EXPECT_FALSE(Contains(raw, kSecret));
  EXPECT_FALSE(Contains(raw, std::string(10000, 'Z')));
  std::string plain = decipher(container);
  EXPECT_EQ(Shell("ntfscat " + plain + " secret.txt 2>/dev/null"), kSecret);
  EXPECT_EQ(Shell("ntfslabel " + plain + " 2>/dev/null"), "Narrow\n");
  EXPECT_TRUE(Shell("ntfscat " + plain + " pieces.bin 2>/dev/null") == std::string(expected.begin(), expected.end()));

  // Opened again, one piece more, synced, and the driver killed.
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  fd = open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::fill_n(expected.begin() + 12345, 54321, 'Y');
  ASSERT_EQ(pwrite(fd, expected.data() + 12345, 54321, 12345), 54321);
  ASSERT_EQ(fsync(fd), 0);
  close(fd);
  ASSERT_EQ(kill(m_driver.pid(), SIGKILL), 0);
  m_driver.stop();
  ASSERT_TRUE(m_driver.start(LV_VDISKDRIVERD, {}, vdiskdriver::DriverSocketPath()));
  BYTE mounted = 0;
  for (int i = 0; i < 50 && mounted != 1; ++i) {  // until the dead driver's ntfs-3g lets the container go
    mounted = mount(u"C:\\$QMLV\\box.vd", 'M');
    if (mounted != 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(mounted, 1);
  std::ifstream in(file, std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(back == std::string(expected.begin(), expected.end()));
  in.close();
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);
}

// The box's own ntfs-3g killed outright: the driver closes the disk and
// frees its letter by itself, so the box shows locked instead of a drive
// that answers nothing; every write the volume was told had succeeded is in
// the container, synced or not, so the box opens again with the file whole.
// A box its drive cannot hold, on a small tmpfs of the test's own.
TEST_F(VirtualDisk, WhatTheVolumeWasToldIsWrittenOutlivesItsFileSystemKilled) {
  ASSERT_NO_FATAL_FAILURE(openBoxOnTmpfs("40m"));
  std::vector<char> expected(3u << 20);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>('a' + (i * 5 / 4091) % 26);
  const std::string file = hostPath("M:\\unsynced.bin");
  int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  for (std::size_t at = 0; at < expected.size(); at += 3001) {
    const std::size_t n = std::min<std::size_t>(3001, expected.size() - at);
    ASSERT_EQ(pwrite(fd, expected.data() + at, n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
  }
  ASSERT_EQ(close(fd), 0);

  const pid_t volume = volumeProcess();
  ASSERT_GT(volume, 0);
  ASSERT_EQ(kill(volume, SIGKILL), 0);

  WCHAR target[261] = {};
  ASSERT_TRUE(testing::WaitUntil([&] { return QueryDosDeviceW(u"M:", target, 261) == 0; }, std::chrono::milliseconds(60000)))
      << "the dead volume's letter stays";
  WCHAR image[260] = {};
  EXPECT_LT(QM_VirtualDiskStatus('M', image, 260), 0);
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  std::ifstream in(file, std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(back == std::string(expected.begin(), expected.end())) << back.size() << " bytes back";
  in.close();
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);
}

// A disk its drive could hold when it was opened, whose drive fills up
// before the disk's pages are written: the lock fails with the disk-full
// error and the disk stays open; once there is room again it locks. A disk
// in the clear, as only its writes are held back by the kernel: an
// enciphered box takes the room for each write before acknowledging it.
TEST_F(VirtualDisk, ALockWhoseFlushFindsTheDiskFullFailsAndTheBoxStaysOpen) {
  ASSERT_NO_FATAL_FAILURE(openBoxOnTmpfs("20m", 8ull << 20, 0, 0));
  {
    std::ofstream out(hostPath("M:\\notes.bin"), std::ios::binary);
    std::vector<char> chunk(1 << 20, 'n');
    for (int i = 0; i < 3; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    ASSERT_TRUE(out.good());
  }

  // Another program takes the rest of the drive.
  const std::string filler = m_cFolder + "/filler";
  {
    int fd = open(filler.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> chunk(1 << 16, 'f');
    while (write(fd, chunk.data(), chunk.size()) > 0) {
    }
    close(fd);
  }
  EXPECT_EQ(QM_VirtualDiskUmount('M', 0), 0);
  WCHAR image[260];
  EXPECT_GT(QM_VirtualDiskStatus('M', image, 260), 0);
  ASSERT_EQ(unlink(filler.c_str()), 0);
  EXPECT_EQ(QM_VirtualDiskUmount('M', 0), 1);
}

using testing::ScratchUser;

// The person at the console works in an opened box; root reaches it too;
// any other account is refused, reading as much as writing.
TEST_F(VirtualDisk, TheConsoleUserWorksInAnOpenedBoxAndNobodyElseGetsIn) {
  ScratchUser console("lvcons");
  ScratchUser other("lvother");
  ASSERT_TRUE(console.made() && other.made()) << "useradd failed";
  std::ofstream(m_machine.folder() + "/console_user") << console.name() << "\n";
  ASSERT_EQ(chmod(m_machine.folder().c_str(), 0711), 0);  // as the machine's preparation leaves it
  makeContainer("box.vd");
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  FormatEx(u"M:\\", 12, u"NTFS", u"", TRUE, 0, RecordOutcome);
  ASSERT_TRUE(g_formatOk);
  const std::string root = hostPath("M:\\");

  // Each step's number is the answer when it fails.
  EXPECT_EQ(console.run([&] {
              const std::string file = root + "/mine.txt";
              int fd = open(file.c_str(), O_CREAT | O_RDWR | O_EXCL, 0600);
              if (fd < 0) return 1;
              const bool written = write(fd, kSecret, sizeof kSecret - 1) == static_cast<ssize_t>(sizeof kSecret - 1);
              close(fd);
              if (!written) return 2;
              std::string text;
              std::getline(std::ifstream(file), text);
              if (text != kSecret) return 3;
              if (rename(file.c_str(), (root + "/renamed.txt").c_str()) != 0) return 4;
              if (mkdir((root + "/folder").c_str(), 0700) != 0) return 5;
              if (unlink((root + "/renamed.txt").c_str()) != 0) return 6;
              return 0;
            }),
            0);
  struct stat st {};
  ASSERT_EQ(stat((root + "/folder").c_str(), &st), 0);  // root sees it too
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(getpwnam(console.name().c_str())->pw_uid));
  { std::ofstream(root + "/folder/from-root.txt") << kSecret; }

  EXPECT_EQ(other.run([&] {
              if (opendir(root.c_str()) != nullptr || errno != EACCES) return 1;
              if (open((root + "/folder/from-root.txt").c_str(), O_RDONLY) >= 0 || errno != EACCES) return 2;
              if (open((root + "/theirs.txt").c_str(), O_CREAT | O_WRONLY, 0666) >= 0 || errno != EACCES) return 3;
              return 0;
            }),
            0);
  EXPECT_NE(stat((root + "/theirs.txt").c_str(), &st), 0);
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);
}

TEST_F(VirtualDisk, ReopenedBoxShowsItsFilesAndReadOnlyRefusesWrites) {
  std::string container = makeContainer("box.vd");
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  FormatEx(u"M:\\", 12, u"NTFS", u"Again", TRUE, 0, RecordOutcome);
  ASSERT_TRUE(g_formatOk);
  { std::ofstream(hostPath("M:\\kept.txt")) << kSecret; }
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);

  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'N', 2, 32, 2, 1), 1);
  WCHAR label[64] = {};
  WCHAR fs[64] = {};
  ASSERT_TRUE(GetVolumeInformationW(u"N:\\", label, 64, nullptr, nullptr, nullptr, fs, 64));
  EXPECT_EQ(std::u16string(label), u"Again");
  std::string text;
  std::getline(std::ifstream(hostPath("N:\\kept.txt")), text);
  EXPECT_EQ(text, kSecret);
  EXPECT_FALSE(std::ofstream(hostPath("N:\\new.txt")).good());
  ASSERT_EQ(QM_VirtualDiskUmount('N', 0), 1);
}

// Space freed inside the box goes back to the host once the box is taken
// down; what is still in use, and the trailer, stay.
TEST_F(VirtualDisk, FreedClustersBecomeHolesOfTheContainer) {
  std::string container = makeContainer("box.vd");
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  FormatEx(u"M:\\", 12, u"NTFS", u"", TRUE, 0, RecordOutcome);
  ASSERT_TRUE(g_formatOk);
  {
    std::ofstream big(hostPath("M:\\big.bin"), std::ios::binary);
    std::vector<char> chunk(1 << 20, 'b');
    for (int i = 0; i < 8; ++i) big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    std::ofstream(hostPath("M:\\secret.txt")) << kSecret;
  }
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);
  auto used = [&] {
    struct stat st {};
    stat(container.c_str(), &st);
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
  };
  std::uint64_t withFile = used();
  EXPECT_GT(withFile, 8ull << 20);

  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  ASSERT_EQ(unlink(hostPath("M:\\big.bin").c_str()), 0);
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);
  WaitForZeroing();  // it runs behind the take-down
  EXPECT_LT(used(), withFile - (6ull << 20));

  auto raw = ReadAll(container);
  EXPECT_EQ(std::vector<std::uint8_t>(raw.end() - 512, raw.end()), std::vector<std::uint8_t>(512, 0x7E));
  std::string plain = decipher(container);
  EXPECT_EQ(Shell("ntfscat " + plain + " secret.txt 2>/dev/null"), kSecret);
  EXPECT_EQ(Shell("ntfsls " + plain + " 2>/dev/null"), "secret.txt\n");
}

TEST_F(VirtualDisk, StatusTellsMissingOrdinaryAndVirtualDrivesApart) {
  makeContainer("box.vd");
  WCHAR image[260] = {};
  EXPECT_EQ(QM_VirtualDiskStatus('Q', image, 260), -1);  // nothing behind Q
  EXPECT_EQ(QM_VirtualDiskStatus('C', image, 260), 0);   // a hard disk
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  EXPECT_EQ(QM_VirtualDiskStatus('m', image, 260), 15);
  EXPECT_EQ(QM_VirtualDiskStatus('M', nullptr, 260), -1);
  EXPECT_EQ(QM_VirtualDiskStatus('M', image, 10), -1);  // would not fit
  EXPECT_EQ(QM_VirtualDiskUmount('C', 1), 0);           // never takes down a real drive
  EXPECT_EQ(QM_VirtualDiskUmount('Q', 1), 0);
  drives::DriveRecord c;
  ASSERT_TRUE(drives::GetDrive('C', &c));
  EXPECT_EQ(c.hostFolder, m_cFolder);
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);
}

TEST_F(VirtualDisk, RefusedMountsLeaveNoLetterBehind) {
  makeContainer("box.vd");
  BYTE extra[513] = {};
  struct Case {
    const char* what;
    const char16_t* image;
    WORD cipher;
    WORD keyLength;
    std::int32_t extraLength;
  } cases[] = {
      {"key longer than 32 bytes is not sent; cipher 2 without key is refused", u"C:\\$QMLV\\box.vd", 2, 33, 0},
      {"a short key", u"C:\\$QMLV\\box.vd", 2, 16, 0},
      {"extra of 513 bytes", u"C:\\$QMLV\\box.vd", 2, 32, 513},
      {"empty path", u"", 2, 32, 0},
      {"missing container", u"C:\\$QMLV\\none.vd", 2, 32, 0},
      {"unknown host drive", u"K:\\$QMLV\\box.vd", 2, 32, 0},
      {"UNC container", u"\\\\server\\share\\box.vd", 2, 32, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mount(c.image, 'M', c.cipher, c.keyLength, 2, 0, extra, c.extraLength), 0);
    WCHAR target[261];
    EXPECT_EQ(QueryDosDeviceW(u"M:", target, 261), 0u);
  }
}

TEST_F(VirtualDisk, TakenLetterIsLeftAlone) {
  makeContainer("box.vd");
  EXPECT_EQ(mount(u"C:\\$QMLV\\box.vd", 'C'), 0);
  drives::DriveRecord c;
  ASSERT_TRUE(drives::GetDrive('C', &c));
  EXPECT_EQ(c.target, "\\Device\\HarddiskVolume1");
  EXPECT_EQ(c.hostFolder, m_cFolder);
  // A second box on the same device number is refused while the first is open.
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  EXPECT_EQ(mount(u"C:\\$QMLV\\box.vd", 'N'), 0);
  WCHAR target[261];
  EXPECT_EQ(QueryDosDeviceW(u"N:", target, 261), 0u);
}

TEST_F(VirtualDisk, CipherZeroMountsInTheClear) {
  std::string container = makeContainer("plain.vd");
  ASSERT_EQ(mount(u"C:\\$QMLV\\plain.vd", 'M', 0, 0), 1);
  FormatEx(u"M:\\", 12, u"NTFS", u"", TRUE, 0, RecordOutcome);
  ASSERT_TRUE(g_formatOk);
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);
  EXPECT_TRUE(Contains(ReadAll(container), "NTFS    "));
}

// A process holding a file on the box: the unforced unmount stops at the
// lock, the forced one takes the volume away from it, keeping what the
// process was told it wrote there.
TEST_F(VirtualDisk, OpenFileBlocksUnforcedUnmountButNotForced) {
  makeContainer("box.vd");
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  FormatEx(u"M:\\", 12, u"NTFS", u"", TRUE, 0, RecordOutcome);
  ASSERT_TRUE(g_formatOk);
  std::string held = hostPath("M:\\held.txt");
  const pid_t holder = holdOpen(held, kSecret);
  ASSERT_GT(holder, 0);

  std::vector<handles::OpenFile> onDrive;
  EnumerateDriveHandles('M', &onDrive);
  ASSERT_EQ(onDrive.size(), 1u);
  EXPECT_EQ(onDrive[0].pid, holder);

  EXPECT_EQ(QM_VirtualDiskUmount('M', 0), 0);
  WCHAR image[260];
  EXPECT_GT(QM_VirtualDiskStatus('M', image, 260), 0);
  EXPECT_EQ(QM_VirtualDiskUmount('M', 1), 1);
  EXPECT_EQ(QM_VirtualDiskStatus('M', image, 260), -1);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);

  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  std::ifstream in(hostPath("M:\\held.txt"));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, kSecret);
  in.close();
  EXPECT_EQ(QM_VirtualDiskUmount('M', 0), 1);
}

// The process whose command line holds `word` (ntfs-3g serving a folder).
pid_t ProcessWith(const std::string& program, const std::string& word) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), {});
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (line.find(program) != std::string::npos && line.find(" " + word + " ") != std::string::npos)
      return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

// Boxes on two drives are taken down side by side (all of them go when the
// key is pulled): one whose file system is slow to end holds up no request
// for the other.
TEST_F(VirtualDisk, ADiskSlowToGoHoldsUpNoOtherDisk) {
  makeContainer("a.vd");
  makeContainer("b.vd");
  ASSERT_EQ(mount(u"C:\\$QMLV\\a.vd", 'M', 2, 32, 2), 1);
  ASSERT_EQ(mount(u"C:\\$QMLV\\b.vd", 'N', 2, 32, 3), 1);
  for (const char16_t* root : {u"M:\\", u"N:\\"}) {
    FormatEx(root, 12, u"NTFS", u"", TRUE, 0, RecordOutcome);
    ASSERT_TRUE(g_formatOk);
  }
  std::string folder = hostPath("M:\\");
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // M's file system stops answering: its lock waits for it to end.
  const pid_t ntfs = ProcessWith("ntfs-3g", folder);
  ASSERT_GT(ntfs, 0);
  ASSERT_EQ(kill(ntfs, SIGSTOP), 0);
  std::atomic<bool> lockDone{false};
  auto lock = std::async(std::launch::async, [&] {
    volumes::VolumeHandle volume;
    if (!volumes::OpenVolume('M', &volume)) return;
    DWORD returned = 0;
    volumes::VolumeIoControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned);
    lockDone = true;
    volumes::CloseVolume(&volume);
  });
  // The lock is under way once M's volume is off its folder.
  ASSERT_TRUE(testing::WaitUntil([&] { return Shell("findmnt -n " + folder).empty(); }, std::chrono::milliseconds(60000)));
  WCHAR image[260] = {};
  EXPECT_GT(QM_VirtualDiskStatus('N', image, 260), 0);
  EXPECT_FALSE(lockDone.load()) << "N was answered only after M's lock";
  kill(ntfs, SIGCONT);
  lock.wait();
}

// The library says nothing on the terminal, whatever happens to a box: not
// when it opens, nor when a file held open stops its lock. Its trace, when
// asked for, may tell the developer what failed, never which file of the
// box was open or what the box holds.
TEST_F(VirtualDisk, OpeningAndLockingABoxPrintsNothingAndTracesNoNameFromIt) {
  for (bool tracing : {false, true}) {
    SCOPED_TRACE(tracing ? "traced" : "untraced");
    makeContainer("box.vd");
    testing::TerminalCapture terminal(tracing);
    ASSERT_TRUE(terminal.Usable());
    ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
    FormatEx(u"M:\\", 12, u"NTFS", u"", TRUE, 0, RecordOutcome);
    ASSERT_TRUE(g_formatOk);
    std::filesystem::create_directories(hostPath("M:\\diary"));
    const std::string held = hostPath("M:\\diary\\stream.bin");
    const pid_t holder = holdOpen(held);
    ASSERT_GT(holder, 0);
    std::vector<std::string> listed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(hostPath("M:\\")))
      listed.push_back(entry.path().filename().string());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "stream.bin"), listed.end());

    EXPECT_EQ(QM_VirtualDiskUmount('M', 0), 0);  // the held file stops the lock
    EXPECT_EQ(QM_VirtualDiskUmount('M', 1), 1);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    const std::vector<std::string> traced = terminal.Traced();
    EXPECT_EQ(terminal.Written(), "");
    if (tracing) EXPECT_FALSE(traced.empty()) << "the failed lock left no trace";
    for (const std::string& line : traced)
      for (const char* name : {"stream.bin", "diary"}) EXPECT_EQ(line.find(name), std::string::npos) << line;
  }
}

// Device 1's drive must not claim the files of device 12's drive.
TEST_F(VirtualDisk, HandlesMatchTheirDeviceWhole) {
  std::string one = m_machine.folder() + "/one";
  std::string twelve = m_machine.folder() + "/twelve";
  std::filesystem::create_directories(one);
  std::filesystem::create_directories(twelve);
  for (auto [letter, device, folder] : {std::tuple{'P', "\\Device\\QMVirtualDisk\\QMVirtualDisk1", one},
                                        std::tuple{'R', "\\Device\\QMVirtualDisk\\QMVirtualDisk12", twelve}}) {
    drives::DriveRecord d;
    d.letter = letter;
    d.target = device;
    d.type = DRIVE_FIXED;
    d.fileSystem = "NTFS";
    d.hostFolder = folder;
    ASSERT_TRUE(drives::AddDrive(d));
  }
  int fd = open((twelve + "/f").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  std::vector<handles::OpenFile> list;
  EnumerateDriveHandles('P', &list);
  EXPECT_TRUE(list.empty());
  EnumerateDriveHandles('R', &list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].fd, fd);
  EXPECT_EQ(CloseDriveHandles('R', "explorer"), 0);  // no such holder: nothing closed
  close(fd);
}

TEST_F(VirtualDisk, MountManagerCopyLastsOnlyWhileMounted) {
  makeContainer("box.vd");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\MountedDevices", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const BYTE record[] = {0x44, 0x4D, 0x49, 0x4F, 1, 2, 3, 4};
  ASSERT_EQ(RegSetValueExW(key, u"\\DosDevices\\C:", 0, REG_BINARY, record, sizeof(record)), ERROR_SUCCESS);
  ASSERT_EQ(mount(u"C:\\$QMLV\\box.vd", 'M'), 1);
  BYTE copy[16] = {};
  DWORD size = sizeof(copy);
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"\\DosDevices\\M:", nullptr, &type, copy, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::vector<BYTE>(copy, copy + size), std::vector<BYTE>(record, record + sizeof(record)));
  ASSERT_EQ(QM_VirtualDiskUmount('M', 0), 1);
  size = sizeof(copy);
  EXPECT_EQ(RegQueryValueExW(key, u"\\DosDevices\\M:", nullptr, &type, copy, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST(QMVirtualDiskLibrary, ExportsExactlyItsThreeCalls) {
  std::string symbols = Shell(std::string("nm -D --defined-only ") + LV_QMVIRTUALDISK + " | awk '{print $3}' | sort");
  EXPECT_EQ(symbols, "QM_VirtualDiskMount\nQM_VirtualDiskStatus\nQM_VirtualDiskUmount\n");
}

}  // namespace
}  // namespace lockvane::vdisk
