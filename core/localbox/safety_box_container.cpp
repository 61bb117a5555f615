/*
 * Creates, reads and rewrites a local safety-box container through POSIX calls on the host path
 * that ToHostPath maps the drive path to, turning errno into Windows error codes. The trailer
 * lives in the file's last 512 bytes. writeTrailerAt serializes and seals it, and
 * ReadSafetyBoxTrailer unseals and parses it. CheckSafetyBoxTrailer uses the reader to match a
 * container against a token and, when the token's wrapped key differs, uses the writer to store
 * the token's hint and wrapped key. Plain trailer bytes and the master key are wiped after use.
 */
#include "core/localbox/safety_box_container.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <openssl/crypto.h>

#include "core/keys/block_crypto.h"
#include "core/keys/builtin_keys.h"
#include "core/keys/sealed_block.h"
#include "core/keys/secret_bytes.h"
#include "core/system/system_utils.h"
#include "core/keys/token_info.h"
#include "core/records/token_store.h"
#include "core/system/volume_services.h"
#include "platform/win32/errors.h"

namespace {

constexpr ULONGLONG kMegabyte = 1048576;
// Size of the sealed trailer block; a file shorter than this has no trailer.
constexpr off_t kTrailerBlock = 512;

DWORD lastErrno() { return Win32ErrorFromErrno(errno); }

bool hostPathOf(const char16_t* path, std::string* host) {
  return path != nullptr && path[0] != u'\0' && lockvane::core::ToHostPath(path, host);
}

// Seals the trailer and writes it at the file's last 512 bytes.
DWORD writeTrailerAt(int fd, const SafetyBoxTrailer& trailer) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return lastErrno();
  // Size minus 512 would be a negative offset, so this is reported as ERROR_NEGATIVE_SEEK.
  if (st.st_size < kTrailerBlock) return ERROR_NEGATIVE_SEEK;
  BYTE plain[SAFETY_BOX_TRAILER_SIZE];
  SerializeSafetyBoxTrailer(trailer, plain);
  BYTE sealed[512];
  const int ok = SealBlock(BUILTIN_KEY_TRAILER, plain, SAFETY_BOX_TRAILER_SIZE, sealed);
  OPENSSL_cleanse(plain, sizeof(plain));
  // Falls back to ERROR_INVALID_DATA when sealing failed without setting a last error.
  if (!ok) return GetLastError() != 0 ? GetLastError() : ERROR_INVALID_DATA;
  // The offset comes from the current size: a 64 MB file of 67108864 bytes takes its trailer at
  // offset 67108352.
  const ssize_t n = pwrite(fd, sealed, sizeof(sealed), st.st_size - kTrailerBlock);
  if (n < 0) return lastErrno();
  // A short write counts as a failure, not as a partial success.
  if (n != static_cast<ssize_t>(sizeof(sealed))) return ERROR_WRITE_FAULT;
  // Written through, as the driver may read the trailer at any time.
  if (fdatasync(fd) != 0) return lastErrno();
  return 0;
}

}  // namespace

DWORD CreateSafetyBoxImage(const char16_t* path, DWORD megabytes, const SafetyBoxTrailer* trailer) {
  if (megabytes < SAFETY_BOX_MIN_MEGABYTES) return ERROR_INVALID_PARAMETER;
  std::string host;
  if (trailer == nullptr || !hostPathOf(path, &host)) return ERROR_PATH_NOT_FOUND;

  // Never truncate an existing container: a new one only.
  const int fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return ERROR_FILE_EXISTS;
    // With O_CREAT a missing name can only be a missing folder.
    if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
    return lastErrno();
  }

  // Widened to 64 bits before the multiply: 4096 MB gives 4294967296 bytes, which does not fit in
  // 32 bits.
  const off_t size = static_cast<off_t>(static_cast<ULONGLONG>(megabytes) * kMegabyte);
  DWORD result = 0;
  // Extends the new, empty file to its full size, so the trailer written afterwards lands at the
  // very end.
  if (ftruncate(fd, size) != 0) {
    result = lastErrno();
  } else if (!SupportsSparseFiles(path[0])) {
    // A volume without sparse files holds the whole size from the start.
    const int r = posix_fallocate(fd, 0, size);
    // posix_fallocate returns its error instead of setting errno; EOPNOTSUPP and EINVAL leave the
    // file as ftruncate made it and do not fail the create.
    if (r != 0 && r != EOPNOTSUPP && r != EINVAL) result = Win32ErrorFromErrno(r);
  }
  if (result == 0) result = writeTrailerAt(fd, *trailer);
  close(fd);
  // Any failure after the file was made removes it; an existing file returned earlier with
  // ERROR_FILE_EXISTS, so it is never unlinked here.
  if (result != 0) unlink(host.c_str());
  return result;
}

