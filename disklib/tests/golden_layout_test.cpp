#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/qmdisk.h"
#include "disklib/tests/test_disks.h"

namespace lockvane::disklib {
namespace {

using testing::kMiB;

// Keys already in users' hands must stay readable: the layout sectors and a
// hidden sector's stored bytes of a key prepared as below are compared with a
// fixture that data/make_prepared_key_sectors.py lays out from the documented
// offsets, apart from this library's code (the FAT32 volume serial, a time
// stamp, is left out).
std::vector<BYTE> preparedKeyBytes(testing::TestDisks& disks) {
  std::string image = disks.addKey('K', 200 * kMiB);
  std::vector<BYTE> second(32);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<BYTE>(0xC0 + i);
  EXPECT_EQ(QM_SetPartition('K', "LOCKVANE", "SECOND", 0, 100, 16, 50, 0, 0, second.data(), 32, 1), 0);
  std::vector<BYTE> key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<BYTE>(i);
  std::vector<BYTE> token(512);
  for (std::size_t i = 0; i < token.size(); ++i) token[i] = static_cast<BYTE>(i % 251);
  EXPECT_EQ(QM_WriteHiddenSector('K', 1, 1, token.data(), 2, key.data(), 32), 1);
  DWORD hiddenStart = 0;
  EXPECT_EQ(QM_GetHiddenAreaInfo('K', &hiddenStart, nullptr, nullptr, nullptr), 1);

  std::vector<BYTE> out;
  auto append = [&](ULONGLONG sector) {
    std::vector<BYTE> s = testing::ReadBytes(image, sector * 512, 512);
    out.insert(out.end(), s.begin(), s.end());
  };
  append(0);                // master boot record
  append(1);                // hidden-area descriptor
  append(63);               // partition 1 boot sector
  append(64);               // its FSInfo
  append(hiddenStart + 1);  // a hidden sector as stored
  for (std::size_t i = 67; i < 71; ++i) out[2 * 512 + i] = 0;  // volume serial
  return out;
}

std::vector<BYTE> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fixture is the script's: regenerated, it gives the same bytes.
TEST(GoldenLayout, TheFixtureIsTheScriptsLayout) {
  testing::TestDisks disks;
  const std::string out = disks.machine().folder() + "/sectors.bin";
  std::string log;
  ASSERT_EQ(testing::RunShell("python3 " + std::string(LOCKVANE_TEST_DATA) + "/make_prepared_key_sectors.py " + out + " 2>&1", &log), 0)
      << log;
  const std::vector<BYTE> fixture = fileBytes(std::string(LOCKVANE_TEST_DATA) + "/prepared_key_sectors.bin");
  ASSERT_EQ(fixture.size(), 5u * 512);
  EXPECT_TRUE(fileBytes(out) == fixture);
}

TEST(GoldenLayout, PreparedKeyMatchesTheFixture) {
  testing::TestDisks disks;
  std::vector<BYTE> bytes = preparedKeyBytes(disks);
  std::ifstream in(std::string(LOCKVANE_TEST_DATA) + "/prepared_key_sectors.bin", std::ios::binary);
  ASSERT_TRUE(in) << "fixture missing";
  std::vector<BYTE> fixture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(fixture.size(), bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_EQ(bytes[i], fixture[i]) << "sector " << i / 512 << " byte " << i % 512;
  }
}

}  // namespace
}  // namespace lockvane::disklib
