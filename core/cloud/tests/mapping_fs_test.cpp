/*
 * Tests for the mapping drive, which shows each mounted box folder as a tree of plain files while
 * the folder itself holds each file under its name plus the extension .LVCFS, as a header followed
 * by enciphered bytes. Every test runs on a MountFixture whose SetUp has mounted the box "Box"
 * under m_key before the test body starts. The tests work through the mounted drive with ordinary
 * file calls, through the MappingFs operation table directly, or on the box folder behind the
 * drive. They then check both sides: what the drive shows, and what decryptStored recovers from
 * the stored files.
 */
#include "core/cloud/mapping_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "core/cloud/tests/support/mount_fixture.h"
#include "platform/handles/mount_table.h"
#include "testsupport/wait_until.h"

using namespace lockvane::testing;
namespace cloud = lockvane::cloud;
namespace handles = lockvane::handles;

namespace {

// Adds to MountFixture a decrypting reader for stored files and a sorted listing of drive folders,
// so that comparisons do not depend on the order in which directory entries come back.
class MappingFsTest : public MountFixture {
 protected:
  void SetUp() override {
    MountFixture::SetUp();
    // Every test in this fixture expects "Box" to be mounted already, and boxFolder("Box") and
    // onDrive("Box/...") both rely on that mount.
    ASSERT_EQ(mountBox("Box", m_key), ERROR_SUCCESS);
  }

  // Reads the stored form rel + ".LVCFS" from the box folder and deciphers it with m_key. On a
  // failed decrypt it records a test failure and returns whatever plain holds, so a missing or
  // foreign file shows up as a mismatch rather than a crash.
  std::vector<std::uint8_t> content(const std::string& rel) const {
    std::vector<std::uint8_t> plain;
    EXPECT_TRUE(decryptStored(m_key, boxFolder("Box") / (rel + ".LVCFS"), &plain)) << rel;
    return plain;
  }

  // rel is relative to the drive's root, so listDrive("") lists the mapped boxes themselves.
  std::vector<std::string> listDrive(const std::string& rel) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(onDrive(rel))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every stored file that these tests write or read uses this key, unless a test names another
  // BoxKey.
  BoxKey m_key{1};
};

// O_CLOEXEC is always added, and the 0644 mode only matters when flags include O_CREAT.
int openOnDrive(const fs::path& p, int flags) { return ::open(p.c_str(), flags | O_CLOEXEC, 0644); }

// Gives bytes that are fixed for each seed, so a later step can regenerate the same data and the
// two roots in the random test get identical buffers.
std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

}  // namespace

TEST_F(MappingFsTest, FilesArePlainOnTheDriveAndCloudFilesOnDisk) {
  const auto text = bytesOf("hello, cloud");
  writeFile(onDrive("Box/a.txt"), text);
  EXPECT_EQ(readFile(onDrive("Box/a.txt")), text);
  EXPECT_EQ(fs::file_size(onDrive("Box/a.txt")), text.size());
  // Stored as a.txt.LVCFS: the header, then the enciphered bytes.
  const fs::path stored = boxFolder("Box") / "a.txt.LVCFS";
  // The stored file must be exactly 257 bytes longer than the plain text, for example 12 + 257 =
  // 269 bytes for "hello, cloud". The search below checks that the plain bytes do not appear
  // anywhere in it.
  ASSERT_TRUE(fs::exists(stored));
  EXPECT_FALSE(fs::exists(boxFolder("Box") / "a.txt"));
  EXPECT_EQ(fs::file_size(stored), text.size() + 257);
  const auto raw = readFile(stored);
  EXPECT_EQ(std::search(raw.begin(), raw.end(), text.begin(), text.end()), raw.end());
  EXPECT_EQ(content("a.txt"), text);

  // A folder made on the drive becomes a plain folder in the box folder, with no extension added.
  fs::create_directory(onDrive("Box/sub"));
  EXPECT_TRUE(fs::is_directory(boxFolder("Box") / "sub"));
  writeFile(onDrive("Box/sub/b.bin"), pattern(9000, 1));
  EXPECT_EQ(listDrive("Box"), (std::vector<std::string>{"a.txt", "sub"}));
  EXPECT_EQ(listDrive("Box/sub"), (std::vector<std::string>{"b.bin"}));

  // A rename through the drive moves the stored file, and the .LVCFS name follows it into the
  // subfolder.
  fs::rename(onDrive("Box/a.txt"), onDrive("Box/sub/c.txt"));
  EXPECT_TRUE(fs::exists(boxFolder("Box") / "sub" / "c.txt.LVCFS"));
  EXPECT_EQ(readFile(onDrive("Box/sub/c.txt")), text);

  fs::remove(onDrive("Box/sub/c.txt"));
  fs::remove(onDrive("Box/sub/b.bin"));
  // The subfolder in the box folder is empty once its two files are removed through the drive, so
  // no stored remains are left behind and rmdir can succeed.
  EXPECT_TRUE(fs::is_empty(boxFolder("Box") / "sub"));
  fs::remove(onDrive("Box/sub"));
  EXPECT_FALSE(fs::exists(boxFolder("Box") / "sub"));
}

