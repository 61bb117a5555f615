#include "core/cloudfile/cloud_file.h"

#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "core/cloudfile/cloud_cipher.h"

namespace lockvane::cloud {

namespace {
constexpr int kErrRandom = 5001;  // QMCRYPT_ERR_OPENSSL: the generator failed
constexpr char kMagic[] = "QM_LOCKVANE_4";

// Picks of the check value out of the 20-byte digest; an index may repeat.
constexpr std::uint8_t kCheckPicks[kCloudCheckSize] = {3, 17, 8, 12, 0, 19, 5, 12, 9, 14};
}  // namespace

void CloudKeystreamPrefix(std::uint8_t prefix[8]) {
  // Derived, not stored: the same eight bytes in every program.
  for (unsigned i = 0; i < 8; ++i) prefix[i] = static_cast<std::uint8_t>(0x5A + 0x3B * (i + 1));
}

bool DrawCloudFileKey(std::uint8_t fileKey[kCloudKeySize]) {
  return randomBytes(fileKey, kCloudKeySize);
}

CloudHeaderCheck CheckCloudFileHeader(const std::uint8_t boxKey[kCloudKeySize],
                                      const std::uint8_t* header, std::size_t length,
                                      std::uint8_t fileKey[kCloudKeySize]) {
  using L = CloudFileHeaderLayout;
  if (header == nullptr || length < kCloudFileHeaderSize) return CloudHeaderCheck::kNotCloudFile;
  if (std::memcmp(header + L::kMagic, kMagic, L::kMagicCompared) != 0)
    return CloudHeaderCheck::kNotCloudFile;
  std::uint8_t key[kCloudKeySize];
  std::uint8_t check[kCloudCheckSize];
  CloudHeaderCheck result = CloudHeaderCheck::kWrongKey;
  if (aes256(false, AesMode::kCbcZeroIv, boxKey, header + L::kWrappedFileKey, kCloudKeySize, key) == 0 &&
      ComputeKeyCheckValue(key, header + L::kRandom, check) == 0 &&
      CRYPTO_memcmp(check, header + L::kCheck, kCloudCheckSize) == 0) {
    std::memcpy(fileKey, key, kCloudKeySize);
    result = CloudHeaderCheck::kValid;
  }
  OPENSSL_cleanse(key, sizeof key);
  return result;
}

}  // namespace lockvane::cloud

using namespace lockvane::cloud;

int ComputeKeyCheckValue(const BYTE fileKey[32], const BYTE random[32], BYTE check[10]) {
  if (fileKey == nullptr || random == nullptr || check == nullptr) return kErrBadArgument;
  std::uint8_t enciphered[32];
  int rc = aes256(true, AesMode::kCbcZeroIv, fileKey, random, sizeof enciphered, enciphered);
  if (rc != 0) return rc;
  std::uint8_t digest[20];
  rc = sha1(enciphered, sizeof enciphered, digest);
  if (rc != 0) return rc;
  for (std::size_t k = 0; k < kCloudCheckSize; ++k) check[k] = digest[kCheckPicks[k]];
  return 0;
}

int CreateCloudFileHeader(const BYTE boxKey[32], const BYTE fileKey[32], BYTE* header) {
  using L = CloudFileHeaderLayout;
  if (boxKey == nullptr || fileKey == nullptr || header == nullptr) return kErrBadArgument;
  std::memset(header, 0, L::kTail);
  header[L::kVersion] = 1;
  std::memcpy(header + L::kMagic, kMagic, sizeof kMagic - 1);
  header[L::kFormat] = 4;
  header[L::kReserved] = 0;
  int rc = randomBytes(header + L::kRandom, 32) ? 0 : kErrRandom;
  if (rc == 0) rc = ComputeKeyCheckValue(fileKey, header + L::kRandom, header + L::kCheck);
  if (rc == 0) rc = aes256(true, AesMode::kCbcZeroIv, boxKey, fileKey, kCloudKeySize, header + L::kWrappedFileKey);
  if (rc != 0) std::memset(header, 0, L::kTail);
  return rc;
}

int ApplyCloudKeystream(const BYTE fileKey[32], LONGLONG position, BYTE* buffer, DWORD length) {
  if (fileKey == nullptr || buffer == nullptr || length == 0 || position < 0) return kErrBadArgument;
  std::vector<std::uint8_t> blocks(kCloudKeystreamSize);
  std::uint8_t prefix[8];
  CloudKeystreamPrefix(prefix);
  for (std::size_t i = 0; i < kCloudKeystreamSize / 16; ++i) {
    std::uint8_t* block = blocks.data() + i * 16;
    std::memcpy(block, prefix, 8);
    for (int b = 0; b < 8; ++b) block[8 + b] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(i) >> (56 - 8 * b));
  }
  std::vector<std::uint8_t> stream(kCloudKeystreamSize);
  const int rc = aes256(true, AesMode::kEcb, fileKey, blocks.data(), blocks.size(), stream.data());
  OPENSSL_cleanse(blocks.data(), blocks.size());
  if (rc == 0) {
    std::size_t index = static_cast<std::size_t>(position % static_cast<LONGLONG>(kCloudKeystreamSize));
    for (DWORD i = 0; i < length; ++i) {
      buffer[i] ^= stream[index];
      index = (index + 1) % kCloudKeystreamSize;
    }
  }
  OPENSSL_cleanse(stream.data(), stream.size());
  return rc;
}
