/*
 * Checks XtsSectorCipher against published XTS-AES-256 vectors and against OpenSSL's EVP XTS run
 * one sector at a time. It also covers sector numbers above 2^32, DeriveXtsKey output and refusal
 * of bad key lengths. Each test builds its own cipher and calls setKey before any encrypt or
 * decrypt call. The parameterised suite runs the bulk comparison twice, once with the portable
 * code forced and once with the fastest code.
 */
#include "platform/vdiskdriver/xts_sector_cipher.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "testsupport/hex.h"

namespace lockvane::vdiskdriver {
namespace {

using lockvane::testing::FromHex;

// One published case: the tweak's data unit number, then key, plaintext and ciphertext as hex
// strings that FromHex decodes.
struct XtsVector {
  std::uint64_t unit;
  const char* key;
  const char* plain;
  const char* cipher;
};

// NIST XTSVS (IEEE 1619 XTS-AES-256, tweak = data unit sequence number).
const XtsVector kVectors[] = {
    {187, "ef010ca1a3663e32534349bc0bae62232a1573348568fb9ef41768a7674f507a727f98755397d0e0aa32f830338cc7a926c773f09e57b357cd156afbca46e1a0",
     "ed98e01770a853b49db9e6aaf88f0a41b9b56e91a5a2b11d40529254f5523e75",
     "ca20c55e8dc149687d2541de39c3df6300bb5a163c10ced3666b1357db8bd39d"},
    {245, "f6db5326ea996b16ca0d439b5a0106e3a34ed343db489faad06979009399b03b3cd9ef23332d46414216531d9885a5a30b1964523992f42748202b80a4190d45",
     "bf6a09f93f94d6bdc8c5f5e158916c3371a540e46644f79414d84dda1339397ce90ebb768deeb88ecd2be175a396bb85",
     "b11a252c5776c439ea7baeaae7830418e574b2248cc8b524b7fd0cc8e1ecffa9812f45ae313e3e1f44127b27fb08a613"},
    {255, "b62991f401a47302d6f45cf9f4e113a56b1b91e0f46d6116bd3118279ec3a419837cbfe2e215c58d85761dc72989f32ddd80fcf667242d1e72180fd8ca63e28f",
     "5f13b70ca95da7d680bff6021683065cdb17ddb101c2ab6dcb5f33c91210a64485049deb8d03683a6affe2fbcf80c28d",
     "144a295329e185987dc402f0fc5d4b469e1c36f64640b3f1a3621fdfe338066e192be562916a9b10dedce741845fe85d"},
    {7, "6392c0aeba7f6a217af6ff9fb2e7564796481bd4f20ecd6c60f72ed140a5f2dacddc094b3957c64e9da9e094ef838b63f5bd800a3cd35c9193cff6373979447e",
     "af4a29ab37e9fc4d8ac179ce02392622d28bc4039d11de0ffaa832ec186b4562",
     "1ed5587b6116f6449d4be4cf6a614da0c21b018b157305e50aa38036ec90731f"},
    {131, "80d30916dd6ae8c4d5ace125960bdaa24386b40ca1af84b270df26a6f0b5aa87d7ee30380d48f5291700317dea6a73ab7b81d395dc5437a7af53f977909e162a",
     "868291be4ddf6e3366225c90f4ea13791514c32c35e700d3fb1ee0238ddd747ba84ae505b343dc379d2b427af586dbbc",
     "d97a069f48d53d98a20ff37dff8e12c04adf05e0d947892c5265d3853e71b0933aacba7ba7863e98175045c7bf5b95f8"},
};

// The plaintexts are not whole sectors, so encryptUnit and decryptUnit take an explicit length.
// The same out buffer receives both directions, and SCOPED_TRACE tags any failure with the unit
// number.
TEST(XtsSectorCipher, PublishedVectorsBothWays) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.unit);
    auto key = FromHex(v.key), plain = FromHex(v.plain), cipher = FromHex(v.cipher);
    XtsSectorCipher xts;
    ASSERT_TRUE(xts.setKey(key.data(), key.size()));
    std::vector<std::uint8_t> out(plain.size());
    ASSERT_TRUE(xts.encryptUnit(v.unit, plain.data(), out.data(), out.size()));
    EXPECT_EQ(out, cipher);
    ASSERT_TRUE(xts.decryptUnit(v.unit, cipher.data(), out.data(), out.size()));
    EXPECT_EQ(out, plain);
  }
}

// Sectors 1 and 2^32 + 1 differ only in bit 32. If the tweak kept only the low 32 bits, the two
// identical 0x5a sectors would encrypt alike. The high sector must still decrypt back to its
// plaintext.
TEST(XtsSectorCipher, SectorNumberAboveFourBillionIsPartOfTheTweak) {
  LockedKey xtsKey(kXtsKeySize);
  std::uint8_t boxKey[kBoxKeySize];
  for (std::size_t i = 0; i < sizeof(boxKey); ++i) boxKey[i] = static_cast<std::uint8_t>(i);
  ASSERT_TRUE(DeriveXtsKey(boxKey, sizeof(boxKey), xtsKey));
  XtsSectorCipher xts;
  ASSERT_TRUE(xts.setKey(xtsKey.data(), xtsKey.size()));
  std::vector<std::uint8_t> low(kSectorSize, 0x5a), high(kSectorSize, 0x5a);
  ASSERT_TRUE(xts.encryptSectors(1, low.data(), 1));
  ASSERT_TRUE(xts.encryptSectors((1ull << 32) + 1, high.data(), 1));
  EXPECT_NE(low, high);
  ASSERT_TRUE(xts.decryptSectors((1ull << 32) + 1, high.data(), 1));
  EXPECT_EQ(high, std::vector<std::uint8_t>(kSectorSize, 0x5a));
}

