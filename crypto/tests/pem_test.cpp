/*
 * Tests QMCrypt_PemDecode and QMCrypt_PemEncode against texts built from kBody, the base64 of
 * sequence(49), so every successful decode must give bytes 0..48. pemDecode and pemEncode wrap the
 * C calls, copy the result out of the CryptoBuffer and free it. They also check that a failed
 * decode leaves no buffer and that an encoded text has a NUL past its length. Decode cases cover
 * armour variants, ';'-separated label lists, plain base64 and failures. Encode cases cover empty
 * and long labels, round trips around base64 padding and line sizes, bad arguments and allocation
 * failure.
 */
#include "crypto/pem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/tests/memory_hooks.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes sequence(std::size_t n) {
  Bytes bytes(n);
  // Values wrap modulo 256, so sequence(1000) repeats 0..255.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// The 49 bytes 0..48 as base64.
const std::string kBody =
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v\n"
    "MA==\n";

// eol ends only the header and footer lines; body lines must come already terminated.
std::string armour(const std::string& label, const std::string& body, const std::string& eol = "\n") {
  return "-----BEGIN " + label + "-----" + eol + body + "-----END " + label + "-----" + eol;
}

struct Decoded {
  int rc;
  Bytes bytes;
};

Decoded pemDecode(const std::string& text, const char* labels) {
  // A zero-length, null buffer leaves the output to be allocated by the call and freed with
  // QMCrypt_FreeBuffer.
  CryptoBuffer out{0, nullptr};
  const int rc = QMCrypt_PemDecode(text.data(), static_cast<std::uint32_t>(text.size()), &out, labels);
  Decoded result{rc, {}};
  if (rc == 0) {
    result.bytes.assign(out.data, out.data + out.length);
    QMCrypt_FreeBuffer(&out);
  } else {
    // A failed decode must not hand back an allocation the wrapper would leak.
    EXPECT_EQ(out.data, nullptr);
  }
  return result;
}

TEST(Pem, DecodeFindsTheBodyOfAListedLabel) {
  const char* const kCertLabels = "CERTIFICATE;X509 CERTIFICATE";
  std::string crlf = kBody;
  // kBody has exactly two newlines, one after its 64-character line and one after "MA==", so find
  // and rfind turn both into CR LF.
  crlf.replace(crlf.find('\n'), 1, "\r\n");
  crlf.replace(crlf.rfind('\n'), 1, "\r\n");
  // A 110-character label is the longest the table expects decode to accept; 111 characters gives
  // QMCRYPT_ERR_PEM.
  const std::string longLabel(110, 'L');
  const std::string tooLongLabel(111, 'L');
  struct Case {
    const char* name;
    std::string text;
    const char* labels;
    int rc;
  };
  // Text without armour decodes as plain base64 even when labels are given, but armour needs a
  // label list that names its label.
  const Case cases[] = {
      {"leading blank lines", "\n\n \t\n" + armour("CERTIFICATE", kBody), kCertLabels, 0},
      {"second label of the list", armour("X509 CERTIFICATE", kBody), kCertLabels, 0},
      {"CR LF line ends", armour("CERTIFICATE", crlf, "\r\n"), kCertLabels, 0},
      {"text after the footer", armour("CERTIFICATE", kBody) + "trailing words\n", kCertLabels, 0},
      {"label of 110 characters", armour(longLabel, kBody), longLabel.c_str(), 0},
      {"no labels: plain base64", kBody, nullptr, 0},
      {"empty label list: plain base64", kBody, "", 0},
      {"labels but no armour", "\n" + kBody, kCertLabels, 0},
      {"label not in the list", "\n\n" + armour("CERTIFICATE", kBody), "X509 CRL", QMCRYPT_ERR_BASE64},
      {"armour without labels", armour("CERTIFICATE", kBody), nullptr, QMCRYPT_ERR_BASE64},
      {"footer missing", "-----BEGIN CERTIFICATE-----\n" + kBody + kBody, kCertLabels, QMCRYPT_ERR_PEM},
      {"footer of another label", "-----BEGIN CERTIFICATE-----\n" + kBody + "-----END X509 CRL-----\n", kCertLabels,
       QMCRYPT_ERR_PEM},
      {"nothing after the header", "-----BEGIN CERTIFICATE-----" + std::string(40, ' '), kCertLabels,
       QMCRYPT_ERR_PEM},
      {"label longer than 110", armour(tooLongLabel, kBody), tooLongLabel.c_str(), QMCRYPT_ERR_PEM},
      {"broken body", armour("CERTIFICATE", "AAEC*wQF\n"), kCertLabels, QMCRYPT_ERR_BASE64},
  };
  for (const Case& c : cases) {
    const Decoded dec = pemDecode(c.text, c.labels);
    EXPECT_EQ(dec.rc, c.rc) << c.name;
    if (c.rc == 0) {
      EXPECT_EQ(dec.bytes, sequence(49)) << c.name;
    }
  }
}

