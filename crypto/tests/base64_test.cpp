/*
 * Tests the base64 functions of the crypto core through their C interface. Two small wrappers call
 * QMCrypt_Base64Encode and QMCrypt_Base64Decode, copy a successful result into a std::string and
 * give the allocated buffer back to QMCrypt_Free. Along the way they check that a success ends
 * with a NUL byte and that a failure leaves the out-parameters untouched. Encoding is compared
 * against fixed texts with 64-column, LF-ended lines and then decoded back. Decoding is also
 * checked for the texts it accepts and refuses, for staying inside a buffer the caller supplies,
 * for argument checks and for failed allocations.
 */
#include "crypto/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/crypto_core.h"
#include "crypto/tests/memory_hooks.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Return code plus the text; text stays empty unless rc is 0.
struct Encoded {
  int rc;
  std::string text;
};

// out starts null, so the encoder allocates the text itself; out[outLen] is read only on success,
// where it must be the terminator just past the text.
Encoded encode(const Bytes& data) {
  char* out = nullptr;
  std::int32_t outLen = 0;
  const int rc = QMCrypt_Base64Encode(data.data(), static_cast<std::int32_t>(data.size()), &out, &outLen);
  Encoded result{rc, {}};
  if (rc == 0) {
    result.text.assign(out, static_cast<std::size_t>(outLen));
    EXPECT_EQ(out[outLen], '\0');  // an allocated text is NUL-terminated
    QMCrypt_Free(out);
  }
  return result;
}

struct Decoded {
  int rc;
  std::string bytes;
};

// Decodes into a buffer the decoder allocates; on failure it also checks that neither
// out-parameter was written.
Decoded decode(const std::string& text) {
  std::uint8_t* out = nullptr;
  // -7 is a length no successful decode can report, so the failure branch can tell whether outLen
  // was touched.
  std::int32_t outLen = -7;
  const int rc = QMCrypt_Base64Decode(text.data(), static_cast<std::int32_t>(text.size()), &out, &outLen);
  Decoded result{rc, {}};
  if (rc == 0) {
    result.bytes.assign(reinterpret_cast<const char*>(out), static_cast<std::size_t>(outLen));
    // Allocated decode output also carries a zero byte after the data, like the encoder's text.
    EXPECT_EQ(out[outLen], 0);
    QMCrypt_Free(out);
  } else {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outLen, -7);
  }
  return result;
}

// Copies the characters of s as bytes; an empty string gives an empty vector.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Fills byte i with i * step + start, truncated to 8 bits, so values wrap: with step 7 and start
// 3, i = 36 gives 255 and i = 37 gives 262, stored as 6.
Bytes sequence(std::size_t n, unsigned step, unsigned start) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * step + start);
  return bytes;
}