// Many sectors at once (across the cipher's batches and across sector 2^32)
// come out as OpenSSL's XTS gives them one sector at a time, in place or
// into another buffer, with the processor's wide AES instructions where it
// has them and without.
class XtsSectorCipherBothWays : public ::testing::TestWithParam<bool> {
 protected:
  // The portable-only switch is set on the class, not on an instance, so it applies to every
  // cipher the test creates.
  void SetUp() override { XtsSectorCipher::UsePortableCodeOnly(GetParam()); }
  // The switch is reset here so that later tests in the same binary run the fastest code again.
  void TearDown() override { XtsSectorCipher::UsePortableCodeOnly(false); }
};

// The instance names become the suffixes Portable and Fastest in the test names.
INSTANTIATE_TEST_SUITE_P(Code, XtsSectorCipherBothWays, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Portable" : "Fastest"; });

// 150 sectors starting at 2^32 - 70 (0xFFFFFFBA) cross 2^32 at index 70 and end at 2^32 + 79. The
// 509 divisor is not a multiple of 512, so no two sectors repeat the same bytes.
TEST_P(XtsSectorCipherBothWays, ManySectorsAtOnceMatchOpenSslSectorBySector) {
  std::uint8_t key[kXtsKeySize];
  for (std::size_t i = 0; i < sizeof(key); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  XtsSectorCipher xts;
  ASSERT_TRUE(xts.setKey(key, sizeof(key)));
  constexpr std::size_t kCount = 150;
  const std::uint64_t first = (1ull << 32) - 70;
  std::vector<std::uint8_t> plain(kCount * kSectorSize);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 31 + i / 509);

  // The expected ciphertext is re-keyed per sector with a 16-byte tweak: the sector number
  // little-endian in bytes 0 to 7, the rest zero. For the first sector that is ba ff ff ff 00 00
  // 00 00.
  std::vector<std::uint8_t> expected(plain.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_xts(), nullptr, key, nullptr), 1);
  for (std::size_t s = 0; s < kCount; ++s) {
    std::uint8_t tweak[16] = {};
    for (int b = 0; b < 8; ++b) tweak[b] = static_cast<std::uint8_t>((first + s) >> (8 * b));
    int written = 0;
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, tweak), 1);
    ASSERT_EQ(EVP_EncryptUpdate(ctx, expected.data() + s * kSectorSize, &written, plain.data() + s * kSectorSize,
                                static_cast<int>(kSectorSize)),
              1);
  }
  EVP_CIPHER_CTX_free(ctx);

  // In-place encryption of the whole run at once must equal the per-sector reference.
  std::vector<std::uint8_t> data = plain;
  ASSERT_TRUE(xts.encryptSectors(first, data.data(), kCount));
  EXPECT_EQ(data, expected);
  // The out-of-place overload must give the same ciphertext and leave its source untouched, which
  // kept verifies.
  std::vector<std::uint8_t> apart(plain.size());
  const std::vector<std::uint8_t> kept = plain;
  ASSERT_TRUE(xts.encryptSectors(first, plain.data(), apart.data(), kCount));
  EXPECT_EQ(apart, expected);
  EXPECT_EQ(plain, kept);
  // Decrypting the in-place result returns the plaintext, which the previous call left unchanged.
  ASSERT_TRUE(xts.decryptSectors(first, data.data(), kCount));
  EXPECT_EQ(data, plain);
}

// The two box keys differ only in byte 31. The test checks that the 64-byte results differ and
// that the two 32-byte halves of one result differ.
TEST(XtsSectorCipher, DerivedKeyDependsOnBoxKeyAndHasDistinctHalves) {
  std::uint8_t a[kBoxKeySize] = {}, b[kBoxKeySize] = {};
  b[31] = 1;
  LockedKey ka(kXtsKeySize), kb(kXtsKeySize);
  ASSERT_TRUE(DeriveXtsKey(a, sizeof(a), ka));
  ASSERT_TRUE(DeriveXtsKey(b, sizeof(b), kb));
  EXPECT_NE(std::vector<std::uint8_t>(ka.data(), ka.data() + 64), std::vector<std::uint8_t>(kb.data(), kb.data() + 64));
  EXPECT_NE(std::vector<std::uint8_t>(ka.data(), ka.data() + 32), std::vector<std::uint8_t>(ka.data() + 32, ka.data() + 64));
}

// DeriveXtsKey rejects a 16-byte length and a null pointer, and setKey rejects 32 bytes. A cipher
// that was never keyed must fail encryptSectors instead of returning the data.
TEST(XtsSectorCipher, RefusesKeysOfTheWrongLength) {
  std::uint8_t key[64] = {};
  LockedKey out(kXtsKeySize);
  EXPECT_FALSE(DeriveXtsKey(key, 16, out));
  EXPECT_FALSE(DeriveXtsKey(nullptr, 32, out));
  XtsSectorCipher xts;
  EXPECT_FALSE(xts.setKey(key, 32));
  std::uint8_t sector[kSectorSize] = {};
  EXPECT_FALSE(xts.encryptSectors(0, sector, 1));  // never keyed: nothing passes through in the clear
}

}  // namespace
}  // namespace lockvane::vdiskdriver