TEST_F(MappingFsTest, TheDriveReadsWhatTheCoreWrote) {
  const auto data = pattern(10000, 2);
  // The files are written straight into the box folder, bypassing the drive, to show that the
  // drive decodes the stored format itself.
  writeStored(m_key, boxFolder("Box") / "core.bin.LVCFS", data);
  // The host's names are case-sensitive, the drive's extension is not.
  writeStored(m_key, boxFolder("Box") / "lower.txt.lvcfs", bytesOf("lower"));
  // A stored file of zero bytes has no header, yet it shows as a file of size 0 named without the
  // extension.
  writeStored(m_key, boxFolder("Box") / "empty.LVCFS", {});
  // Files without the extension are not shown; folders are.
  writeFile(boxFolder("Box") / "stray.txt", bytesOf("stray"));
  fs::create_directory(boxFolder("Box") / "folder");

  EXPECT_EQ(readFile(onDrive("Box/core.bin")), data);
  EXPECT_EQ(readFile(onDrive("Box/lower.txt")), bytesOf("lower"));
  EXPECT_EQ(fs::file_size(onDrive("Box/empty")), 0u);
  EXPECT_EQ(listDrive("Box"), (std::vector<std::string>{"core.bin", "empty", "folder", "lower.txt"}));

  // And what the drive writes into such a file the core reads back.
  writeFile(onDrive("Box/lower.txt"), bytesOf("rewritten"));
  std::vector<std::uint8_t> plain;
  ASSERT_TRUE(decryptStored(m_key, boxFolder("Box") / "lower.txt.lvcfs", &plain));
  EXPECT_EQ(plain, bytesOf("rewritten"));
}

TEST_F(MappingFsTest, WritesAcrossKeystreamBordersUseEachByteOwnOffset) {
  // The 8200 zero bytes span two 4096-byte borders, at 4096 and 8192. The 5000-byte write at
  // offset 3000 crosses the first border, and so does the 5-byte write at 4094.
  writeFile(onDrive("Box/k.bin"), std::vector<std::uint8_t>(8200, 0));
  const int fd = openOnDrive(onDrive("Box/k.bin"), O_RDWR);
  ASSERT_GE(fd, 0);
  const std::uint8_t five[5] = {1, 2, 3, 4, 5};
  const auto big = pattern(5000, 3);
  ASSERT_EQ(::pwrite(fd, big.data(), big.size(), 3000), static_cast<ssize_t>(big.size()));
  ASSERT_EQ(::pwrite(fd, five, 5, 4094), 5);
  ::close(fd);

  auto expected = std::vector<std::uint8_t>(8200, 0);
  std::copy(big.begin(), big.end(), expected.begin() + 3000);
  std::copy(five, five + 5, expected.begin() + 4094);
  EXPECT_EQ(readFile(onDrive("Box/k.bin")), expected);
  EXPECT_EQ(content("k.bin"), expected);

  // Stored bytes 4351..4355 hold 1..5 under keystream bytes 4094, 4095, 0, 1 and 2.
  const auto raw = readFile(boxFolder("Box") / "k.bin.LVCFS");
  // Stored offset = plain offset + 257, so plain byte 4094 sits at stored byte 4351. Enciphering
  // 4096 zero bytes from offset 0 yields the keystream itself. XORing each stored byte with
  // keystream[plain offset mod 4096] must give back 1..5.
  ASSERT_EQ(raw.size(), 8200u + 257);
  std::uint8_t fileKey[32];
  ASSERT_EQ(cloud::CheckCloudFileHeader(m_key.bytes, raw.data(), raw.size(), fileKey), cloud::CloudHeaderCheck::kValid);
  std::vector<std::uint8_t> keystream(4096, 0);
  ASSERT_EQ(ApplyCloudKeystream(fileKey, 0, keystream.data(), 4096), 0);
  const std::size_t expectedIndex[5] = {4094, 4095, 0, 1, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(raw[4351 + i] ^ keystream[expectedIndex[i]], five[i]) << i;
}

TEST_F(MappingFsTest, AppendsTruncationAndGrowth) {
  // Each append reopens the file with O_APPEND, so every piece must land after the previous end:
  // "one", then "one-two", then "one-two-three".
  writeFile(onDrive("Box/log.txt"), bytesOf("one"));
  for (const char* piece : {"-two", "-three"}) {
    const int fd = openOnDrive(onDrive("Box/log.txt"), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, piece, std::strlen(piece)), static_cast<ssize_t>(std::strlen(piece)));
    ::close(fd);
  }
  EXPECT_EQ(readFile(onDrive("Box/log.txt")), bytesOf("one-two-three"));
  EXPECT_EQ(content("log.txt"), bytesOf("one-two-three"));

  struct Step { off_t size; };
  std::vector<std::uint8_t> expected = bytesOf("one-two-three");
  // Worked order: cut to 5 leaves "one-t", growing to 100 adds 95 zeros, 0 empties the file, 9000
  // is all zeros and 4096 cuts back. The stored size stays size + 257 even at 0, so the header is
  // kept.
  for (off_t size : {off_t(5), off_t(100), off_t(0), off_t(9000), off_t(4096)}) {
    ASSERT_EQ(::truncate(onDrive("Box/log.txt").c_str(), size), 0) << size;
    expected.resize(static_cast<std::size_t>(size), 0);  // growth reads back zeros
    EXPECT_EQ(fs::file_size(boxFolder("Box") / "log.txt.LVCFS"), static_cast<std::uintmax_t>(size) + 257) << size;
    EXPECT_EQ(readFile(onDrive("Box/log.txt")), expected) << size;
  }

  // A write past the end leaves a gap that reads as zeros, too.
  const int fd = openOnDrive(onDrive("Box/log.txt"), O_RDWR);
  // The file is 4096 bytes here. The write at 6000 leaves bytes 4096..5999 as zeros, and the
  // ftruncate to 7000 then adds 1000 more zeros after the 'x'.
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "x", 1, 6000), 1);
  ASSERT_EQ(::ftruncate(fd, 7000), 0);
  ::close(fd);
  expected.resize(7000, 0);
  expected[6000] = 'x';
  EXPECT_EQ(readFile(onDrive("Box/log.txt")), expected);
  EXPECT_EQ(content("log.txt"), expected);
}

