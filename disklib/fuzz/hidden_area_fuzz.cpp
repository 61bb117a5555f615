// The start of a key's disk, which anyone can write: the partition table and
// the descriptor of the hidden area. Whatever they say, the reads of the
// hidden area stay on the disk, and the token sector is read as the key's
// reader does. The input is written over the disk's first sectors.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/keys/token_record.h"
#include "disklib/qmdisk.h"
#include "disklib/tests/test_disks.h"

namespace {

constexpr std::size_t kHead = 16 * 512;
std::unique_ptr<lockvane::testing::TestDisks> g_disks;
std::string g_image;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_disks = std::make_unique<lockvane::testing::TestDisks>();
  g_image = g_disks->addKey('K', 16 * lockvane::testing::kMiB);
  std::atexit([] { g_disks.reset(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> head(kHead, 0);
  std::copy(data, data + std::min(size, kHead), head.begin());
  const int fd = open(g_image.c_str(), O_WRONLY);
  if (fd < 0) return 0;
  const bool written = pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
  close(fd);
  if (!written) return 0;

  DWORD hiddenStart = 0, hiddenLength = 0, secondStart = 0, secondLength = 0;
  const BYTE found = QM_GetHiddenAreaInfo('K', &hiddenStart, &hiddenLength, &secondStart, &secondLength);
  LONG totalMB = 0, tableMB = 0, hiddenMB = 0, secondMB = 0;
  QM_GetPartition('K', &totalMB, &tableMB, &hiddenMB, &secondMB);
  DWORD count = 0;
  QM_HiddenAreaSectorsNumber('K', &count);
  if (!found) return 0;
  std::vector<BYTE> sector(512);
  BYTE key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<BYTE>(i + 1);
  for (DWORD index : {DWORD{0}, hiddenLength > 0 ? hiddenLength - 1 : DWORD{0}, hiddenLength}) {
    if (QM_ReadHiddenSector('K', index, 1, sector.data(), 0, nullptr, 0) && index == 0 && HasTokenTag(sector.data()))
      (void)TokenRecord::Parse(sector.data()).passwordLength();
    QM_ReadHiddenSector('K', index, 1, sector.data(), 2, key, sizeof key);
  }
  return 0;
}
