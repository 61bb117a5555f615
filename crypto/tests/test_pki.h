#pragma once
// A small certificate authority made with the openssl command line in a
// temporary folder: the oracle of the object-layer tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "crypto/objects.h"
#include "testsupport/shell.h"
#include "testsupport/temp_folder.h"

namespace lockvane::crypto::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
  writeFile(path, Bytes(text.begin(), text.end()));
}

struct CommandResult {
  int status;
  std::string output;  // standard output and error
};

// Runs a shell command in dir; paths in it are the test's own.
inline CommandResult runIn(const std::filesystem::path& dir, const std::string& command) {
  CommandResult result{-1, {}};
  result.status = lockvane::testing::RunShell("cd '" + dir.string() + "' && " + command + " 2>&1", &result.output);
  return result;
}

// Owns the bytes of a CryptoBuffer the wrapper allocated.
inline Bytes takeBuffer(CryptoBuffer& buffer) {
  Bytes bytes(buffer.data, buffer.data + buffer.length);
  QMCrypt_FreeBuffer(&buffer);
  return bytes;
}

// A handle released at the end of the scope.
class Handle {
 public:
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { QMCrypt_FreeHandle(m_handle); }
  CryptoHandle** out() {
    QMCrypt_FreeHandle(m_handle);
    m_handle = nullptr;
    return &m_handle;
  }
  CryptoHandle* get() const { return m_handle; }

 private:
  CryptoHandle* m_handle = nullptr;
};

inline int decode(Handle& handle, QMCryptObjectKind kind, const Bytes& bytes, std::uint32_t flags = 0,
                  const char* password = nullptr) {
  return QMCrypt_ObjectDecode(kind, handle.out(), bytes.data(), static_cast<std::uint32_t>(bytes.size()), flags,
                              password);
}

inline int encode(const Handle& handle, Bytes* out, std::uint32_t flags = 0, int labelChoice = 0,
                  const char* password = nullptr) {
  CryptoBuffer buffer{0, nullptr};
  const int rc = QMCrypt_ObjectEncode(handle.get(), &buffer, flags, labelChoice, password);
  if (rc == 0) *out = takeBuffer(buffer);
  return rc;
}

// ca: a self-signed authority; user and gone: certificates it issued (gone is
// revoked in crl.pem); ocsp: its OCSP signer. Each with a .key beside it.
class TestPki : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = std::make_unique<lockvane::testing::TempFolder>("lv-objects");
    m_dir = m_folder->path();
    ASSERT_FALSE(m_dir.empty());
    std::filesystem::create_directory(m_dir / "newcerts");
    writeFile(m_dir / "index.txt", std::string());
    writeFile(m_dir / "serial", std::string("1000\n"));
    writeFile(m_dir / "crlnumber", std::string("01\n"));
    writeFile(m_dir / "ca.cnf", std::string("[ ca ]\n"
                                            "default_ca = test_ca\n"
                                            "[ test_ca ]\n"
                                            "dir = .\n"
                                            "database = $dir/index.txt\n"
                                            "new_certs_dir = $dir/newcerts\n"
                                            "certificate = $dir/ca.pem\n"
                                            "private_key = $dir/ca.key\n"
                                            "serial = $dir/serial\n"
                                            "crlnumber = $dir/crlnumber\n"
                                            "default_md = sha256\n"
                                            "default_days = 30\n"
                                            "default_crl_days = 30\n"
                                            "policy = any_name\n"
                                            "unique_subject = no\n"
                                            "[ any_name ]\n"
                                            "commonName = supplied\n"
                                            "[ ocsp_signer ]\n"
                                            "extendedKeyUsage = OCSPSigning\n"));
    openssl("req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj /CN=Lockvane\\ Test\\ CA -days 30 "
            "-sha256");
    issue("user", "");
    issue("gone", "");
    issue("ocsp", "-extensions ocsp_signer");
    openssl("ca -batch -config ca.cnf -revoke gone.pem");
    openssl("ca -batch -config ca.cnf -gencrl -out crl.pem");
    openssl("rsa -in user.key -pubout -out user_pub.pem");
  }

  // Runs openssl with the arguments in the folder; the test fails when it does.
  std::string openssl(const std::string& arguments) {
    const CommandResult result = runIn(m_dir, "openssl " + arguments);
    EXPECT_EQ(result.status, 0) << "openssl " << arguments << "\n" << result.output;
    return result.output;
  }

  CommandResult tryOpenssl(const std::string& arguments) { return runIn(m_dir, "openssl " + arguments); }

  Bytes file(const std::string& name) const { return readFile(m_dir / name); }
  void put(const std::string& name, const Bytes& bytes) const { writeFile(m_dir / name, bytes); }
  std::filesystem::path path(const std::string& name) const { return m_dir / name; }

  // OCSP messages of openssl: req.der (unsigned) and signed_req.der (signed by
  // user, carrying its certificate) asking for user's status; resp.der
  // answered by the OCSP signer, resp_nocerts.der without its certificate,
  // resp_by_ca.der signed by the authority itself.
  void makeOcspMessages() {
    openssl("ocsp -issuer ca.pem -cert user.pem -no_nonce -reqout req.der");
    openssl("ocsp -issuer ca.pem -cert user.pem -signer user.pem -signkey user.key -reqout signed_req.der");
    const std::string responder = "ocsp -index index.txt -CA ca.pem -reqin req.der -ndays 1 ";
    openssl(responder + "-rsigner ocsp.pem -rkey ocsp.key -respout resp.der");
    openssl(responder + "-rsigner ocsp.pem -rkey ocsp.key -resp_no_certs -respout resp_nocerts.der");
    openssl(responder + "-rsigner ca.pem -rkey ca.key -respout resp_by_ca.der");
  }

  // A DER copy of a PEM file made by openssl (x509, req, crl, ...).
  Bytes der(const std::string& tool, const std::string& name) {
    openssl(tool + " -in " + name + " -outform DER -out " + name + ".der");
    return file(name + ".der");
  }

 private:
  void issue(const std::string& name, const std::string& extensions) {
    openssl("req -new -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name + ".csr -subj /CN=" + name);
    openssl("ca -batch -config ca.cnf -notext -in " + name + ".csr -out " + name + ".pem " + extensions);
  }

  std::unique_ptr<lockvane::testing::TempFolder> m_folder;
  std::filesystem::path m_dir;
};

}  // namespace lockvane::crypto::test