TEST_F(MappingFsTest, TwoOpensOfOneEmptyFileShareOneHeader) {
  // Twenty rounds give the two threads many chances to open the still headerless file at the same
  // moment.
  for (int round = 0; round < 20; ++round) {
    const std::string name = "race" + std::to_string(round);
    writeFile(boxFolder("Box") / (name + ".LVCFS"), {});  // empty: no header yet
    std::atomic<int> ready{0};
    auto writer = [&](char c, off_t offset) {
      ++ready;
      // Both threads count themselves in and then wait for each other, so their opens and writes
      // overlap as closely as the scheduler allows.
      ASSERT_TRUE(lockvane::testing::WaitUntil([&] { return ready.load() >= 2; }, [] {}));
      const int fd = openOnDrive(onDrive("Box/" + name), O_RDWR);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, &c, 1, offset), 1);
      ::close(fd);
    };
    std::thread a(writer, 'a', 0);
    std::thread b(writer, 'b', 1);
    a.join();
    b.join();
    // "ab" only decrypts under one header if both writes were enciphered with the same file key.
    // If each open had written a header of its own, one byte would come back wrong.
    EXPECT_EQ(content(name), bytesOf("ab")) << round;
  }
}

// Both kinds are refused: a file stored under another box's key, and a .LVCFS file with no header
// at all.
TEST_F(MappingFsTest, FilesWithoutThisBoxHeaderAreRefusedAndKeptIntact) {
  const BoxKey other(9);
  writeStored(other, boxFolder("Box") / "foreign.txt.LVCFS", bytesOf("theirs"));
  writeFile(boxFolder("Box") / "plain.txt.LVCFS", bytesOf("no header here"));
  for (const char* name : {"foreign.txt", "plain.txt"}) {
    const fs::path stored = boxFolder("Box") / (std::string(name) + ".LVCFS");
    const auto before = readFile(stored);
    // Every open mode is refused with EACCES, including the truncating ones that would not need
    // the old contents, so no path can overwrite a foreign file.
    for (int flags : {O_RDONLY, O_RDWR, O_WRONLY | O_APPEND, O_WRONLY | O_TRUNC, O_CREAT | O_TRUNC | O_WRONLY}) {
      errno = 0;
      EXPECT_EQ(openOnDrive(onDrive(std::string("Box/") + name), flags), -1) << name << " " << flags;
      EXPECT_EQ(errno, EACCES) << name;
    }
    errno = 0;
    EXPECT_EQ(::truncate(onDrive(std::string("Box/") + name).c_str(), 0), -1) << name;
    EXPECT_EQ(errno, EACCES) << name;
    // The stored bytes are compared with their copy from before, to prove that none of the refused
    // calls touched them.
    EXPECT_EQ(readFile(stored), before) << name;
  }
  std::vector<std::uint8_t> plain;
  EXPECT_TRUE(decryptStored(other, boxFolder("Box") / "foreign.txt.LVCFS", &plain));
  EXPECT_EQ(plain, bytesOf("theirs"));
}

TEST_F(MappingFsTest, NothingOutsideTheMappedBoxesIsReachable) {
  // A second box is mounted so the root has two entries and a rename can cross between boxes.
  ASSERT_EQ(mountBox("Other", m_key), ERROR_SUCCESS);
  EXPECT_EQ(listDrive(""), (std::vector<std::string>{"Box", "Other"}));
  struct stat st {};
  struct Case {
    const char* what;
    std::function<int()> call;
    int error;
  };
  const Case cases[] = {
      {"stat unmapped", [&] { return ::stat(onDrive("etc/passwd").c_str(), &st); }, ENOENT},
      {"box names are exact", [&] { return ::stat(onDrive("box").c_str(), &st); }, ENOENT},
      {"create at root", [&] { return openOnDrive(onDrive("new.txt"), O_CREAT | O_WRONLY); }, EACCES},
      {"mkdir at root", [&] { return ::mkdir(onDrive("NewBox").c_str(), 0755); }, EACCES},
      {"remove a box", [&] { return ::rmdir(onDrive("Box").c_str()); }, EACCES},
      {"rename a box", [&] { return ::rename(onDrive("Box").c_str(), onDrive("Box2").c_str()); }, EACCES},
  };
  // Each case must fail with -1 and its own errno. "box" fails with ENOENT where "Box" exists, so
  // box names match exactly, and the root accepts no new files or boxes.
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
  }
  EXPECT_TRUE(fs::is_directory(boxFolder("Box")));

  // A move between boxes is a copy (EXDEV makes mv copy); the source stays.
  writeFile(onDrive("Box/m.txt"), bytesOf("move me"));
  // EXDEV is what tells a tool such as mv to copy and delete instead, so the source must still be
  // intact after the refused rename.
  EXPECT_EQ(::rename(onDrive("Box/m.txt").c_str(), onDrive("Other/m.txt").c_str()), -1);
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(readFile(onDrive("Box/m.txt")), bytesOf("move me"));

  // A link in the box folder is not followed out of it.
  fs::create_directories(m_top / "outside");
  // A stored file under m_key waits outside the box, reachable only through the symlink. Neither a
  // read through the link nor a create through it may succeed, and no new stored file may appear
  // outside.
  writeStored(m_key, m_top / "outside" / "secret.LVCFS", bytesOf("secret"));
  fs::create_directory_symlink(m_top / "outside", boxFolder("Box") / "escape");
  EXPECT_EQ(openOnDrive(onDrive("Box/escape/secret"), O_RDONLY), -1);
  EXPECT_EQ(openOnDrive(onDrive("Box/escape/new"), O_CREAT | O_WRONLY), -1);
  EXPECT_FALSE(fs::exists(m_top / "outside" / "new.LVCFS"));
}