// RFC 4648 section 10, and longer inputs; expected texts from `openssl base64`,
// which writes the same 64-column, LF-terminated lines.
TEST(Base64, EncodesLikeOpensslBase64) {
  // One known-answer pair: input bytes and the exact expected text, line feeds included.
  struct Case {
    Bytes data;
    std::string text;
  };
  const Case cases[] = {
      {bytesOf(""), ""},
      {bytesOf("f"), "Zg==\n"},
      {bytesOf("fo"), "Zm8=\n"},
      {bytesOf("foo"), "Zm9v\n"},
      {bytesOf("foob"), "Zm9vYg==\n"},
      {bytesOf("fooba"), "Zm9vYmE=\n"},
      {bytesOf("foobar"), "Zm9vYmFy\n"},
      {bytesOf("abc"), "YWJj\n"},
      {sequence(48, 1, 0), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v\n"},
      {sequence(49, 1, 0),
       "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v\n"
       "MA==\n"},
      {sequence(200, 7, 3),
       "AwoRGB8mLTQ7QklQV15lbHN6gYiPlp2kq7K5wMfO1dzj6vH4/wYNFBsiKTA3PkVM\n"
       "U1phaG92fYSLkpmgp661vMPK0djf5u30+wIJEBceJSwzOkFIT1ZdZGtyeYCHjpWc\n"
       "o6qxuL/GzdTb4unw9/4FDBMaISgvNj1ES1JZYGdudXyDipGYn6attLvCydDX3uXs\n"
       "8/oBCA8WHSQrMjlAR05VXGNqcXh/ho2Um6KpsLe+xczT2uHo7/b9BAsSGSAnLjU8\n"
       "Q0pRWF9mbXQ=\n"},
  };
  for (const Case& c : cases) {
    const Encoded enc = encode(c.data);
    EXPECT_EQ(enc.rc, 0);
    EXPECT_EQ(enc.text, c.text);
    // base64EncodedLength must count the line feeds too: 0 for empty input, 5 for "Zg==\n".
    EXPECT_EQ(enc.text.size(), lockvane::crypto::base64EncodedLength(c.data.size()));
    // Decoding the expected text, trailing LF and all, must give back the original bytes.
    const Decoded dec = decode(c.text);
    EXPECT_EQ(dec.rc, 0);
    EXPECT_EQ(bytesOf(dec.bytes), c.data);
  }
}

TEST(Base64, LineLengths) {
  // 48 bytes are 16 groups of 3, so 64 characters plus one LF = 65; a 49th byte adds a second line
  // of 4 characters and an LF, 70; 96 bytes fill two lines, 130; 97 give 135.
  EXPECT_EQ(encode(sequence(48, 1, 0)).text.size(), 65u);
  EXPECT_EQ(encode(sequence(49, 1, 0)).text.size(), 70u);
  EXPECT_EQ(encode(sequence(96, 1, 0)).text.size(), 130u);
  EXPECT_EQ(encode(sequence(97, 1, 0)).text.size(), 135u);
}

TEST(Base64, DecodeAcceptsAndRefuses) {
  struct Case {
    std::string text;
    int rc;
    std::string bytes;
  };
  // The accepted texts show that CRLF or LF line breaks and a trailing LF are skipped; the refused
  // ones are commented where the reason is not plain.
  const Case cases[] = {
      {"YWJj", 0, "abc"},
      {"YWJj\n", 0, "abc"},
      {"YQ==", 0, "a"},
      {"YWI=", 0, "ab"},
      {"", 0, ""},
      {"Zm9v\r\nYmFy\r\n", 0, "foobar"},
      {"Zm9v\nYmFy\n", 0, "foobar"},
      {"+/8=", 0, "\xfb\xff"},
      {" /8=", 0, "\xfb\xff"},                      // a space stands for a '+' lost in transit
      {std::string("YWJj\0AAA", 8), 0, "abc"},      // a NUL ends the text
      {"YWJ j", QMCRYPT_ERR_BASE64, ""},             // five characters
      {"YQ=", QMCRYPT_ERR_BASE64, ""},               // three characters in all
      {"YQ", QMCRYPT_ERR_BASE64, ""},                // not a whole group
      {"Y===", QMCRYPT_ERR_BASE64, ""},              // one character before the pad
      {"YQ======", QMCRYPT_ERR_BASE64, ""},          // more pad than a group can end with
      {"====", QMCRYPT_ERR_BASE64, ""},
      {"=", QMCRYPT_ERR_BASE64, ""},
      {"YW*j", QMCRYPT_ERR_BASE64, ""},
      {"YW\tj", QMCRYPT_ERR_BASE64, ""},
      {std::string("YW\0j", 4), QMCRYPT_ERR_BASE64, ""},  // what is left before the NUL is no whole group
  };
  for (const Case& c : cases) {
    const Decoded dec = decode(c.text);
    EXPECT_EQ(dec.rc, c.rc) << c.text;
    EXPECT_EQ(dec.bytes, c.bytes) << c.text;
  }
}

// Into a caller's buffer: nothing is ever written past the decoded bytes,
// whatever the text claims about its length.
TEST(Base64, DecodeStaysInsideTheCallersBuffer) {
  struct Case {
    std::string text;
    std::int32_t capacity;
    int rc;
    std::int32_t length;
  };
  // Capacity goes in through outLen; length is what outLen must say afterwards unless the text
  // itself is refused, in which case outLen keeps the capacity.
  const Case cases[] = {
      {"YQ======", 0, QMCRYPT_ERR_BASE64, 0},
      {"YQ======", 1, QMCRYPT_ERR_BASE64, 1},
      {"====", 0, QMCRYPT_ERR_BASE64, 0},
      {"YQ==", 1, 0, 1},
      {"YQ==", 0, QMCRYPT_ERR_BUFFER_TOO_SMALL, 1},
      {"YWJj", 2, QMCRYPT_ERR_BUFFER_TOO_SMALL, 3},
      {"YWJj", 3, 0, 3},
      {"YQ==YWJj", 6, 0, 1},  // whatever follows the first pad is not read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " into " + std::to_string(c.capacity));
    // Eight extra bytes of 0xCC beyond the capacity show any write past where the decoded bytes
    // should end.
    std::vector<std::uint8_t> storage(static_cast<std::size_t>(c.capacity) + 8, 0xCC);
    std::uint8_t* out = storage.data();
    // A non-null out together with outLen as capacity asks for decoding into the caller's buffer;
    // out must still point at storage afterwards.
    std::int32_t outLen = c.capacity;
    EXPECT_EQ(QMCrypt_Base64Decode(c.text.data(), static_cast<std::int32_t>(c.text.size()), &out, &outLen), c.rc);
    EXPECT_EQ(out, storage.data());
    EXPECT_EQ(outLen, c.rc == QMCRYPT_ERR_BASE64 ? c.capacity : c.length);
    // On success the scan starts right after the decoded bytes, so no terminator may be written
    // into a caller's buffer, unlike the allocated case; on any failure not one byte may change.
    for (std::size_t i = static_cast<std::size_t>(c.rc == 0 ? c.length : 0); i < storage.size(); ++i)
      ASSERT_EQ(storage[i], 0xCC) << "byte " << i;
  }
}

TEST(Base64, RefusesBadArguments) {
  char* text = nullptr;
  std::int32_t textLen = 0;
  std::uint8_t* bytes = nullptr;
  EXPECT_EQ(QMCrypt_Base64Encode("abc", -1, &text, &textLen), QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_Base64Encode(nullptr, 3, &text, &textLen), QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_Base64Encode("abc", 3, nullptr, &textLen), QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_Base64Encode("abc", 3, &text, nullptr), QMCRYPT_ERR_BAD_ARGUMENT);
  // The literal holds only four bytes, and four thirds of INT32_MAX cannot fit an int32 length, so
  // the length alone has to be refused.
  EXPECT_EQ(QMCrypt_Base64Encode("abc", INT32_MAX, &text, &textLen), QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_Base64Decode("YWJj", -4, &bytes, &textLen), QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_Base64Decode(nullptr, 4, &bytes, &textLen), QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_Base64Decode("YWJj", 4, nullptr, &textLen), QMCRYPT_ERR_BAD_ARGUMENT);
  // No refused call may have stored anything through the out pointers.
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(bytes, nullptr);
}

TEST(Base64, FailedAllocationsLeaveNothing) {
  // Built with 0, the hooked heap fails from the first allocation on, so both calls must fail
  // before producing output.
  lockvane::crypto::test::HookedHeap heap(0);
  char* text = nullptr;
  std::int32_t len = 5;
  EXPECT_EQ(QMCrypt_Base64Encode("abc", 3, &text, &len), QMCRYPT_ERR_NO_MEMORY);
  std::uint8_t* bytes = nullptr;
  EXPECT_EQ(QMCrypt_Base64Decode("YWJj", 4, &bytes, &len), QMCRYPT_ERR_NO_MEMORY);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(bytes, nullptr);
  // len started at 5 and must not be overwritten by either failed call.
  EXPECT_EQ(len, 5);
}

}  // namespace
