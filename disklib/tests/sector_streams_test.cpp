/*
 * Checks the disk library's sector keystreams against OpenSSL. The RC4 stream and the AES counter
 * stream each restart every 4096-byte unit, so the keystream at a byte depends only on its
 * position modulo 4096. OpenSSL supplies the reference in one of two ways: through the openssl enc
 * command run in a temp folder, or through the EVP API with the legacy provider for RC4 keys the
 * command line cannot take. Further tests cover key lengths the streams refuse and
 * ApplySectorCipher, which picks a stream by method number and restores the data when applied a
 * second time.
 */
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/disk_internal.h"
#include "disklib/tests/test_disks.h"
#include "testsupport/hex.h"

namespace lockvane::disklib {
namespace {

using testing::ToHex;

// Builds a key of n bytes counting up from first and wrapping past 0xFF; a 256-byte key starting
// at 0x10 ends at 0x0F.
std::vector<BYTE> keyOf(std::size_t n, BYTE first) {
  std::vector<BYTE> k(n);
  std::iota(k.begin(), k.end(), first);
  return k;
}

// `openssl enc` over `input` with the given cipher arguments.
std::vector<BYTE> opensslEnc(const testing::TempMachine& m, const std::string& args, const std::vector<BYTE>& input) {
  // Input and output pass through files in the machine's folder. -nosalt keeps openssl from
  // writing a salt header, so the output holds only the cipher bytes, the same length as the
  // input.
  std::string in = m.folder() + "/in.bin";
  std::string out = m.folder() + "/out.bin";
  {
    FILE* f = fopen(in.c_str(), "wb");
    fwrite(input.data(), 1, input.size(), f);
    fclose(f);
  }
  std::string text;
  int rc = testing::RunShell("openssl enc " + args + " -nosalt -in " + in + " -out " + out + " 2>&1", &text);
  EXPECT_EQ(rc, 0) << text;
  return testing::ReadBytes(out, 0, input.size());
}

// OpenSSL's RC4 (legacy provider) with a key of any length: the command
// line takes 16-byte keys only.
std::vector<BYTE> opensslRc4(const std::vector<BYTE>& key, std::size_t length) {
  // Both providers are loaded because legacy holds RC4, and once any provider is loaded
  // explicitly, default is no longer loaded on its own.
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
  EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", "provider=legacy");
  std::vector<BYTE> out(length, 0);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  // The key length is set between the two init calls because RC4 starts out with its default
  // length. Encrypting a zero buffer in place leaves the bare keystream in out.
  bool ok = rc4 && EVP_EncryptInit_ex(ctx, rc4, nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nullptr) == 1 &&
            EVP_EncryptUpdate(ctx, out.data(), &n, out.data(), static_cast<int>(length)) == 1;
  EXPECT_TRUE(ok);
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(rc4);
  OSSL_PROVIDER_unload(legacy);
  OSSL_PROVIDER_unload(base);
  return out;
}

// The keystream of one unit of the RC4 stream is RC4's first 4096 output bytes.
TEST(SectorStreams, Rc4MatchesOpensslAndRestartsEveryUnit) {
  testing::TempMachine m;
  for (std::size_t keyLength : {16u, 18u, 40u, 256u}) {
    std::vector<BYTE> key = keyOf(keyLength, 0x10);
    std::vector<BYTE> oracle = opensslRc4(key, 4096);
    // For a 16-byte key, the EVP result is also checked against the command line.
    if (keyLength == 16) {
      EXPECT_EQ(oracle, opensslEnc(m, "-rc4 -provider legacy -provider default -K " + ToHex(key),
                                   std::vector<BYTE>(4096, 0)));
    }
    std::vector<BYTE> buf(8192, 0);
    // 8192 zero bytes make two units, and each must equal the first 4096 keystream bytes.
    Rc4SectorStream(0, key.data(), static_cast<LONG>(keyLength), buf.data(), 8192);
    EXPECT_TRUE(std::equal(oracle.begin(), oracle.end(), buf.begin())) << keyLength;
    EXPECT_TRUE(std::equal(oracle.begin(), oracle.end(), buf.begin() + 4096)) << keyLength;
    // From the middle of a unit, across its end, at a position beyond 32 bits.
    std::vector<BYTE> part(300, 0);
    // 5 << 32 is a multiple of 4096, so this starts at offset 4000 in its unit; after 96 bytes it
    // wraps to offset 0 of the next unit.
    Rc4SectorStream((5ll << 32) + 4000, key.data(), static_cast<LONG>(keyLength), part.data(), 300);
    for (std::size_t i = 0; i < part.size(); ++i) ASSERT_EQ(part[i], oracle[(4000 + i) % 4096]) << i;
  }
}

TEST(SectorStreams, AesCounterMatchesOpensslEcbOfTheCounterBlocks) {
  testing::TempMachine m;
  // 256 counter blocks of 16 bytes, where block k holds k in its first byte and zeros elsewhere;
  // their ECB encryption must equal one unit of the counter stream.
  std::vector<BYTE> counters(4096, 0);
  for (std::size_t k = 0; k < 256; ++k) counters[k * 16] = static_cast<BYTE>(k);
  for (std::size_t keyLength : {16u, 24u, 32u}) {
    std::vector<BYTE> key = keyOf(keyLength, 0xA0);
    std::string name = "-aes-" + std::to_string(keyLength * 8) + "-ecb -nopad -K " + ToHex(key);
    std::vector<BYTE> oracle = opensslEnc(m, name, counters);
    std::vector<BYTE> buf(8192, 0);
    AesCounterStream(0, key.data(), static_cast<LONG>(keyLength), buf.data(), 8192);
    EXPECT_TRUE(std::equal(oracle.begin(), oracle.end(), buf.begin())) << keyLength;
    EXPECT_TRUE(std::equal(oracle.begin(), oracle.end(), buf.begin() + 4096)) << keyLength;
    // Position 4111 meets byte 15 of block 0 of the next unit.
    BYTE one = 0;
    AesCounterStream(4111, key.data(), static_cast<LONG>(keyLength), &one, 1);
    EXPECT_EQ(one, oracle[15]);
  }
}

TEST(SectorStreams, KeysOfLengthsAStreamDoesNotTakeLeaveDataAlone) {
  // 257 bytes, so the too-long RC4 case has a whole key to read.
  std::vector<BYTE> key = keyOf(257, 1);
  struct Case {
    bool rc4;
    LONG keyLength;
  } cases[] = {{true, 0}, {true, 15}, {true, 257}, {false, 0}, {false, 8}, {false, 20}, {false, 33}};
  // Lengths on either side of those the other tests accept must leave the 0x77 bytes untouched.
  for (const auto& c : cases) {
    std::vector<BYTE> buf(512, 0x77);
    if (c.rc4) Rc4SectorStream(0, key.data(), c.keyLength, buf.data(), 512);
    else AesCounterStream(0, key.data(), c.keyLength, buf.data(), 512);
    EXPECT_EQ(buf, std::vector<BYTE>(512, 0x77)) << c.rc4 << " " << c.keyLength;
  }
  std::vector<BYTE> buf(16, 0x77);
  // A null key, a zero length and a negative length are each ignored in the same way.
  Rc4SectorStream(0, nullptr, 16, buf.data(), 16);
  Rc4SectorStream(0, key.data(), 16, buf.data(), 0);
  Rc4SectorStream(0, key.data(), 16, buf.data(), -5);
  EXPECT_EQ(buf, std::vector<BYTE>(16, 0x77));
}

TEST(SectorStreams, ApplyingTwiceRestoresAndCiphersDiffer) {
  std::vector<BYTE> key = keyOf(32, 3);
  // 3 MiB of varied bytes, long enough to be processed in pieces.
  std::vector<BYTE> data(3 << 20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7);
  std::vector<BYTE> rc4 = data, aes = data;
  ApplySectorCipher(1, 512, key.data(), 32, rc4.data(), rc4.size());
  ApplySectorCipher(2, 512, key.data(), 32, aes.data(), aes.size());
  EXPECT_NE(rc4, data);
  EXPECT_NE(aes, data);
  EXPECT_NE(rc4, aes);
  // The long buffer is processed in pieces; its far end still sits on the
  // keystream of its own position.
  std::vector<BYTE> tail(data.end() - 100, data.end());
  // The last 100 bytes sit at position 512 + 3 MiB - 100; enciphered alone at that position, they
  // must match the end of the full run.
  ApplySectorCipher(2, 512 + static_cast<std::int64_t>(data.size()) - 100, key.data(), 32, tail.data(), 100);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), aes.end() - 100));
  // Applying the same stream at the same position a second time gives back the original data.
  ApplySectorCipher(1, 512, key.data(), 32, rc4.data(), rc4.size());
  ApplySectorCipher(2, 512, key.data(), 32, aes.data(), aes.size());
  EXPECT_EQ(rc4, data);
  EXPECT_EQ(aes, data);
  std::vector<BYTE> none = data;
  // Method 3 at position 0 leaves the data as it was.
  ApplySectorCipher(3, 0, key.data(), 32, none.data(), none.size());
  EXPECT_EQ(none, data);
}

}  // namespace
}  // namespace lockvane::disklib