TEST_F(MappingFsTest, NoReplaceRenameKeepsTheTarget) {
  writeFile(onDrive("Box/a"), bytesOf("a"));
  writeFile(onDrive("Box/b"), bytesOf("b"));
  // RENAME_NOREPLACE must fail with EEXIST and leave "b" as it was, while a plain rename onto the
  // same target replaces it.
  EXPECT_NE(::renameat2(AT_FDCWD, onDrive("Box/a").c_str(), AT_FDCWD, onDrive("Box/b").c_str(), RENAME_NOREPLACE), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readFile(onDrive("Box/b")), bytesOf("b"));
  EXPECT_EQ(::rename(onDrive("Box/a").c_str(), onDrive("Box/b").c_str()), 0);
  EXPECT_EQ(readFile(onDrive("Box/b")), bytesOf("a"));
}

TEST_F(MappingFsTest, VolumeLooksLikeTheMappingDisk) {
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(m_drive.c_str(), &vfs), 0);
  // The size is the box folder's disk's (its free space is checked on a
  // tmpfs of its own, in the limits test).
  struct statvfs host {};
  ASSERT_EQ(::statvfs(boxFolder("Box").c_str(), &host), 0);
  EXPECT_EQ(static_cast<unsigned long long>(vfs.f_blocks) * vfs.f_frsize,
            static_cast<unsigned long long>(host.f_blocks) * host.f_frsize / 4096 * 4096);
  bool found = false;
  // Each entry for the drive's mount point overwrites found, so the last matching entry decides.
  for (const auto& mount : handles::ReadMountTable())
    if (mount.point == m_drive.string()) found = mount.fsType == "fuse.dokan" && mount.source == "QMFS";
  EXPECT_TRUE(found);
}

// The same seeded sequence of operations on the drive and on a plain folder
// must leave the same files behind.
TEST_F(MappingFsTest, RandomOperationsMatchAPlainFolder) {
  // Every step is applied first to the drive and then to this plain host folder, and after each
  // step the two trees are compared.
  const fs::path plain = m_top / "plain";
  fs::create_directory(plain);
  std::mt19937 rng(20261213);
  const std::vector<std::string> names = {"f0", "f1", "f2", "d/f3"};
  fs::create_directory(onDrive("Box/d"));
  fs::create_directory(plain / "d");
  // All random choices for a step are drawn once, before the loop over roots, so the drive and the
  // plain folder get the same name, operation, offset, length and data.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };

  for (int step = 0; step < 300; ++step) {
    const std::string name = names[pick(names.size())];
    const int op = static_cast<int>(pick(6));
    // Often right at a keystream border, otherwise anywhere in the first 12000 bytes.
    const off_t offset = static_cast<off_t>(pick(3) == 0 ? 4096 * (1 + pick(2)) - pick(4) : pick(12000));
    // The offset is near a border in a third of the steps: 4096 or 8192 minus 0..3, that is
    // 4093..4096 or 8189..8192. The length is 1..9000 in a quarter of the steps and 1..300
    // otherwise.
    const std::size_t length = 1 + pick(pick(4) == 0 ? 9000 : 300);
    const bool remove = pick(3) == 0;
    const auto data = pattern(length, static_cast<unsigned>(step));
    // The drive is always done first, and a failed ASSERT stops the test before the plain folder
    // can diverge further.
    for (const fs::path& root : {onDrive("Box"), plain}) {
      const fs::path p = root / name;
      SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op) + " " + p.string());
      switch (op) {
        case 0:
        case 1: {  // positioned write, creating the file when missing
          const int fd = openOnDrive(p, O_RDWR | O_CREAT);
          ASSERT_GE(fd, 0);
          ASSERT_EQ(::pwrite(fd, data.data(), length, offset), static_cast<ssize_t>(length));
          ::close(fd);
          break;
        }
        case 2: {  // append
          const int fd = openOnDrive(p, O_WRONLY | O_APPEND | O_CREAT);
          ASSERT_GE(fd, 0);
          ASSERT_EQ(::write(fd, data.data(), length), static_cast<ssize_t>(length));
          ::close(fd);
          break;
        }
        // offset doubles as the new size, so a file can be cut short or grown with zeros.
        case 3:  // truncate or grow
          if (fs::exists(p)) {
            ASSERT_EQ(::truncate(p.c_str(), offset), 0);
          }
          break;
        case 4: {  // rename onto another name
          // The target is the next name in the list after the step number, so a rename may replace
          // an existing file, moving files between the box and d.
          const fs::path to = root / names[(step + 1) % names.size()];
          if (fs::exists(p)) {
            ASSERT_EQ(::rename(p.c_str(), to.c_str()), 0);
          }
          break;
        }
        case 5:
          if (remove && fs::exists(p)) {
            ASSERT_EQ(::unlink(p.c_str()), 0);
          }
          break;
      }
    }
    // Existence and full contents must match after every step, so a divergence is reported at the
    // step that caused it.
    for (const auto& n : names) {
      ASSERT_EQ(fs::exists(onDrive("Box/" + n)), fs::exists(plain / n)) << "step " << step << " " << n;
      if (fs::exists(plain / n)) {
        ASSERT_EQ(readFile(onDrive("Box/" + n)), readFile(plain / n)) << "step " << step << " " << n;
      }
    }
  }
  // Beyond what the drive reads back, each surviving file's stored form must also decrypt to the
  // plain folder's bytes.
  for (const auto& n : names)
    if (fs::exists(plain / n)) {
      EXPECT_EQ(content(n), readFile(plain / n)) << n;
    }
}

