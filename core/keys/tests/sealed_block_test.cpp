/*
 * Checks sealed blocks under the built-in keys. A record comes back followed by zeros up to 512
 * bytes, and opens to other bytes under another key. Sealing matches openssl enc decryption with a
 * zero IV and no padding. Oversize records and index 4 fail with the output untouched.
 */
#include "core/keys/sealed_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/keys/builtin_keys.h"
#include "testsupport/machine_test.h"
#include "platform/win32/errors.h"

namespace {

using SealedBlockTest = lockvane::test::MachineTest;

TEST_F(SealedBlockTest, RecordComesBackZeroPadded) {
  std::vector<BYTE> record(152);
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<BYTE>(i * 7 + 1);
  BYTE sealed[512], opened[512];
  ASSERT_EQ(SealBlock(BUILTIN_KEY_TRAILER, record.data(), 152, sealed), 1);
  ASSERT_EQ(UnsealBlock(BUILTIN_KEY_TRAILER, sealed, opened), 1);
  EXPECT_EQ(std::memcmp(opened, record.data(), 152), 0);
  for (int i = 152; i < 512; ++i) EXPECT_EQ(opened[i], 0) << i;
  // Under another key the block opens to something else.
  ASSERT_EQ(UnsealBlock(BUILTIN_KEY_SEAL, sealed, opened), 1);
  // UnsealBlock returned 1 under the wrong key because it checks nothing; only the bytes show the
  // difference.
  EXPECT_NE(std::memcmp(opened, record.data(), 152), 0);
}

TEST_F(SealedBlockTest, MatchesOpensslEnc) {
  if (!lockvane::test::HaveOpenssl()) GTEST_SKIP() << "openssl not installed";
  BYTE record[220], sealed[512], key[32];
  for (int i = 0; i < 220; ++i) record[i] = static_cast<BYTE>(255 - i);
  ASSERT_EQ(SealBlock(BUILTIN_KEY_SEAL, record, 220, sealed), 1);
  ASSERT_TRUE(GetBuiltInKey(BUILTIN_KEY_SEAL, key));
  // openssl reads the ciphertext from a file in the fixture's folder.
  auto file = m_dir / "sealed.bin";
  lockvane::test::WriteBytes(file, sealed, 512);
  std::string plain = lockvane::test::ShellOutput("openssl enc -d -aes-256-cbc -nopad -K " +
                                                 lockvane::test::ToHex(key, 32) +
                                                 " -iv 00000000000000000000000000000000 -in " + file.string());
  // -nopad keeps all 512 bytes, the zero padding included.
  ASSERT_EQ(plain.size(), 512u);
  EXPECT_EQ(std::memcmp(plain.data(), record, 220), 0);
}

TEST_F(SealedBlockTest, RefusesOversizeAndBadIndex) {
  std::vector<BYTE> big(513, 1);
  BYTE out[512];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(SealBlock(BUILTIN_KEY_SEAL, big.data(), 513, out), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Index 4 is past the four built-in keys, so the key lookup refuses it.
  EXPECT_EQ(SealBlock(4, big.data(), 16, out), 0);
  EXPECT_EQ(UnsealBlock(4, big.data(), out), 0);
  // None of the three refusals wrote to out.
  for (BYTE b : out) EXPECT_EQ(b, 0xEE);
  // A full 512-byte record is fine.
  EXPECT_EQ(SealBlock(BUILTIN_KEY_SEAL, big.data(), 512, out), 1);
}

}  // namespace