DWORD ReadSafetyBoxTrailer(const char16_t* path, SafetyBoxTrailer* trailer) {
  std::string host;
  if (!hostPathOf(path, &host)) return ERROR_PATH_NOT_FOUND;
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lastErrno();
  DWORD result = 0;
  BYTE sealed[512] = {};
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    result = lastErrno();
  } else if (st.st_size < kTrailerBlock) {
    result = ERROR_NEGATIVE_SEEK;
  } else {
    const ssize_t n = pread(fd, sealed, sizeof(sealed), st.st_size - kTrailerBlock);
    if (n < 0)
      result = lastErrno();
    else if (n != static_cast<ssize_t>(sizeof(sealed)))
      result = ERROR_HANDLE_EOF;
  }
  close(fd);
  if (result != 0) return result;
  BYTE plain[512] = {};
  // When unsealing fails the result is still 0 and the trailer keeps whatever the caller put in
  // it, so callers must check the tag themselves.
  if (UnsealBlock(BUILTIN_KEY_TRAILER, sealed, plain) && trailer != nullptr)
    ParseSafetyBoxTrailer(plain, trailer);
  OPENSSL_cleanse(plain, sizeof(plain));
  return 0;
}

DWORD WriteSafetyBoxTrailer(const char16_t* path, const SafetyBoxTrailer* trailer) {
  std::string host;
  if (trailer == nullptr || !hostPathOf(path, &host)) return ERROR_PATH_NOT_FOUND;
  const int fd = open(host.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return lastErrno();
  const DWORD result = writeTrailerAt(fd, *trailer);
  close(fd);
  return result;
}

BOOL CheckSafetyBoxTrailer(const char16_t* path, const TokenInfo* token) {
  if (token == nullptr) return FALSE;
  SafetyBoxTrailer trailer{};
  if (ReadSafetyBoxTrailer(path, &trailer) != 0) return FALSE;
  // The local trailer starts zeroed, so a failed unseal fails here as well as a foreign file does.
  if (std::memcmp(trailer.tag, SAFETY_BOX_TRAILER_TAG, 8) != 0) return FALSE;
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  if (CRYPTO_memcmp(trailer.tokenIdentity, token->identity, 20) != 0) return FALSE;

  lockvane::SecretBytes<32> masterKey;
  if (!GetTokenMasterKey(*token, masterKey.data())) return FALSE;
  BYTE digest[20];
  const int d = lockvane::core::Sha1Digest(masterKey.data(), 32, digest);
  masterKey.wipe();
  // A nonzero return from Sha1Digest and a digest mismatch both reject the container.
  if (d != 0 || CRYPTO_memcmp(digest, trailer.masterKeyDigest, 20) != 0) return FALSE;

  // The password changed since the trailer was written: bring it up to date.
  if (std::memcmp(trailer.wrappedMasterKey, token->wrappedMasterKey, 32) != 0) {
    std::memcpy(trailer.hint, token->hint, sizeof(trailer.hint));
    std::memcpy(trailer.wrappedMasterKey, token->wrappedMasterKey, 32);
    // The write-back result is ignored: ownership is already proven, so TRUE is returned even when
    // the refresh fails.
    WriteSafetyBoxTrailer(path, &trailer);
  }
  return TRUE;
}