// Calls the operation table directly, as the library would.
TEST_F(MappingFsTest, OperationsCalledDirectly) {
  // "0123456789" is 10 bytes long, and the checks below depend on that length.
  writeFile(onDrive("Box/f.txt"), bytesOf("0123456789"));
  DOKAN_FILE_INFO info{};
  ASSERT_EQ(MappingFs::CreateFile(u"\\Box\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0, &info), 0);
  // Setting the allocation size never moves the end of the file.
  for (LONGLONG size : {0LL, 4LL, 100000LL}) EXPECT_EQ(MappingFs::SetAllocationSize(u"\\Box\\f.txt", size, &info), 0);
  BY_HANDLE_FILE_INFORMATION bhfi{};
  // The end of file is still 10 after allocation sizes of 0, 4 and 100000.
  ASSERT_EQ(MappingFs::GetFileInformation(u"\\Box\\f.txt", &bhfi, &info), 0);
  EXPECT_EQ(bhfi.nFileSizeLow, 10u);
  // Cleanup clears info.Context, and a second Cleanup on the same info then returns -1. CloseFile
  // still succeeds afterwards.
  EXPECT_EQ(MappingFs::Cleanup(u"\\Box\\f.txt", &info), 0);
  EXPECT_EQ(info.Context, 0u);
  EXPECT_EQ(MappingFs::Cleanup(u"\\Box\\f.txt", &info), -1);
  EXPECT_EQ(MappingFs::CloseFile(u"\\Box\\f.txt", &info), 0);

  // Reads and writes after cleanup open the file for that one call.
  std::uint8_t buf[4] = {};
  DWORD n = 0;
  // Writing "AB" at 12 into the 10-byte file leaves bytes 10 and 11 as zeros and makes the file 14
  // bytes. A 4-byte read at 8 then returns '8', '9', 0, 0.
  EXPECT_EQ(MappingFs::WriteFile(u"\\Box\\f.txt", "AB", 2, &n, 12, &info), 0);
  EXPECT_EQ(MappingFs::ReadFile(u"\\Box\\f.txt", buf, 4, &n, 8, &info), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + n), (std::vector<std::uint8_t>{'8', '9', 0, 0}));
  EXPECT_EQ(readFile(onDrive("Box/f.txt")), bytesOf(std::string("0123456789\0\0AB", 14)));

  // A box folder's delete-on-close is ignored; the drive's root has no files.
  DOKAN_FILE_INFO dir{};
  // A box folder is opened like any directory, but Cleanup ignores its DeleteOnClose, so the
  // folder is still there afterwards.
  ASSERT_EQ(MappingFs::OpenDirectory(u"\\Box", &dir), 0);
  dir.DeleteOnClose = 1;
  EXPECT_EQ(MappingFs::Cleanup(u"\\Box", &dir), 0);
  EXPECT_TRUE(fs::is_directory(boxFolder("Box")));
  // At the root, a delete returns -2 and a create of a file or a folder returns -5, since the root
  // holds only boxes.
  EXPECT_EQ(MappingFs::DeleteFile(u"\\x.txt", &info), -2);
  EXPECT_EQ(MappingFs::CreateFile(u"\\x.txt", GENERIC_WRITE, 0, CREATE_NEW, 0, &info), -5);
  EXPECT_EQ(MappingFs::CreateDirectory(u"\\NewBox", &info), -5);

  WCHAR label[64], fsName[64];
  DWORD serial = 0, maxLen = 0, flags = 0;
  // The label, file system name, serial and flags are fixed values the drive always reports.
  ASSERT_EQ(MappingFs::GetVolumeInformation(label, 64, &serial, &maxLen, &flags, fsName, 64, &info), 0);
  EXPECT_EQ(std::u16string(label), u"QMMappingDisk");
  EXPECT_EQ(std::u16string(fsName), u"QMFS");
  EXPECT_EQ(serial, 0xA43C1E53u);
  EXPECT_EQ(flags, 0x10Fu);
}

TEST(IsTempFileName, TildeNamesWithTmpExtension) {
  struct Case { const char16_t* path; bool expected; };
  // Only the last component counts. It must start with '~' and end in ".tmp" in any letter case,
  // with nothing after that, so a folder named with a tilde does not qualify.
  const Case cases[] = {
      {u"\\Box\\~WRL0001.tmp", true}, {u"\\Box\\~x.TMP", true}, {u"\\Box\\WRL0001.tmp", false},
      {u"\\Box\\~WRL0001", false},    {u"\\Box\\~a.tmpx", false}, {u"\\~dir\\a.tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MappingFs::IsTempFileName(c.path), c.expected) << lockvane::text::Utf16ToUtf8(c.path);
}

// Host names the drive cannot show one to one are hidden, and of several
// host names that show alike only the one that opens is listed: every name
// in a listing opens the entry it was listed for.
TEST_F(MappingFsTest, WhatIsListedIsWhatOpens) {
  // Each stored name is written straight into the host folder, bypassing the drive, and sets up
  // one kind of clash or name that cannot be shown.
  const fs::path box = boxFolder("Box");
  fs::create_directories(box / "a");
  writeStored(m_key, box / "a" / "b.LVCFS", bytesOf("nested"));
  writeStored(m_key, box / "a\\b.LVCFS", bytesOf("backslash"));
  writeStored(m_key, box / "\xff\xfe.LVCFS", bytesOf("not utf-8"));
  writeStored(m_key, box / "dup.lvcfs", bytesOf("dup other case"));
  writeStored(m_key, box / "dup.LVCFS", bytesOf("dup as written"));
  writeStored(m_key, box / "v.lvcfs", bytesOf("v lower"));
  writeStored(m_key, box / "v.LvCfS", bytesOf("v mixed"));
  writeStored(m_key, box / "p.lvcfs", bytesOf("p behind a plain file"));
  writeFile(box / "p", bytesOf("plain"));
  fs::create_directories(box / "d");
  writeStored(m_key, box / "d.lvcfs", bytesOf("d behind a folder"));

  // Each shown name must open the entry it stands for. For "dup" this is dup.LVCFS and for "v" it
  // is v.LvCfS. "d" is the folder, and "p" is not listed at all.
  const std::map<std::string, std::string> expected = {
      {"a", ""}, {"dup", "dup as written"}, {"v", "v mixed"}, {"d", ""}};
  EXPECT_EQ(listDrive("Box"), (std::vector<std::string>{"a", "d", "dup", "v"}));
  for (const auto& [name, text] : expected) {
    if (text.empty()) {
      EXPECT_TRUE(fs::is_directory(onDrive("Box/" + name))) << name;
    } else {
      EXPECT_EQ(readFile(onDrive("Box/" + name)), bytesOf(text)) << name;
    }
  }
  EXPECT_EQ(readFile(onDrive("Box/a/b")), bytesOf("nested"));

  // Such names cannot be reached or made through the drive either.
  struct stat st {};
  // The hidden names also answer ENOENT to a direct lookup, so they cannot be reached by typing
  // them.
  for (const char* name : {"a\\b", "\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"}) {
    errno = 0;
    EXPECT_EQ(::stat(onDrive(std::string("Box/") + name).c_str(), &st), -1) << name;
    EXPECT_EQ(errno, ENOENT) << name;
  }
  // Creating such a name fails with EINVAL, and a mkdir or rename to it fails as well. The box
  // folder gains no "x" entry and "dup" keeps its contents.
  for (const char* name : {"x\\y", "\xff"}) {
    errno = 0;
    EXPECT_EQ(openOnDrive(onDrive(std::string("Box/") + name), O_CREAT | O_WRONLY), -1) << name;
    EXPECT_EQ(errno, EINVAL) << name;
    EXPECT_EQ(::mkdir(onDrive(std::string("Box/") + name).c_str(), 0755), -1) << name;
    EXPECT_EQ(::rename(onDrive("Box/dup").c_str(), onDrive(std::string("Box/") + name).c_str()), -1) << name;
  }
  EXPECT_FALSE(fs::exists(box / "x"));
  EXPECT_EQ(readFile(onDrive("Box/dup")), bytesOf("dup as written"));
}

// The drive answers which names a box folder holds from the folder's index,
// kept by change events; what a sync client does behind the drive must show
// at once, in the box folder and below it, and a delete through the drive
// still goes only to a file of the box.
TEST_F(MappingFsTest, WhatTheSyncClientChangesBehindTheDriveShowsAtOnce) {
  // Each step changes the box folder directly and is checked by an open right away, with no wait,
  // so the drive's name index must already reflect the change.
  fs::create_directory(boxFolder("Box") / "sub");
  // Opens through the operation table and, on success, runs Cleanup and CloseFile at once, so only
  // the return code remains.
  auto open = [](const char16_t* path) {
    DOKAN_FILE_INFO info{};
    const int rc = MappingFs::CreateFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, &info);
    if (rc == 0) {
      MappingFs::Cleanup(path, &info);
      MappingFs::CloseFile(path, &info);
    }
    return rc;
  };
  for (const char* folder : {"", "sub/"}) {
    SCOPED_TRACE(folder);
    const fs::path behind = boxFolder("Box") / folder;
    const std::u16string drive = u"\\Box\\" + std::u16string(folder[0] ? u"sub\\" : u"") + u"s.txt";
    const char16_t* p = drive.c_str();
    struct Step { std::function<void()> change; int opens; };
    const Step steps[] = {
        {[] {}, -2},
        {[&] { writeStored(m_key, behind / "s.txt.LVCFS", bytesOf("one")); }, 0},
        {[&] { fs::rename(behind / "s.txt.LVCFS", behind / "s.txt.lvCFS"); }, 0},
        {[&] { fs::remove(behind / "s.txt.lvCFS"); }, -2},
        {[&] { writeFile(behind / "s.txt", bytesOf("plain")); }, -5},  // no header: refused, kept
        {[&] { fs::remove(behind / "s.txt"); }, -2},
        {[&] { fs::create_directory(behind / "s.txt.LVCFS"); }, -2},  // a folder is no stored file
        {[&] { fs::remove(behind / "s.txt.LVCFS"); }, -2},
        {[&] { writeStored(m_key, behind / "s.txt.LVCFS", bytesOf("two")); }, 0},
    };
    // In order: missing, stored, extension renamed to another case, removed, plain file without a
    // header (refused), removed, a folder under the stored name (not a file), removed, then stored
    // again with "two".
    for (std::size_t i = 0; i < std::size(steps); ++i) {
      steps[i].change();
      EXPECT_EQ(open(p), steps[i].opens) << "step " << i;
    }
    EXPECT_EQ(readFile(onDrive(std::string("Box/") + folder + "s.txt")), bytesOf("two"));

    // A delete goes to the name it found; a folder put there meanwhile stays.
    DOKAN_FILE_INFO del{};
    // The delete is approved for the stored file it found. That file is then swapped for a folder
    // of the same name before Cleanup runs with DeleteOnClose, and the folder must survive.
    ASSERT_EQ(MappingFs::CreateFile(p, DELETE, FILE_SHARE_DELETE, OPEN_EXISTING, 0, &del), 0);
    ASSERT_EQ(MappingFs::DeleteFile(p, &del), 0);
    fs::remove(behind / "s.txt.LVCFS");
    fs::create_directory(behind / "s.txt.LVCFS");
    del.DeleteOnClose = 1;
    MappingFs::Cleanup(p, &del);
    MappingFs::CloseFile(p, &del);
    EXPECT_TRUE(fs::is_directory(behind / "s.txt.LVCFS"));
    fs::remove(behind / "s.txt.LVCFS");
    writeStored(m_key, behind / "s.txt.LVCFS", bytesOf("three"));
    // With a real stored file back in place, an unlink through the drive does remove it.
    ASSERT_EQ(::unlink(onDrive(std::string("Box/") + folder + "s.txt").c_str()), 0);
    EXPECT_FALSE(fs::exists(behind / "s.txt.LVCFS"));
  }
}

// A delete removes the file the name shows (the stored file, a plain file,
// the extension in another letter case) and nothing else: no folder, and of
// a link only the link itself, and only when it leads to a file of the box.
// Each case runs twice, in a folder of its own: through the drive, and with
// the calls the library makes for an unlink, which no lookup comes before.
TEST_F(MappingFsTest, ADeleteRemovesOnlyTheFileTheNameShows) {
  // The outside file stays reachable only through links, and it must still exist after every case.
  const fs::path outside = m_top / "outside";
  fs::create_directories(outside);
  writeStored(m_key, outside / "secret.LVCFS", bytesOf("secret"));
  // Mirrors the library's unlink sequence: open for DELETE, DeleteFile, set DeleteOnClose only on
  // success, then Cleanup and CloseFile. It returns DeleteFile's code, or the open's code if the
  // open failed.
  auto deleteDirectly = [](const std::u16string& path) {
    DOKAN_FILE_INFO info{};
    int rc = MappingFs::CreateFile(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   OPEN_EXISTING, 0, &info);
    if (rc != 0) return rc;
    rc = MappingFs::DeleteFile(path.c_str(), &info);
    if (rc == 0) info.DeleteOnClose = 1;
    MappingFs::Cleanup(path.c_str(), &info);
    MappingFs::CloseFile(path.c_str(), &info);
    return rc;
  };
  auto names = [](const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* name;
    // When the unlink succeeds, its errno is taken as 0, so 0 here means the entry was deleted.
    int driveErrno;  // 0: deleted
    int direct;      // what the calls return
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"stored file", [&](const fs::path& f) { writeStored(m_key, f / "s.LVCFS", bytesOf("s")); }, "s", 0, 0, {}},
      {"plain file", [&](const fs::path& f) { writeFile(f / "p", bytesOf("plain")); }, "p", 0, 0, {}},
      {"extension in another case", [&](const fs::path& f) { writeStored(m_key, f / "c.lvCFS", bytesOf("c")); },
       "c", 0, 0, {}},
      {"stored file beside a plain one",
       [&](const fs::path& f) {
         writeStored(m_key, f / "b.LVCFS", bytesOf("b"));
         writeFile(f / "b", bytesOf("plain"));
       },
       "b", 0, 0, {"b"}},
      {"folder", [&](const fs::path& f) { fs::create_directory(f / "d"); }, "d", EISDIR, -5, {"d"}},
      {"folder under the stored name", [&](const fs::path& f) { fs::create_directory(f / "e.LVCFS"); }, "e", ENOENT,
       -2, {"e.LVCFS"}},
      {"link to a file of the box",
       [&](const fs::path& f) {
         writeStored(m_key, f / "t.LVCFS", bytesOf("t"));
         fs::create_symlink("t.LVCFS", f / "l.LVCFS");
       },
       "l", 0, 0, {"t.LVCFS"}},
      {"link out of the box", [&](const fs::path& f) { fs::create_symlink(outside / "secret.LVCFS", f / "o.LVCFS"); },
       "o", ENOENT, -2, {"o.LVCFS"}},
      {"link to nothing", [&](const fs::path& f) { fs::create_symlink("gone.LVCFS", f / "g.LVCFS"); }, "g", ENOENT,
       -2, {"g.LVCFS"}},
      {"link to a folder",
       [&](const fs::path& f) {
         fs::create_directory(f / "sub");
         fs::create_symlink("sub", f / "k.LVCFS");
       },
       "k", ENOENT, -2, {"k.LVCFS", "sub"}},
      {"link out of the box beside the extension in another case",
       [&](const fs::path& f) {
         fs::create_symlink(outside / "secret.LVCFS", f / "v.LVCFS");
         writeStored(m_key, f / "v.lvcfs", bytesOf("v"));
       },
       "v", 0, 0, {"v.LVCFS"}},
      {"missing", [](const fs::path&) {}, "m", ENOENT, -2, {}},
  };
  // Each case gets its own folders, "driveN" and "directN". Both paths must leave the same entries
  // behind. For example, "stored file beside a plain one" removes b.LVCFS and keeps the plain "b".
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string drive = "drive" + std::to_string(i), direct = "direct" + std::to_string(i);
    for (const std::string& folder : {drive, direct}) {
      fs::create_directory(boxFolder("Box") / folder);
      c.make(boxFolder("Box") / folder);
    }
    errno = 0;
    const int rc = ::unlink(onDrive("Box/" + drive + "/" + c.name).c_str());
    EXPECT_EQ(rc == 0 ? 0 : errno, c.driveErrno) << c.what;
    EXPECT_EQ(names(boxFolder("Box") / drive), c.left) << c.what;
    // The direct path uses backslashes and UTF-16 to name the same entry that the drive path names
    // with slashes.
    const std::u16string path = u"\\Box\\" + lockvane::text::Utf8ToUtf16(direct + "\\" + c.name);
    EXPECT_EQ(deleteDirectly(path), c.direct) << c.what;
    EXPECT_EQ(names(boxFolder("Box") / direct), c.left) << c.what;
  }
  EXPECT_TRUE(fs::exists(outside / "secret.LVCFS"));

  // A box folder is never removed, nor a file named as the extension alone in it.
  writeStored(m_key, boxFolder("Box") / ".LVCFS", bytesOf("x"));
  // A box folder cannot be removed in any form, with or without a trailing backslash, and a file
  // named only ".LVCFS" inside it survives.
  EXPECT_EQ(::unlink(onDrive("Box").c_str()), -1);
  EXPECT_EQ(deleteDirectly(u"\\Box"), -5);
  EXPECT_EQ(deleteDirectly(u"\\Box\\"), -5);
  EXPECT_TRUE(fs::exists(boxFolder("Box") / ".LVCFS"));
}