TEST(Pem, DecodeRefusesBadArguments) {
  CryptoBuffer out{0, nullptr};
  EXPECT_EQ(QMCrypt_PemDecode(nullptr, 4, &out, nullptr), QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_PemDecode("YWJj", 0, &out, nullptr), QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_PemDecode("YWJj", 4, nullptr, nullptr), QMCRYPT_ERR_BAD_ARGUMENT);
  // None of the rejected calls writes to out.
  EXPECT_EQ(out.data, nullptr);
}

std::string pemEncode(const Bytes& data, const char* label) {
  CryptoBuffer out{0, nullptr};
  EXPECT_EQ(QMCrypt_PemEncode(data.data(), static_cast<std::uint32_t>(data.size()), &out, label), 0);
  if (out.data == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(out.data), out.length);
  // Reads one byte past length, which the allocation is expected to hold as a terminator.
  EXPECT_EQ(out.data[out.length], 0);  // allocated texts are NUL-terminated
  QMCrypt_FreeBuffer(&out);
  return text;
}

TEST(Pem, EncodeWritesHeaderBodyAndFooter) {
  EXPECT_EQ(pemEncode({'a', 'b', 'c'}, nullptr), "YWJj\n");
  EXPECT_EQ(pemEncode({'a', 'b', 'c'}, ""), "YWJj\n");
  EXPECT_EQ(pemEncode(sequence(49), "CERTIFICATE"), armour("CERTIFICATE", kBody));
  // "-----BEGIN ", "-----\n", "-----END " and "-----\n" make 32 fixed characters, and CERTIFICATE
  // appears twice (2 * 11). With the 70-character body, the text is 124 characters.
  EXPECT_EQ(pemEncode(sequence(49), "CERTIFICATE").size(), 2 * 11 + 32 + kBody.size());
  // No fixed-size header buffer: any label length is written whole.
  const std::string longLabel(300, 'X');
  EXPECT_EQ(pemEncode(sequence(49), longLabel.c_str()), armour(longLabel, kBody));
}

TEST(Pem, EncodeThenDecodeRoundTrips) {
  // Sizes 1 to 3 cover each base64 padding case; 47, 48 and 49 sit around the 48 bytes that fill
  // one 64-character line.
  for (std::size_t n : {1, 2, 3, 47, 48, 49, 100, 1000}) {
    const Bytes data = sequence(n);
    const std::string text = pemEncode(data, "PKCS7");
    // PKCS7 is second in the list, so decode must search past the first label.
    const Decoded dec = pemDecode(text, "CERTIFICATE;PKCS7");
    EXPECT_EQ(dec.rc, 0) << n;
    EXPECT_EQ(dec.bytes, data) << n;
  }
}

TEST(Pem, EncodeRefusesBadArguments) {
  CryptoBuffer out{0, nullptr};
  const std::uint8_t data[3] = {1, 2, 3};
  EXPECT_EQ(QMCrypt_PemEncode(nullptr, 3, &out, "X"), QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_PemEncode(data, 0, &out, "X"), QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_PemEncode(data, 3, nullptr, "X"), QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(out.data, nullptr);
  // While heap exists, the encode call is expected to fail with QMCRYPT_ERR_NO_MEMORY and leave
  // out.data null.
  lockvane::crypto::test::HookedHeap heap(0);
  EXPECT_EQ(QMCrypt_PemEncode(data, 3, &out, "X"), QMCRYPT_ERR_NO_MEMORY);
  EXPECT_EQ(out.data, nullptr);
}

}  // namespace
