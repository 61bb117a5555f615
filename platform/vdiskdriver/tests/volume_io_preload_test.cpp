// The library ntfs-3g loads to read and write a box's container itself,
// driven by a probe that reads and writes the disk as ntfs-3g does. Whatever
// mix of whole and partial sectors it is given, what it reads back is what was
// last written, and the container deciphers to the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/vdiskdriver/locked_key.h"
#include "platform/vdiskdriver/process_runner.h"
#include "platform/vdiskdriver/tests/volume_io_probe.h"
#include "platform/vdiskdriver/xts_sector_cipher.h"
#include "testsupport/temp_folder.h"

namespace lockvane::vdiskdriver {
namespace {

constexpr std::uint64_t kDiskBytes = 4u << 20;
constexpr unsigned kFirstSeed = 200;  // what the disk holds before each case

struct Case {
  const char* what;
  std::vector<std::string> requests;
};

// Read in one go: byte by byte, a few MiB take minutes under the sanitizers
// on a busy machine.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string R(std::uint64_t offset, std::uint64_t length) {
  return "r:" + std::to_string(offset) + ":" + std::to_string(length);
}

std::string W(std::uint64_t offset, std::uint64_t length, unsigned seed) {
  return "w:" + std::to_string(offset) + ":" + std::to_string(length) + ":" + std::to_string(seed);
}

std::vector<Case> cases() {
  std::vector<Case> all = {
      {"a few bytes read and written back, as a bitmap is",
       {R(1000, 1), W(1000, 1, 1), R(1000, 1), W(1001, 2, 2), R(512, 1024)}},
      {"a cluster out of line read, then written over", {R(1000, 4096), W(1000, 4096, 3), R(900, 5000)}},
      {"a sector read in part, written whole, then in part",
       {R(1100, 10), W(1024, 512, 4), W(1100, 1, 5), R(1024, 512)}},
      {"a write over sectors read in part, then one of them read",
       {R(100, 1400), W(10, 1990, 6), R(1030, 4), R(0, 2048)}},
      {"odd sizes one after another", {W(0, 3001, 7), W(3001, 3001, 8), W(6002, 3001, 9), R(0, 9003)}},
      {"whole sectors", {W(4096, 8192, 10), R(4100, 1), R(4096, 8192)}},
      {"the disk's last bytes", {R(kDiskBytes - 3, 3), W(kDiskBytes - 3, 3, 11), R(kDiskBytes - 512, 512)}},
      {"a write out of line larger than what is enciphered at once",
       {R(5, 1), R(1600004, 1), W(5, 1600000, 12), R(1048570, 20), R(1600004, 1), R(0, 1700000)}},
  };
  // A file read through in pieces, as ntfs-3g does: the pieces after the
  // last one read are fetched ahead and must not outlive writes over them.
  constexpr std::uint64_t kPiece = 128u << 10;
  all.push_back({"a file read through while the pieces ahead are written over",
                 {R(0, kPiece), R(kPiece, kPiece), W(2 * kPiece + 100, 5000, 15), R(2 * kPiece, kPiece),
                  W(3 * kPiece, 512, 16), W(4 * kPiece - 512, 1024, 17), R(3 * kPiece, kPiece),
                  R(4 * kPiece, kPiece), R(5 * kPiece, kPiece), R(0, kPiece), R(kPiece, kPiece)}});
  all.push_back({"the last pieces of the disk",
                 {R(kDiskBytes - 3 * kPiece, kPiece), R(kDiskBytes - 2 * kPiece, kPiece),
                  R(kDiskBytes - kPiece, kPiece)}});
  // A bitmap cluster out of line, read and written back for each piece of a
  // file written through, with writes over parts of what was read.
  constexpr std::uint64_t kBitmap = 2 * kPiece + 300;
  all.push_back({"a cluster read and written back while writes land over parts of it",
                 {R(kBitmap, 4096), W(kBitmap, 4096, 18), R(kBitmap, 4096), W(kBitmap + 3000, 3000, 19),
                  R(kBitmap, 4096), W(2 * kPiece, kPiece, 20), R(kBitmap, 4096), R(kBitmap - 100, 4096),
                  W(kBitmap + 10, 2, 21), R(kBitmap + 8, 6), R(2 * kPiece, kPiece)}});
  // More small spans than are kept, each read and written back, then all
  // of them read again.
  Case spans{"more clusters read and written back than are kept", {}};
  for (std::uint64_t c = 0; c < 12; ++c) {
    spans.requests.push_back(R(c * 8192 + 700, 4096));
    spans.requests.push_back(W(c * 8192 + 700, 4096, 30 + static_cast<unsigned>(c)));
  }
  spans.requests.push_back(R(0, 12 * 8192));
  all.push_back(spans);
  // More sectors read in part than are kept at a time, then the first and
  // the last of them written in part.
  Case many{"more sectors read in part than are kept", {}};
  for (std::uint64_t s = 0; s < 12; ++s) many.requests.push_back(R(s * 512 + 1, 1));
  many.requests.push_back(W(1, 1, 13));
  many.requests.push_back(W(11 * 512 + 1, 1, 14));
  many.requests.push_back(R(0, 12 * 512));
  all.push_back(many);
  return all;
}

class VolumeIo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_temp.folder().empty());
    for (std::size_t i = 0; i < sizeof m_key; ++i) m_key[i] = static_cast<std::uint8_t>(i * 3 + 1);
    ASSERT_TRUE(m_cipher.setKey(m_key, sizeof m_key));
    std::ofstream(m_temp.folder() + "/view").put('\0');
  }

  // The container holding `plain`, enciphered.
  void fill(const std::vector<std::uint8_t>& plain) {
    std::vector<std::uint8_t> sectors = plain;
    ASSERT_TRUE(m_cipher.encryptSectors(0, sectors.data(), sectors.size() / kSectorSize));
    std::ofstream(container(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(sectors.data()), static_cast<std::streamsize>(sectors.size()));
  }

  std::vector<std::uint8_t> deciphered() {
    const std::string file = FileBytes(container());
    std::vector<std::uint8_t> bytes(file.begin(), file.end());
    EXPECT_EQ(bytes.size(), kDiskBytes);
    bytes.resize(kDiskBytes);
    EXPECT_TRUE(m_cipher.decryptSectors(0, bytes.data(), bytes.size() / kSectorSize));
    return bytes;
  }

  // Runs the probe with the library as the driver starts ntfs-3g; true when
  // it served every request. `read` gets what it read, `reported` what the
  // library put on the error pipe.
  bool probe(const std::vector<std::string>& requests, std::string* read, std::string* reported) {
    const int containerFd = open(container().c_str(), O_RDWR | O_CLOEXEC);
    int keyPipe[2], errorPipe[2];
    if (containerFd < 0) return false;
    if (pipe2(keyPipe, O_CLOEXEC) != 0) {
      close(containerFd);
      return false;
    }
    if (pipe2(errorPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      for (int fd : {containerFd, keyPipe[0], keyPipe[1]}) close(fd);
      return false;
    }
    const bool keyWritten = write(keyPipe[1], m_key, sizeof m_key) ==
                            static_cast<ssize_t>(sizeof m_key);
    close(keyPipe[1]);
    ChildSetup setup;
    setup.fds = {{containerFd, 3}, {keyPipe[0], 4}, {errorPipe[1], 5}};
    setup.environment = {std::string("LD_PRELOAD=") + LV_VOLUME_IO_LIBRARY,
                         "LV_VDISK_VIEW=" + m_temp.folder() + "/view",
                         "LV_VDISK_SIZE=" + std::to_string(kDiskBytes)};
    std::vector<std::string> argv = {LV_VOLUME_IO_PROBE,
                                     m_temp.folder() + "/view",
                                     m_temp.folder() + "/read"};
    argv.insert(argv.end(), requests.begin(), requests.end());
    const pid_t pid =
        keyWritten ? Spawn(argv, m_temp.folder() + "/log", setup) : -1;
    close(keyPipe[0]);
    close(errorPipe[1]);
    close(containerFd);
    const int status = pid >= 0 ? WaitForExit(pid) : -1;
    std::int32_t error = 0;
    reported->clear();
    while (::read(errorPipe[0], &error, sizeof error) == static_cast<ssize_t>(sizeof error))
      *reported += std::to_string(error) + " ";
    close(errorPipe[0]);
    const std::string why = FileBytes(m_temp.folder() + "/log");
    EXPECT_EQ(status, 0) << why;
    *read = FileBytes(m_temp.folder() + "/read");
    return status == 0;
  }

  std::string container() const { return m_temp.folder() + "/container"; }

  testing::TempFolder m_temp{"lv-volumeio"};
  std::uint8_t m_key[kXtsKeySize];
  XtsSectorCipher m_cipher;
};

TEST_F(VolumeIo, ReadsGiveWhatWasLastWrittenAndTheContainerHoldsItEnciphered) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> disk(kDiskBytes);
    for (std::size_t i = 0; i < disk.size(); ++i) disk[i] = ProbeByte(kFirstSeed, i);
    fill(disk);
    // The same requests on a plain copy tell what each read must give.
    std::string expected;
    for (const std::string& request : c.requests) {
      char kind = 0;
      std::uint64_t offset = 0, length = 0;
      unsigned seed = 0;
      ASSERT_GE(std::sscanf(request.c_str(), "%c:%" SCNu64 ":%" SCNu64 ":%u", &kind, &offset, &length, &seed), 3);
      if (kind == 'w')
        for (std::uint64_t i = 0; i < length; ++i) disk[offset + i] = ProbeByte(seed, i);
      else
        expected.append(reinterpret_cast<const char*>(disk.data() + offset), length);
    }
    std::string read, reported;
    ASSERT_TRUE(probe(c.requests, &read, &reported));
    EXPECT_TRUE(read == expected) << read.size() << " bytes read, " << expected.size() << " expected";
    EXPECT_TRUE(deciphered() == disk);
    EXPECT_EQ(reported, "");
  }
}

}  // namespace
}  // namespace lockvane::vdiskdriver