// A name something is mounted on (a file mounted over the stored one, a
// folder a file system is mounted on) is not the box's: the drive does not
// cross into it, so it is not found there, a delete of it fails, and what it
// named stays: no delete is reported done that did not happen.
TEST_F(MappingFsTest, ADeleteOfAMountedNameFailsAndLeavesWhatItNamed) {
  const fs::path box = boxFolder("Box");
  writeStored(m_key, box / "busy.LVCFS", bytesOf("busy"));
  fs::create_directory(box / "held");
  writeFile(m_top / "cover", bytesOf("cover"));
  fs::create_directory(m_top / "cover-folder");
  // Bind mounts cover a stored file and a folder with other host entries. This needs the privilege
  // to mount, and the ASSERT stops the test when mounting fails.
  ASSERT_EQ(::mount((m_top / "cover").c_str(), (box / "busy.LVCFS").c_str(), nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  ASSERT_EQ(::mount((m_top / "cover-folder").c_str(), (box / "held").c_str(), nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  errno = 0;
  // The drive does not cross a mount point, so both names answer ENOENT rather than reporting a
  // delete.
  EXPECT_EQ(::unlink(onDrive("Box/busy").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(::rmdir(onDrive("Box/held").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  ::umount2((box / "busy.LVCFS").c_str(), MNT_DETACH);
  ::umount2((box / "held").c_str(), MNT_DETACH);
  // After the covers are detached, the original stored file and folder must still be there.
  EXPECT_TRUE(fs::is_regular_file(box / "busy.LVCFS"));
  EXPECT_TRUE(fs::is_directory(box / "held"));
}
