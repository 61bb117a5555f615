// The cluster bitmap read from the disk is byte for byte what ntfs-3g's own
// tool reads from the mounted volume, on volumes of every size a box has,
// with files in them; anything it cannot be sure of is left to the tool.
#include "platform/vdiskdriver/ntfs_bitmap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/vdiskdriver/process_runner.h"
#include "testsupport/temp_folder.h"

namespace lockvane::vdiskdriver {
namespace {

constexpr const char* kNtfsCp = "/usr/sbin/ntfscp";

class NtfsBitmapTest : public ::testing::Test {
 protected:
  // A volume made as the driver formats a box, in a sparse file.
  bool format(const std::string& image, std::uint64_t bytes, const char* clusterSize) {
    { std::ofstream(image, std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(image, bytes);
    return vdiskdriver::Run({kMkntfs, "-F", "-f", "-q", "-s", "512", "-c", clusterSize, image}, m_log) == 0;
  }
  // Copies a file of `bytes` into the volume as `name`.
  bool put(const std::string& image, const std::string& name, std::size_t bytes) {
    const std::string source = m_folder.folder() + "/source";
    std::ofstream(source, std::ios::binary | std::ios::trunc) << std::string(bytes, 'x');
    return vdiskdriver::Run({kNtfsCp, "-f", image, source, name}, m_log) == 0;
  }
  // The disk is the image, or its first `diskBytes`.
  std::optional<std::string> fromDisk(const std::string& image, std::uint64_t diskBytes = 0) {
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto bitmap = ReadNtfsBitmap(
        [fd](std::uint64_t offset, std::uint8_t* out, std::size_t length) {
          return ::pread(fd, out, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
        },
        diskBytes != 0 ? diskBytes : std::filesystem::file_size(image));
    ::close(fd);
    return bitmap;
  }
  std::string fromTool(const std::string& image) {
    std::string bitmap;
    EXPECT_EQ(vdiskdriver::Run({kNtfsCat, image, "$Bitmap"}, m_log, &bitmap), 0);
    return bitmap;
  }

  testing::TempFolder m_folder{"lv-ntfsbitmap"};
  std::string m_log = m_folder.folder() + "/tools.log";
};

TEST_F(NtfsBitmapTest, TheBitmapReadFromTheDiskIsTheOneTheVolumeHolds) {
  struct Case {
    const char* what;
    std::uint64_t bytes;
    const char* clusterSize;
    std::vector<std::size_t> files;
  };
  const Case cases[] = {
      {"the smallest box", 32ull << 20, "4096", {}},
      {"a box with files", 64ull << 20, "4096", {1 << 20, 3000, 5 << 20}},
      {"a large growable box", 8ull << 30, "4096", {2 << 20}},
      {"other clusters", 48ull << 20, "512", {70000}},
  };
  const std::string image = m_folder.folder() + "/volume";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(format(image, c.bytes, c.clusterSize));
    for (std::size_t i = 0; i < c.files.size(); ++i) ASSERT_TRUE(put(image, "file" + std::to_string(i), c.files[i]));
    const std::optional<std::string> read = fromDisk(image);
    ASSERT_TRUE(read.has_value());
    const std::string tool = fromTool(image);
    ASSERT_FALSE(tool.empty());
    EXPECT_TRUE(*read == tool) << read->size() << " bytes read, the tool's " << tool.size();
  }
}

// What is not a sound volume gives nothing (the tool is asked instead),
// never a bitmap that would show used clusters free.
TEST_F(NtfsBitmapTest, AnythingUncertainGivesNothing) {
  const std::string image = m_folder.folder() + "/volume";
  struct Case {
    const char* what;
    std::uint64_t at;  // from $Bitmap's record; a byte there is changed
    bool inRecord;
    std::uint64_t diskBytes;
  };
  ASSERT_TRUE(format(image, 32ull << 20, "4096"));
  const std::uint64_t bytes = std::filesystem::file_size(image);
  // Where the record of $Bitmap is (as the boot sector says).
  std::vector<std::uint8_t> boot(512);
  {
    std::ifstream in(image, std::ios::binary);
    in.read(reinterpret_cast<char*>(boot.data()), 512);
  }
  const std::uint64_t mft = [&] {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | boot[0x30 + i];
    return v * 4096;
  }();
  const std::uint64_t record = mft + 6 * 1024;
  const Case cases[] = {
      {"not NTFS", 3, false, bytes},
      {"a disk shorter than its volume", 0, false, bytes / 2},
      {"a torn record (its sector end does not match)", 510, true, bytes},
      {"another record's number", 0x2C, true, bytes},
      {"a record not in use", 0x16, true, bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(format(image, 32ull << 20, "4096"));
    if (c.diskBytes == bytes) {
      std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
      const std::uint64_t at = (c.inRecord ? record : 0) + c.at;
      file.seekg(static_cast<std::streamoff>(at));
      char byte = 0;
      file.read(&byte, 1);
      byte = static_cast<char>(c.at == 0x16 ? 0 : byte ^ 0x5A);
      file.seekp(static_cast<std::streamoff>(at));
      file.write(&byte, 1);
    }
    EXPECT_FALSE(fromDisk(image, c.diskBytes).has_value());
  }
}

}  // namespace
}  // namespace lockvane::vdiskdriver
