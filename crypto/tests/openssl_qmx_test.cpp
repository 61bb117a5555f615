/*
 * Checks the wrapper's OCSP request and response objects against openssl command-line output,
 * using the TestPki helpers file, put and openssl. The Ocsp fixture runs TestPki's setup, then
 * makeOcspMessages, then decodes the user, CA and OCSP-signer certificates. roundTrip asserts that
 * each message reads and writes back unchanged in DER and PEM. The request test signs with the
 * wrapper and uses listElements over an asn1parse listing to cut out the signed bytes and the
 * signature, so openssl can check them on its own. The response test runs a table of signer
 * choices through QMCrypt_ObjectVerify.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "crypto/digest.h"
#include "crypto/objects.h"
#include "crypto/tests/test_pki.h"

namespace {

using lockvane::crypto::test::Bytes;
using lockvane::crypto::test::decode;
using lockvane::crypto::test::encode;
using lockvane::crypto::test::Handle;
using lockvane::crypto::test::TestPki;
using Kind = QMCryptObjectKind;

class Ocsp : public TestPki {
 protected:
  void SetUp() override {
    TestPki::SetUp();
    makeOcspMessages();
    for (const char* name : {"user", "ca", "ocsp"}) {
      // Picks the handle by the name's first letter: 'u' gives m_userCert, 'c' gives m_caCert, and
      // anything else, here "ocsp", falls through to m_ocspCert; a new name starting with 'u' or
      // 'c' would overwrite one of the first two.
      Handle& cert = name[0] == 'u' ? m_userCert : name[0] == 'c' ? m_caCert : m_ocspCert;
      // ASSERT_EQ returns from SetUp at the first failed decode, so the certificates after it are
      // left undecoded.
      ASSERT_EQ(decode(cert, Kind::Certificate, file(std::string(name) + ".pem"), QMCRYPT_FLAG_PEM_IN), 0);
    }
  }

  // Reads and writes back one message, DER and PEM; the handle keeps the DER.
  void roundTrip(Handle& message, Kind kind, const std::string& name, const char* label) {
    const Bytes der = file(name);
    ASSERT_EQ(decode(message, kind, der), 0);
    Bytes out;
    ASSERT_EQ(encode(message, &out), 0);
    // A byte-for-byte match means the wrapper re-encodes exactly the bytes of the file it read.
    EXPECT_EQ(out, der);
    ASSERT_EQ(encode(message, &out, QMCRYPT_FLAG_PEM_OUT, 1), 0);
    const std::string pem(out.begin(), out.end());
    // rfind with start position 0 can only match at index 0, so this checks that the PEM text
    // begins with the header line for label.
    EXPECT_EQ(pem.rfind(std::string("-----BEGIN ") + label + "-----\n", 0), 0u);
    // A fresh handle decodes the PEM, so the check does not depend on anything left in message.
    Handle again;
    ASSERT_EQ(decode(again, kind, out, QMCRYPT_FLAG_PEM_IN), 0);
    ASSERT_EQ(encode(again, &out), 0);
    EXPECT_EQ(out, der);
  }

  Handle m_userCert;
  Handle m_caCert;
  Handle m_ocspCert;
};

// One asn1parse entry: the offset of its first byte, its header length (tag and length bytes) and
// its content length. Its whole encoding spans offset to offset + header + length.
struct Element {
  std::size_t offset;
  std::size_t header;
  std::size_t length;
};

// Elements of a DER file as openssl asn1parse lists them, with their depth and type.
std::vector<std::pair<std::string, Element>> listElements(const std::string& listing) {
  std::vector<std::pair<std::string, Element>> elements;
  // Groups are 1 offset, 2 depth, 3 header length, 4 content length and 5 type, taken lazily up to
  // a colon or the line end. For example, "    4:d=1  hl=4 l= 300 cons: SEQUENCE" gives the key
  // "d=1 SEQUENCE" and Element{4, 4, 300}.
  const std::regex line(R"(^\s*(\d+):d=(\d+)\s+hl=\s*(\d+)\s+l=\s*(\d+)\s+(?:prim|cons):\s*([A-Za-z0-9 \[\]]+?)\s*(?::|$))");
  std::istringstream in(listing);
  std::string text;
  std::smatch m;
  while (std::getline(in, text)) {
    // Lines that don't match the pattern are skipped rather than failing the parse.
    if (!std::regex_search(text, m, line)) continue;
    elements.push_back({"d=" + m[2].str() + " " + m[5].str(),
                        {std::stoul(m[1].str()), std::stoul(m[3].str()), std::stoul(m[4].str())}});
  }
  return elements;
}

TEST_F(Ocsp, RequestsRoundTripAndAreSignedAndVerified) {
  Handle plain;
  roundTrip(plain, Kind::OcspRequest, "req.der", "OCSP REQUEST");
  EXPECT_EQ(plain.get()->type, 10);
  // An unsigned request reports no signature even when a certificate is supplied.
  EXPECT_EQ(QMCrypt_ObjectVerify(plain.get(), m_userCert.get()), QMCRYPT_ERR_OCSP_NO_SIGNATURE);

  // Signed by openssl: the signer is found among the request's certificates.
  Handle signedByOpenssl;
  roundTrip(signedByOpenssl, Kind::OcspRequest, "signed_req.der", "OCSP REQUEST");
  EXPECT_EQ(QMCrypt_ObjectVerify(signedByOpenssl.get(), nullptr), 0);
  EXPECT_EQ(QMCrypt_ObjectVerify(signedByOpenssl.get(), m_userCert.get()), 0);
  // A certificate other than the signer's gives a signature error, not a not-found code.
  EXPECT_EQ(QMCrypt_ObjectVerify(signedByOpenssl.get(), m_caCert.get()), QMCRYPT_ERR_SIGN);

  // Signed by the wrapper: a signature without certificates, which openssl
  // checks over the tbsRequest it lists.
  Handle userKey;
  ASSERT_EQ(decode(userKey, Kind::PrivateKey, file("user.key"), QMCRYPT_FLAG_PEM_IN, ""), 0);
  ASSERT_EQ(QMCrypt_ObjectSign(plain.get(), userKey.get(), QMCRYPT_DIGEST_SHA256), 0);
  EXPECT_EQ(QMCrypt_ObjectVerify(plain.get(), m_userCert.get()), 0);
  // The wrapper's signature carries no certificates, so verifying without a given signer has none
  // to look up.
  EXPECT_EQ(QMCrypt_ObjectVerify(plain.get(), nullptr), QMCRYPT_ERR_OCSP_NO_SIGNER);
  Bytes der;
  ASSERT_EQ(encode(plain, &der), 0);
  put("wrapper_req.der", der);
  EXPECT_NE(openssl("ocsp -reqin wrapper_req.der -req_text").find("sha256WithRSAEncryption"), std::string::npos);

  const auto elements = listElements(openssl("asn1parse -inform DER -in wrapper_req.der"));
  const Element* tbs = nullptr;
  const Element* bits = nullptr;
  for (const auto& [name, element] : elements) {
    // Only the first depth-1 SEQUENCE is kept as the tbsRequest, while the BIT STRING pointer is
    // overwritten on each depth-3 match, so the last one wins.
    if (tbs == nullptr && name == "d=1 SEQUENCE") tbs = &element;
    if (name == "d=3 BIT STRING") bits = &element;
  }
  ASSERT_NE(tbs, nullptr);
  ASSERT_NE(bits, nullptr);
  // Copies the tbsRequest with its header, because the signature covers the whole encoding.
  put("tbs.der", Bytes(der.begin() + tbs->offset, der.begin() + tbs->offset + tbs->header + tbs->length));
  // The bit string's first content byte counts unused bits.
  const std::size_t value = bits->offset + bits->header + 1;
  put("tbs.sig", Bytes(der.begin() + value, der.begin() + value + bits->length - 1));
  EXPECT_NE(openssl("dgst -sha256 -verify user_pub.pem -signature tbs.sig tbs.der").find("Verified OK"),
            std::string::npos);

  // Signing again replaces the signature, also one openssl made.
  ASSERT_EQ(QMCrypt_ObjectSign(signedByOpenssl.get(), userKey.get(), QMCRYPT_DIGEST_SHA1), 0);
  EXPECT_EQ(QMCrypt_ObjectVerify(signedByOpenssl.get(), m_userCert.get()), 0);
  // No signer is found without a given certificate any more, so re-signing left the request
  // without openssl's certificates.
  EXPECT_EQ(QMCrypt_ObjectVerify(signedByOpenssl.get(), nullptr), QMCRYPT_ERR_OCSP_NO_SIGNER);
}

TEST_F(Ocsp, ResponsesRoundTripAndVerify) {
  Handle response;
  roundTrip(response, Kind::OcspResponse, "resp.der", "OCSP RESPONSE");
  EXPECT_EQ(response.get()->type, 11);
  Bytes der;
  ASSERT_EQ(encode(response, &der), 0);
  put("wrapper_resp.der", der);
  // openssl checks the re-encoded response with ca.pem as trust anchor and issuer, and reports the
  // status of user.pem.
  const std::string check = openssl("ocsp -respin wrapper_resp.der -CAfile ca.pem -issuer ca.pem -cert user.pem");
  EXPECT_NE(check.find("Response verify OK"), std::string::npos) << check;
  EXPECT_NE(check.find("user.pem: good"), std::string::npos) << check;

  Handle noCerts;
  Handle byCa;
  ASSERT_EQ(decode(noCerts, Kind::OcspResponse, file("resp_nocerts.der")), 0);
  ASSERT_EQ(decode(byCa, Kind::OcspResponse, file("resp_by_ca.der")), 0);
  struct Case {
    const char* what;
    CryptoHandle* response;
    CryptoHandle* signer;
    int rc;
  };
  const Case cases[] = {
      {"signer found in the response", response.get(), nullptr, 0},
      {"signer given", response.get(), m_ocspCert.get(), 0},
      {"another certificate given", response.get(), m_userCert.get(), QMCRYPT_ERR_SIGN},
      {"no certificate in the response", noCerts.get(), nullptr, QMCRYPT_ERR_OCSP_NO_SIGNER},
      {"no certificate in the response, signer given", noCerts.get(), m_ocspCert.get(), 0},
      // A self-signed certificate counts as its own issuer, so it is never
      // taken as the signer.
      {"only a self-signed certificate", byCa.get(), nullptr, QMCRYPT_ERR_OCSP_NO_SIGNER},
      {"self-signed signer given", byCa.get(), m_caCert.get(), 0},
  };
  // Each row's what text goes into the failure message, so a failing case is named.
  for (const Case& c : cases) EXPECT_EQ(QMCrypt_ObjectVerify(c.response, c.signer), c.rc) << c.what;
}

}  // namespace
