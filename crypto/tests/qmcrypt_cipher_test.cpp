/*
 * Compares the wrapper's RSA key operations with openssl's pkeyutl, dgst, rsa and dsaparam
 * commands, run through the TestPki helpers on the fixture's user key pair. The RsaKeys fixture
 * decodes the PEM private and public keys before each test. Its sign helper returns
 * QMCrypt_KeySign's output through takeBuffer, and its verify helper returns QMCrypt_KeyVerify's
 * code. The tests cover signatures over each digest in both directions, raw signatures, a
 * signature with its leading zero byte dropped, and encryption with either key. They also cover
 * the size, type, modulus and exponent queries on RSA, DSA and certificate handles.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <string>

#include "crypto/digest.h"
#include "crypto/objects.h"
#include "crypto/tests/test_pki.h"
#include "testsupport/hex.h"

namespace {

using lockvane::crypto::test::Bytes;
using lockvane::crypto::test::decode;
using lockvane::crypto::test::Handle;
using lockvane::crypto::test::takeBuffer;
using lockvane::crypto::test::TestPki;
using lockvane::testing::ToHex;
using Kind = QMCryptObjectKind;

class RsaKeys : public TestPki {
 protected:
  void SetUp() override {
    TestPki::SetUp();
    ASSERT_EQ(decode(m_private, Kind::PrivateKey, file("user.key"), QMCRYPT_FLAG_PEM_IN, ""), 0);
    ASSERT_EQ(decode(m_public, Kind::PublicKey, file("user_pub.pem"), QMCRYPT_FLAG_PEM_IN), 0);
  }

  Bytes sign(const Bytes& data, std::uint32_t flags) {
    CryptoBuffer out{0, nullptr};
    // EXPECT_EQ rather than ASSERT lets the caller go on and compare whatever bytes come back.
    EXPECT_EQ(QMCrypt_KeySign(m_private.get(), data.data(), static_cast<std::uint32_t>(data.size()), flags, &out), 0);
    return takeBuffer(out);
  }

  int verify(const Bytes& signature, const Bytes& data, std::uint32_t flags) {
    return QMCrypt_KeyVerify(m_public.get(), signature.data(), static_cast<std::uint32_t>(signature.size()),
                             data.data(), static_cast<std::uint32_t>(data.size()), flags);
  }

  Handle m_private;
  Handle m_public;
};

// PKCS#1 v1.5 signatures of the wrapper verify with openssl, and openssl's
// with the wrapper, over each digest.
TEST_F(RsaKeys, SignaturesVerifyBothWaysWithPkeyutl) {
  const std::string message = "Lockvane signs this line.\n";
  put("message.txt", Bytes(message.begin(), message.end()));
  const Bytes data(message.begin(), message.end());
  struct Case {
    std::uint32_t code;
    const char* name;
  };
  const Case cases[] = {{QMCRYPT_DIGEST_SHA1, "sha1"},     {QMCRYPT_DIGEST_MD5, "md5"},
                        {QMCRYPT_DIGEST_SHA224, "sha224"}, {QMCRYPT_DIGEST_SHA256, "sha256"},
                        {QMCRYPT_DIGEST_SHA384, "sha384"}, {QMCRYPT_DIGEST_SHA512, "sha512"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string md = c.name;
    openssl("dgst -" + md + " -binary -out hash.bin message.txt");
    const Bytes hash = file("hash.bin");

    // With QMCRYPT_FLAG_HASH_DATA the wrapper digests data itself; without it the input is taken
    // as the digest, so signing hash without the flag must give the same signature.
    const Bytes signature = sign(data, c.code | QMCRYPT_FLAG_HASH_DATA);
    // 256 bytes is the modulus size of this key, and each signature under it has that length.
    ASSERT_EQ(signature.size(), 256u);
    EXPECT_EQ(sign(hash, c.code), signature);  // the data given as its digest
    put("wrapper.sig", signature);
    EXPECT_NE(openssl("pkeyutl -verify -pubin -inkey user_pub.pem -in hash.bin -sigfile wrapper.sig -pkeyopt digest:" +
                      md)
                  .find("Signature Verified Successfully"),
              std::string::npos);

    openssl("pkeyutl -sign -inkey user.key -in hash.bin -out openssl.sig -pkeyopt digest:" + md);
    const Bytes theirs = file("openssl.sig");
    // PKCS#1 v1.5 padding is deterministic, so openssl's signature must equal the wrapper's byte
    // for byte.
    EXPECT_EQ(theirs, signature);
    EXPECT_EQ(verify(theirs, hash, c.code), 0);
    EXPECT_EQ(verify(theirs, data, c.code | QMCRYPT_FLAG_HASH_DATA), 0);
    Bytes other = data;
    // Flipping the lowest bit of the last byte changes the digest, so verification must fail.
    other.back() ^= 1;
    EXPECT_EQ(verify(theirs, other, c.code | QMCRYPT_FLAG_HASH_DATA), QMCRYPT_ERR_VERIFY);
  }

  // Raw: the digest itself is the block, as openssl's recovery shows.
  openssl("dgst -sha256 -binary -out hash.bin message.txt");
  const Bytes hash = file("hash.bin");
  // With QMCRYPT_FLAG_RAW the 32-byte digest is signed without a DigestInfo around it, so
  // verifyrecover with no digest option returns exactly the digest.
  put("raw.sig", sign(hash, QMCRYPT_DIGEST_SHA256 | QMCRYPT_FLAG_RAW));
  openssl("pkeyutl -verifyrecover -pubin -inkey user_pub.pem -in raw.sig -out recovered.bin");
  EXPECT_EQ(file("recovered.bin"), hash);
  openssl("pkeyutl -sign -inkey user.key -in hash.bin -out raw_openssl.sig");
  EXPECT_EQ(verify(file("raw_openssl.sig"), hash, QMCRYPT_DIGEST_SHA256 | QMCRYPT_FLAG_RAW), 0);
  // Without RAW, the recovered block is not accepted as a signature over this digest.
  EXPECT_EQ(verify(file("raw_openssl.sig"), hash, QMCRYPT_DIGEST_SHA256), QMCRYPT_ERR_VERIFY);
}

// A signature whose first byte is zero may come without it.
TEST_F(RsaKeys, ASignatureOneByteShortVerifies) {
  Bytes data(8, 0);
  Bytes signature;
  // The counter n fills the first four bytes of data; each try has about a 1 in 256 chance of a
  // leading zero byte, so 20000 tries leave ample margin.
  for (std::uint32_t n = 0; n < 20000; ++n) {
    for (int i = 0; i < 4; ++i) data[i] = static_cast<std::uint8_t>(n >> (8 * i));
    signature = sign(data, QMCRYPT_DIGEST_SHA256 | QMCRYPT_FLAG_HASH_DATA);
    if (signature[0] == 0) break;
  }
  // Stops the test if no such signature turned up, rather than checking a full-length one.
  ASSERT_EQ(signature[0], 0);
  const Bytes shorter(signature.begin() + 1, signature.end());
  EXPECT_EQ(verify(shorter, data, QMCRYPT_DIGEST_SHA256 | QMCRYPT_FLAG_HASH_DATA), 0);
  const Bytes twoShorter(signature.begin() + 2, signature.end());
  // Two bytes short is rejected as a bad argument, not as a failed verification.
  EXPECT_EQ(verify(twoShorter, data, QMCRYPT_DIGEST_SHA256 | QMCRYPT_FLAG_HASH_DATA), QMCRYPT_ERR_BAD_ARGUMENT);
}

// Public-key encryption and private-key decryption, both ways with openssl.
TEST_F(RsaKeys, EncryptionBothWaysWithPkeyutl) {
  const std::string secret = "thirty-two bytes of a master key";
  put("secret.bin", Bytes(secret.begin(), secret.end()));

  CryptoBuffer out{0, nullptr};
  ASSERT_EQ(QMCrypt_KeyEncrypt(m_public.get(), secret.data(), 32, &out), 0);
  const Bytes ours = takeBuffer(out);
  // The 32-byte secret comes out as one 256-byte modulus block.
  ASSERT_EQ(ours.size(), 256u);
  put("ours.enc", ours);
  openssl("pkeyutl -decrypt -inkey user.key -in ours.enc -out ours.dec");
  EXPECT_EQ(file("ours.dec"), file("secret.bin"));

  openssl("pkeyutl -encrypt -pubin -inkey user_pub.pem -in secret.bin -out theirs.enc");
  const Bytes theirs = file("theirs.enc");
  ASSERT_EQ(QMCrypt_KeyDecrypt(m_private.get(), theirs.data(), static_cast<std::uint32_t>(theirs.size()), &out), 0);
  EXPECT_EQ(takeBuffer(out), file("secret.bin"));

  // Private-key encryption is recovered by openssl, and openssl's by the public key.
  ASSERT_EQ(QMCrypt_KeyEncrypt(m_private.get(), secret.data(), 32, &out), 0);
  put("private.enc", takeBuffer(out));
  openssl("pkeyutl -verifyrecover -pubin -inkey user_pub.pem -in private.enc -out private.dec");
  EXPECT_EQ(file("private.dec"), file("secret.bin"));
  // pkeyutl -sign without a digest option applies the private key to the secret bytes as given,
  // which the wrapper recovers with the public key.
  openssl("pkeyutl -sign -inkey user.key -in secret.bin -out openssl_private.enc");
  const Bytes signedSecret = file("openssl_private.enc");
  ASSERT_EQ(QMCrypt_KeyDecrypt(m_public.get(), signedSecret.data(), 256, &out), 0);
  EXPECT_EQ(takeBuffer(out), file("secret.bin"));

  // A caller's buffer shorter than the result gets nothing and learns the size.
  Bytes mine(31, 0);
  // A buffer with a nonzero length and its own data belongs to the caller, so the call writes into
  // it instead of allocating.
  CryptoBuffer shortBuffer{31, mine.data()};
  EXPECT_EQ(QMCrypt_KeyDecrypt(m_private.get(), theirs.data(), 256, &shortBuffer), QMCRYPT_ERR_BUFFER_TOO_SMALL);
  // length is set to 32, the size the recovered secret needs.
  EXPECT_EQ(shortBuffer.length, 32u);
}

TEST_F(RsaKeys, SizeTypeModulusAndExponent) {
  std::string modulus = openssl("rsa -in user.key -noout -modulus");
  // openssl prints "Modulus=" with upper-case hex and a newline; the prefix and trailing
  // whitespace are removed and the rest is lower-cased to compare with ToHex.
  modulus = modulus.substr(modulus.find('=') + 1);
  while (!modulus.empty() && std::isspace(static_cast<unsigned char>(modulus.back()))) modulus.pop_back();
  for (char& ch : modulus) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));

  for (CryptoHandle* key : {m_private.get(), m_public.get()}) {
    // KeySize reports bytes: 256 for this key, for private and public handles alike.
    EXPECT_EQ(QMCrypt_KeySize(key), 256);
    EXPECT_EQ(QMCrypt_KeyType(key), EVP_PKEY_RSA);
    CryptoBuffer out{0, nullptr};
    ASSERT_EQ(QMCrypt_KeyModulus(key, &out), 0);
    EXPECT_EQ(ToHex(takeBuffer(out)), modulus);
    ASSERT_EQ(QMCrypt_KeyExponent(key, &out), 0);
    // Both handles must give the same exponent bytes.
    EXPECT_EQ(ToHex(takeBuffer(out)), "010001");
  }

  openssl("dsaparam -noout -genkey -out dsa.key 1024");
  Handle dsa;
  ASSERT_EQ(decode(dsa, Kind::PrivateKey, file("dsa.key"), QMCRYPT_FLAG_PEM_IN, ""), 0);
  EXPECT_EQ(QMCrypt_KeyType(dsa.get()), EVP_PKEY_DSA);
  // KeySize gives 0 for a DSA key even though its type is recognised.
  EXPECT_EQ(QMCrypt_KeySize(dsa.get()), 0);
  Handle cert;
  ASSERT_EQ(decode(cert, Kind::Certificate, file("user.pem"), QMCRYPT_FLAG_PEM_IN), 0);
  // A certificate handle is not treated as a key: size and type both come back 0.
  EXPECT_EQ(QMCrypt_KeySize(cert.get()), 0);
  EXPECT_EQ(QMCrypt_KeyType(cert.get()), 0);
}

}  // namespace
