#include "crypto/objects.h"

#include <gtest/gtest.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <functional>
#include <string>

#include "crypto/digest.h"
#include "crypto/tests/memory_hooks.h"
#include "crypto/tests/test_pki.h"

namespace {

using lockvane::crypto::test::Bytes;
using lockvane::crypto::test::decode;
using lockvane::crypto::test::encode;
using lockvane::crypto::test::Handle;
using lockvane::crypto::test::HookedHeap;
using lockvane::crypto::test::TestPki;
using Kind = QMCryptObjectKind;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

class Objects : public TestPki {
 protected:
  // A key handle read from an openssl PEM file (private keys through the
  // PEM reader, as openssl writes them in PKCS#8).
  void loadKey(Handle& key, const std::string& name, bool isPublic = false) {
    ASSERT_EQ(decode(key, isPublic ? Kind::PublicKey : Kind::PrivateKey, file(name), QMCRYPT_FLAG_PEM_IN,
                     isPublic ? nullptr : ""),
              0)
        << name;
  }
};

// Certificates, requests and revocation lists made by openssl are read from
// DER and PEM, written back byte for byte, signed again by the wrapper and
// accepted by openssl.
TEST_F(Objects, CertificateRequestAndCrlRoundTripAndSign) {
  struct Case {
    Kind kind;
    const char* file;
    const char* tool;
    const char* signer;  // private key that signs it again
    std::uint32_t digest;
    const char* verifier;  // public key file whose handle verifies it
    const char* oracle;    // openssl command that must accept the signed file "signed.pem"
    const char* accepted;  // in its output
  };
  openssl("x509 -in ca.pem -pubkey -noout -out ca_pub.pem");
  const Case cases[] = {
      {Kind::Certificate, "user.pem", "x509", "ca.key", QMCRYPT_DIGEST_SHA384, "ca_pub.pem",
       "verify -CAfile ca.pem signed.pem", "signed.pem: OK"},
      {Kind::Request, "user.csr", "req", "user.key", QMCRYPT_DIGEST_SHA512, "user_pub.pem",
       "req -verify -noout -in signed.pem", "verify OK"},
      {Kind::Crl, "crl.pem", "crl", "ca.key", QMCRYPT_DIGEST_SHA224, "ca_pub.pem",
       "crl -in signed.pem -CAfile ca.pem -noout", "verify OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes der = this->der(c.tool, c.file);
    const Bytes pem = file(c.file);

    Handle fromDer;
    ASSERT_EQ(decode(fromDer, c.kind, der), 0);
    Bytes out;
    ASSERT_EQ(encode(fromDer, &out), 0);
    EXPECT_EQ(out, der);
    EXPECT_EQ(fromDer.get()->type, static_cast<std::int32_t>(c.kind == Kind::Certificate ? 1
                                                             : c.kind == Kind::Request  ? 2
                                                                                        : 3));

    Handle fromPem;
    ASSERT_EQ(decode(fromPem, c.kind, pem, QMCRYPT_FLAG_PEM_IN), 0);
    ASSERT_EQ(encode(fromPem, &out, QMCRYPT_FLAG_PEM_OUT, 1), 0);
    EXPECT_EQ(text(out), text(pem));

    Handle signer;
    Handle verifier;
    loadKey(signer, c.signer);
    loadKey(verifier, c.verifier, true);
    EXPECT_EQ(QMCrypt_ObjectVerify(fromPem.get(), verifier.get()), 0);
    ASSERT_EQ(QMCrypt_ObjectSign(fromPem.get(), signer.get(), c.digest), 0);
    EXPECT_EQ(QMCrypt_ObjectVerify(fromPem.get(), verifier.get()), 0);
    ASSERT_EQ(encode(fromPem, &out, QMCRYPT_FLAG_PEM_OUT, 1), 0);
    EXPECT_NE(text(out), text(pem));
    put("signed.pem", out);
    EXPECT_NE(openssl(c.oracle).find(c.accepted), std::string::npos);
  }
  // The re-signed list still revokes one certificate and not the other.
  EXPECT_EQ(tryOpenssl("verify -crl_check -CAfile ca.pem -CRLfile signed.pem user.pem").status, 0);
  const auto revoked = tryOpenssl("verify -crl_check -CAfile ca.pem -CRLfile signed.pem gone.pem");
  EXPECT_NE(revoked.status, 0);
  EXPECT_NE(revoked.output.find("certificate revoked"), std::string::npos) << revoked.output;
}

TEST_F(Objects, RequestsAreWrittenUnderEitherLabel) {
  Handle request;
  ASSERT_EQ(decode(request, Kind::Request, file("user.csr"), QMCRYPT_FLAG_PEM_IN), 0);
  Bytes out;
  ASSERT_EQ(encode(request, &out, QMCRYPT_FLAG_PEM_OUT, QMCRYPT_LABEL_NEW_REQUEST), 0);
  EXPECT_EQ(text(out).rfind("-----BEGIN NEW CERTIFICATE REQUEST-----\n", 0), 0u);
  Handle again;
  EXPECT_EQ(decode(again, Kind::Request, out, QMCRYPT_FLAG_PEM_IN), 0);
  put("new.csr", out);
  EXPECT_NE(openssl("req -verify -noout -in new.csr").find("verify OK"), std::string::npos);

  // Label choice 0: the base64 text alone, which reads back without labels.
  ASSERT_EQ(encode(request, &out, QMCRYPT_FLAG_PEM_OUT, 0), 0);
  EXPECT_EQ(out.front(), 'M');
  EXPECT_EQ(decode(again, Kind::Request, out, QMCRYPT_FLAG_PEM_IN), 0);
}

// Every other kind read from what openssl writes and written back as it was.
TEST_F(Objects, OtherKindsRoundTripByteForByte) {
  openssl("crl2pkcs7 -in crl.pem -certfile ca.pem -out chain.p7");
  openssl("smime -sign -in ca.cnf -signer user.pem -inkey user.key -outform DER -out signed.p7");
  openssl("pkcs12 -export -in user.pem -inkey user.key -passout pass:p12secret -out user.p12");
  openssl("pkcs8 -topk8 -in user.key -passout pass:p8secret -out user_enc.p8");
  openssl("pkcs8 -topk8 -nocrypt -in user.key -out user.p8");
  openssl("rsa -in user.key -traditional -out user_trad.key");
  openssl("rsa -in user.key -traditional -outform DER -out user_trad.der");
  openssl("rsa -in user.key -pubout -outform DER -out user_pub.der");
  openssl("rsa -in user.key -RSAPublicKey_out -out user_rsapub.pem");

  // The signer info of the signed message, as the oracle's library holds it.
  {
    const Bytes p7 = file("signed.p7");
    const unsigned char* cursor = p7.data();
    PKCS7* message = d2i_PKCS7(nullptr, &cursor, static_cast<long>(p7.size()));
    ASSERT_NE(message, nullptr);
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(message), 0);
    unsigned char* der = nullptr;
    const int length = i2d_PKCS7_SIGNER_INFO(info, &der);
    ASSERT_GT(length, 0);
    put("signer.der", Bytes(der, der + length));
    OPENSSL_free(der);
    PKCS7_free(message);
  }
  openssl("base64 -in signer.der -out signer.b64");

  struct Case {
    Kind kind;
    const char* input;
    std::uint32_t flags;
    const char* expected;  // what the wrapper writes back
    std::uint32_t outFlags;
    int labelChoice;
    std::int32_t type;
  };
  const Case cases[] = {
      {Kind::Pkcs7, "chain.p7", QMCRYPT_FLAG_PEM_IN, "chain.p7", QMCRYPT_FLAG_PEM_OUT, 1, 4},
      {Kind::Pkcs7, "signed.p7", 0, "signed.p7", 0, 0, 4},
      {Kind::Pkcs7SignerInfo, "signer.b64", QMCRYPT_FLAG_PEM_IN, "signer.der", 0, 0, 5},
      {Kind::Pkcs7SignerInfo, "signer.der", 0, "signer.b64", QMCRYPT_FLAG_PEM_OUT, 1, 5},
      {Kind::Pkcs12, "user.p12", 0, "user.p12", 0, 0, 11},
      {Kind::EncryptedPrivateKey, "user_enc.p8", QMCRYPT_FLAG_PEM_IN, "user_enc.p8", QMCRYPT_FLAG_PEM_OUT, 1, 12},
      {Kind::PrivateKeyInfo, "user.p8", QMCRYPT_FLAG_PEM_IN, "user.p8", QMCRYPT_FLAG_PEM_OUT, 1, 13},
      {Kind::PrivateKey, "user_trad.der", 0, "user_trad.der", 0, 0, 6},
      {Kind::PublicKey, "user_pub.pem", QMCRYPT_FLAG_PEM_IN, "user_pub.pem", QMCRYPT_FLAG_PEM_OUT, 1, 7},
      {Kind::PublicKey, "user_rsapub.pem", QMCRYPT_FLAG_PEM_IN, "user_pub.der", 0, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Handle object;
    ASSERT_EQ(decode(object, c.kind, file(c.input), c.flags), 0);
    EXPECT_EQ(object.get()->type, c.type);
    Bytes out;
    ASSERT_EQ(encode(object, &out, c.outFlags, c.labelChoice), 0);
    EXPECT_EQ(text(out), text(file(c.expected)));
  }
}

// OpenSSL reads a signer info whose attribute set holds an end-of-contents
// element, and writes it back in a form it refuses to read; writing it must
// fail rather than hand out bytes nothing can open again.
TEST_F(Objects, WhatCannotBeReadBackIsNotWritten) {
  const std::string hex =
      "308201a5020101301830123110300e06035504030c075365656420434102021000300d06096086480165030402010500"
      "a081e4301806092a864886f70d010903310b06092a864886f70d010701301c06092a864886f70d010905310f170d3236"
      "313231333138333235385a302f06092a864886f70dfd0804312204200e34d5a5567733f78cd3b5cbe615bc267581fcfa"
      "76f7cb1f7fe2484cc4a9a78f307906092a864886f70d01090f316c2000300b060960864801650304012a300b06096086"
      "48016503040116300b0609608648016503040102300a06082a864886f70d0307300e06082a864886f70d030202020080"
      "060d30082a864886f70d0302020140300706052b0e030207300d06082a864886f70d0302020128300d06092a864886f7"
      "0d01010105000481808a88b463e0ed283a506abf3cfc81167b99eb9c363ad49248744197581b592cd7c6f37230af4a74"
      "62b6b3310ff1af4599ecc31d58bcb48d160160bf1e7bddd0fc332092594f00e2c40a7118a73c5611f3830b54d39106ae"
      "66cf1f5d5a6a4c01b6302a1c7643ec1b9a985a21c5afa9786e3145570bb22949afb0f7efb24a7e169a";
  Bytes der;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) der.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  Handle object;
  ASSERT_EQ(decode(object, Kind::Pkcs7SignerInfo, der, 0), 0);
  Bytes out;
  EXPECT_NE(encode(object, &out, 0, 0), 0);
  EXPECT_TRUE(out.empty());
}

// A private key goes out as DER, unlabelled base64, clear PEM in its type's
// own form, or traditional encrypted PEM that openssl opens with the password.
TEST_F(Objects, PrivateKeysAreWrittenClearOrEncrypted) {
  openssl("rsa -in user.key -traditional -out user_trad.key");
  openssl("rsa -in user.key -traditional -outform DER -out user_trad.der");
  Handle key;
  ASSERT_EQ(decode(key, Kind::PrivateKey, file("user_trad.key"), QMCRYPT_FLAG_PEM_IN), 0);

  Bytes out;
  ASSERT_EQ(encode(key, &out, 0, 0, "ignored without PEM"), 0);
  EXPECT_EQ(out, file("user_trad.der"));
  ASSERT_EQ(encode(key, &out, QMCRYPT_FLAG_PEM_OUT, 1, ""), 0);
  EXPECT_EQ(text(out), text(file("user_trad.key")));
  ASSERT_EQ(encode(key, &out, QMCRYPT_FLAG_PEM_OUT, 1, nullptr), 0);
  EXPECT_EQ(out.front(), 'M');
  Handle plain;
  EXPECT_EQ(decode(plain, Kind::PrivateKey, out, QMCRYPT_FLAG_PEM_IN), 0);

  ASSERT_EQ(encode(key, &out, QMCRYPT_FLAG_PEM_OUT, 1, "correct horse"), 0);
  const std::string pem = text(out);
  EXPECT_EQ(pem.rfind("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: DES-EDE3-CBC,", 0), 0u)
      << pem;
  put("encrypted.key", out);
  openssl("rsa -in encrypted.key -passin pass:correct\\ horse -traditional -outform DER -out opened.der");
  EXPECT_EQ(file("opened.der"), file("user_trad.der"));
  EXPECT_NE(tryOpenssl("rsa -in encrypted.key -passin pass:wrong -noout").status, 0);

  // And the wrapper opens encrypted keys, DES-CBC ones from the legacy provider included.
  openssl("rsa -in user.key -traditional -des -passout pass:legacy -out des.key");
  openssl("pkcs8 -topk8 -in user.key -passout pass:p8 -out pkcs8.key");
  struct Case {
    const char* file;
    const char* password;
    int rc;
  };
  const Case cases[] = {
      {"encrypted.key", "correct horse", 0}, {"des.key", "legacy", 0},          {"pkcs8.key", "p8", 0},
      {"encrypted.key", "wrong", QMCRYPT_ERR_READ_KEY}, {"user_trad.key", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Handle opened;
    ASSERT_EQ(decode(opened, Kind::PrivateKey, file(c.file), QMCRYPT_FLAG_PEM_IN, c.password), c.rc);
    if (c.rc != 0) continue;
    ASSERT_EQ(encode(opened, &out), 0);
    EXPECT_EQ(out, file("user_trad.der"));
  }
}

// Outputs follow the buffer rule: an allocated DER output has one spare zero
// byte; a short caller's buffer gets nothing and learns the size.
TEST_F(Objects, EncodingFollowsTheBufferRule) {
  const Bytes der = this->der("x509", "user.pem");
  Handle cert;
  ASSERT_EQ(decode(cert, Kind::Certificate, der), 0);

  CryptoBuffer allocated{0, nullptr};
  ASSERT_EQ(QMCrypt_ObjectEncode(cert.get(), &allocated, 0, 0, nullptr), 0);
  ASSERT_EQ(allocated.length, der.size());
  EXPECT_EQ(allocated.data[allocated.length], 0);
  QMCrypt_FreeBuffer(&allocated);

  Bytes mine(der.size() - 1, 0xAA);
  CryptoBuffer shortBuffer{static_cast<std::uint32_t>(mine.size()), mine.data()};
  EXPECT_EQ(QMCrypt_ObjectEncode(cert.get(), &shortBuffer, 0, 0, nullptr), QMCRYPT_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(shortBuffer.length, der.size());
  EXPECT_EQ(mine, Bytes(der.size() - 1, 0xAA));

  mine.assign(der.size(), 0);
  CryptoBuffer exact{static_cast<std::uint32_t>(mine.size()), mine.data()};
  ASSERT_EQ(QMCrypt_ObjectEncode(cert.get(), &exact, 0, 0, nullptr), 0);
  EXPECT_EQ(mine, der);

  // A handle that cannot be made: 5002, nothing handed out, nothing leaked.
  CryptoHandle* out = nullptr;
  {
    HookedHeap heap(0);
    EXPECT_EQ(QMCrypt_ObjectDecode(Kind::Certificate, &out, der.data(), static_cast<std::uint32_t>(der.size()), 0,
                                   nullptr),
              QMCRYPT_ERR_NO_MEMORY);
    EXPECT_EQ(heap.liveBlocks(), 0u);
  }
  EXPECT_EQ(out, nullptr);
}

// Every error of the layer in one place.
TEST_F(Objects, ErrorCodes) {
  openssl("dsaparam -noout -genkey -out dsa.key 1024");
  openssl("dsa -in dsa.key -pubout -out dsa_pub.pem");
  openssl("pkcs12 -export -in user.pem -inkey user.key -passout pass:x -out user.p12");
  Handle cert, caCert, csr, crl, userKey, userPub, caKey, dsaKey, dsaPub, p12;
  ASSERT_EQ(decode(cert, Kind::Certificate, file("user.pem"), QMCRYPT_FLAG_PEM_IN), 0);
  ASSERT_EQ(decode(caCert, Kind::Certificate, file("ca.pem"), QMCRYPT_FLAG_PEM_IN), 0);
  ASSERT_EQ(decode(csr, Kind::Request, file("user.csr"), QMCRYPT_FLAG_PEM_IN), 0);
  ASSERT_EQ(decode(crl, Kind::Crl, file("crl.pem"), QMCRYPT_FLAG_PEM_IN), 0);
  ASSERT_EQ(decode(userKey, Kind::PrivateKey, file("user.key"), QMCRYPT_FLAG_PEM_IN, ""), 0);
  ASSERT_EQ(decode(userPub, Kind::PublicKey, file("user_pub.pem"), QMCRYPT_FLAG_PEM_IN), 0);
  ASSERT_EQ(decode(caKey, Kind::PrivateKey, file("ca.key"), QMCRYPT_FLAG_PEM_IN, ""), 0);
  ASSERT_EQ(decode(dsaKey, Kind::PrivateKey, file("dsa.key"), QMCRYPT_FLAG_PEM_IN, ""), 0);
  ASSERT_EQ(decode(dsaPub, Kind::PublicKey, file("dsa_pub.pem"), QMCRYPT_FLAG_PEM_IN), 0);
  ASSERT_EQ(decode(p12, Kind::Pkcs12, file("user.p12")), 0);
  makeOcspMessages();
  Handle request, signedRequest, response, responseNoCerts, tryLater, notBasic, badBasic;
  ASSERT_EQ(decode(request, Kind::OcspRequest, file("req.der")), 0);
  ASSERT_EQ(decode(signedRequest, Kind::OcspRequest, file("signed_req.der")), 0);
  ASSERT_EQ(decode(response, Kind::OcspResponse, file("resp.der")), 0);
  ASSERT_EQ(decode(responseNoCerts, Kind::OcspResponse, file("resp_nocerts.der")), 0);
  // Responses made by hand: status "try later" without response bytes; bytes
  // of another type than basic; basic bytes that are no basic response.
  ASSERT_EQ(decode(tryLater, Kind::OcspResponse, Bytes{0x30, 0x03, 0x0A, 0x01, 0x03}), 0);
  ASSERT_EQ(decode(notBasic, Kind::OcspResponse,
                   Bytes{0x30, 0x0E, 0x0A, 0x01, 0x00, 0xA0, 0x09, 0x30, 0x07, 0x06, 0x03, 0x2A, 0x03, 0x04, 0x04,
                         0x00}),
            0);
  ASSERT_EQ(decode(badBasic, Kind::OcspResponse,
                   Bytes{0x30, 0x16, 0x0A, 0x01, 0x00, 0xA0, 0x11, 0x30, 0x0F, 0x06, 0x09, 0x2B, 0x06,
                         0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x01, 0x04, 0x02, 0x30, 0x00}),
            0);

  const Bytes junk = {0x30, 0x03, 0x02, 0x01, 0x07};
  const Bytes certPem = file("user.pem");
  std::string noFooter = text(certPem);
  noFooter.resize(noFooter.find("-----END"));
  noFooter += "\n\n";
  const Bytes hash(32, 0x5A);

  auto decodes = [&](Kind kind, const Bytes& bytes, std::uint32_t flags = 0) {
    return [=] {
      Handle h;
      return decode(h, kind, bytes, flags);
    };
  };
  auto signs = [&](std::function<int(CryptoBuffer*)> op) {
    return [=] {
      CryptoBuffer out{0, nullptr};
      const int rc = op(&out);
      QMCrypt_FreeBuffer(&out);
      return rc;
    };
  };
  const Bytes ciphertext(256, 0x33);

  struct Case {
    const char* what;
    std::function<int()> run;
    int rc;
  };
  const Case cases[] = {
      {"certificate unreadable", decodes(Kind::Certificate, junk), QMCRYPT_ERR_READ_CERT},
      {"request unreadable", decodes(Kind::Request, junk), QMCRYPT_ERR_READ_REQUEST},
      {"revocation list unreadable", decodes(Kind::Crl, junk), QMCRYPT_ERR_READ_CRL},
      {"PKCS7 unreadable", decodes(Kind::Pkcs7, junk), QMCRYPT_ERR_READ_PKCS7},
      {"signer info unreadable", decodes(Kind::Pkcs7SignerInfo, junk), QMCRYPT_ERR_PEM},
      {"private key unreadable", decodes(Kind::PrivateKey, junk), QMCRYPT_ERR_READ_KEY},
      {"public key unreadable", decodes(Kind::PublicKey, junk), QMCRYPT_ERR_READ_KEY},
      {"OCSP request unreadable", decodes(Kind::OcspRequest, junk), QMCRYPT_ERR_PEM},
      {"OCSP response unreadable", decodes(Kind::OcspResponse, junk), QMCRYPT_ERR_PEM},
      {"PKCS12 unreadable", decodes(Kind::Pkcs12, junk), QMCRYPT_ERR_READ_PKCS12},
      {"encrypted key unreadable", decodes(Kind::EncryptedPrivateKey, junk), QMCRYPT_ERR_READ_KEY},
      {"key info unreadable", decodes(Kind::PrivateKeyInfo, junk), QMCRYPT_ERR_READ_KEY},
      {"a public key is no private key", decodes(Kind::PrivateKey, file("user_pub.pem"), QMCRYPT_FLAG_PEM_IN),
       QMCRYPT_ERR_BASE64},
      {"certificate PEM read as a CRL", decodes(Kind::Crl, certPem, QMCRYPT_FLAG_PEM_IN), QMCRYPT_ERR_BASE64},
      {"PEM footer missing", decodes(Kind::Certificate, bytesOf(noFooter), QMCRYPT_FLAG_PEM_IN), QMCRYPT_ERR_PEM},
      {"PKCS12 is not read from PEM", decodes(Kind::Pkcs12, certPem, QMCRYPT_FLAG_PEM_IN), QMCRYPT_ERR_BAD_ARGUMENT},
      {"no input", decodes(Kind::Certificate, Bytes{}), QMCRYPT_ERR_BAD_ARGUMENT},
      {"no place for the handle",
       [&] { return QMCrypt_ObjectDecode(Kind::Certificate, nullptr, junk.data(), 5, 0, nullptr); },
       QMCRYPT_ERR_BAD_ARGUMENT},
      {"PKCS12 is not written as PEM",
       [&] {
         Bytes out;
         return encode(p12, &out, QMCRYPT_FLAG_PEM_OUT, 1);
       },
       QMCRYPT_ERR_BAD_ARGUMENT},
      {"encode of no handle", [&] { return QMCrypt_ObjectEncode(nullptr, nullptr, 0, 0, nullptr); },
       QMCRYPT_ERR_BAD_ARGUMENT},
      {"a key has no sign operation", [&] { return QMCrypt_ObjectSign(userKey.get(), caKey.get(), 4); },
       QMCRYPT_ERR_HANDLE_TYPE},
      {"signing with a public key", [&] { return QMCrypt_ObjectSign(cert.get(), userPub.get(), 4); },
       QMCRYPT_ERR_HANDLE_TYPE},
      {"signing with no key", [&] { return QMCrypt_ObjectSign(cert.get(), nullptr, 4); }, QMCRYPT_ERR_BAD_ARGUMENT},
      {"signing with digest code 9", [&] { return QMCrypt_ObjectSign(csr.get(), userKey.get(), 9); },
       QMCRYPT_ERR_UNAVAILABLE},
      {"certificate under another key", [&] { return QMCrypt_ObjectVerify(cert.get(), userPub.get()); },
       QMCRYPT_ERR_VERIFY},
      {"verifying with a private key", [&] { return QMCrypt_ObjectVerify(crl.get(), caKey.get()); },
       QMCRYPT_ERR_HANDLE_TYPE},
      {"key operation on a certificate", signs([&](CryptoBuffer* out) { return QMCrypt_KeySign(cert.get(), hash.data(), 32, 4, out); }),
       QMCRYPT_ERR_HANDLE_TYPE},
      {"a public key does not sign",
       signs([&](CryptoBuffer* out) { return QMCrypt_KeySign(userPub.get(), hash.data(), 32, 4, out); }),
       QMCRYPT_ERR_HANDLE_TYPE},
      {"digest of the wrong length",
       signs([&](CryptoBuffer* out) { return QMCrypt_KeySign(userKey.get(), hash.data(), 20, 4, out); }),
       QMCRYPT_ERR_BAD_ARGUMENT},
      {"unknown digest", signs([&](CryptoBuffer* out) { return QMCrypt_KeySign(userKey.get(), hash.data(), 32, 12, out); }),
       QMCRYPT_ERR_UNAVAILABLE},
      {"DSA key signs no RSA block",
       signs([&](CryptoBuffer* out) { return QMCrypt_KeySign(dsaKey.get(), hash.data(), 32, 4, out); }),
       QMCRYPT_ERR_READ_KEY},
      {"DSA key has no modulus", signs([&](CryptoBuffer* out) { return QMCrypt_KeyModulus(dsaPub.get(), out); }),
       QMCRYPT_ERR_READ_KEY},
      {"block too long for the key",
       signs([&](CryptoBuffer* out) { return QMCrypt_KeyEncrypt(userPub.get(), ciphertext.data(), 250, out); }),
       QMCRYPT_ERR_ENCRYPT},
      {"ciphertext that is not ours",
       signs([&](CryptoBuffer* out) { return QMCrypt_KeyDecrypt(userKey.get(), ciphertext.data(), 256, out); }),
       QMCRYPT_ERR_DECRYPT},
      {"signature of the wrong length",
       [&] { return QMCrypt_KeyVerify(userPub.get(), ciphertext.data(), 254, hash.data(), 32, 4); },
       QMCRYPT_ERR_BAD_ARGUMENT},
      {"signature whose padding is wrong",
       [&] { return QMCrypt_KeyVerify(userPub.get(), ciphertext.data(), 256, hash.data(), 32, 4); },
       QMCRYPT_ERR_PUBLIC_DECRYPT},
      {"OCSP request without signature", [&] { return QMCrypt_ObjectVerify(request.get(), cert.get()); },
       QMCRYPT_ERR_OCSP_NO_SIGNATURE},
      {"OCSP request signed by another", [&] { return QMCrypt_ObjectVerify(signedRequest.get(), caCert.get()); },
       QMCRYPT_ERR_SIGN},
      {"OCSP signer given as a key", [&] { return QMCrypt_ObjectVerify(signedRequest.get(), userPub.get()); },
       QMCRYPT_ERR_HANDLE_TYPE},
      {"OCSP response without signer", [&] { return QMCrypt_ObjectVerify(responseNoCerts.get(), nullptr); },
       QMCRYPT_ERR_OCSP_NO_SIGNER},
      {"OCSP response signed by another", [&] { return QMCrypt_ObjectVerify(response.get(), cert.get()); },
       QMCRYPT_ERR_SIGN},
      {"OCSP response without bytes", [&] { return QMCrypt_ObjectVerify(tryLater.get(), nullptr); },
       QMCRYPT_ERR_OCSP_NO_RESPONSE},
      {"OCSP response not basic", [&] { return QMCrypt_ObjectVerify(notBasic.get(), nullptr); },
       QMCRYPT_ERR_OCSP_NOT_BASIC},
      {"OCSP basic response unreadable", [&] { return QMCrypt_ObjectVerify(badBasic.get(), nullptr); },
       QMCRYPT_ERR_OCSP_BAD_BASIC},
      {"an OCSP response is not signed here", [&] { return QMCrypt_ObjectSign(response.get(), caKey.get(), 4); },
       QMCRYPT_ERR_HANDLE_TYPE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.rc) << c.what;
}

}  // namespace
