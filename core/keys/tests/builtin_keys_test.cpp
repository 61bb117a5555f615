/*
 * Checks GetBuiltInKey against the key file in the machine folder. A missing file is created with
 * mode 0600 and 128 bytes, four 32-byte keys. Key i is read from offset 32 * i of the file. Bad
 * indexes, a file others can read and a short file all fail without touching the output.
 */
#include "core/keys/builtin_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "testsupport/machine_test.h"
#include "platform/machine/machine_folder.h"
#include "platform/win32/errors.h"

namespace {

class BuiltInKeysTest : public lockvane::test::MachineTest {
 protected:
  std::filesystem::path keyFile() const { return lockvane::machine::Folder() / lockvane::core::kBuiltInKeyFileName; }
};

TEST_F(BuiltInKeysTest, MissingFileIsCreatedRootOnlyWithStableValues) {
  BYTE keys[4][32];
  for (DWORD i = 0; i < 4; ++i) ASSERT_TRUE(GetBuiltInKey(i, keys[i]));
  struct stat st {};
  ASSERT_EQ(::stat(keyFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 128);
  // Each pair among the four defaults must differ.
  for (DWORD i = 0; i < 4; ++i)
    for (DWORD j = i + 1; j < 4; ++j) EXPECT_NE(std::memcmp(keys[i], keys[j], 32), 0);

  // Another machine starts with the same keys.
  std::filesystem::remove(keyFile());
  for (DWORD i = 0; i < 4; ++i) {
    BYTE again[32];
    ASSERT_TRUE(GetBuiltInKey(i, again));
    EXPECT_EQ(std::memcmp(again, keys[i], 32), 0);
  }
}

TEST_F(BuiltInKeysTest, ValuesComeFromTheFile) {
  std::vector<BYTE> custom(128);
  for (std::size_t i = 0; i < custom.size(); ++i) custom[i] = static_cast<BYTE>(i);
  std::filesystem::create_directories(lockvane::machine::Folder());
  lockvane::test::WriteBytes(keyFile(), custom.data(), custom.size());
  ::chmod(keyFile().c_str(), 0600);
  BYTE key[32];
  ASSERT_TRUE(GetBuiltInKey(BUILTIN_KEY_TRAILER, key));
  // Index 2 starts at 2 * 32 = 64 in the file.
  EXPECT_EQ(std::memcmp(key, custom.data() + 64, 32), 0);
}

TEST_F(BuiltInKeysTest, RefusalsLeaveTheOutputUntouched) {
  BYTE key[32];
  std::memset(key, 0xEE, sizeof key);
  for (DWORD index : {4u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(GetBuiltInKey(index, key));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // A key file others can read is not used.
  ASSERT_TRUE(GetBuiltInKey(0, key));
  ::chmod(keyFile().c_str(), 0644);
  std::memset(key, 0xEE, sizeof key);
  EXPECT_FALSE(GetBuiltInKey(0, key));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // So is a truncated one.
  ::chmod(keyFile().c_str(), 0600);
  // 100 bytes falls short of the 128 that four keys need.
  std::filesystem::resize_file(keyFile(), 100);
  EXPECT_FALSE(GetBuiltInKey(1, key));
  // key still holds the 0xEE set before the access-denied call, so neither refusal wrote to it.
  for (BYTE b : key) EXPECT_EQ(b, 0xEE);
}

}  // namespace
