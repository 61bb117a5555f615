/*
 * Packs a mount request into a fixed 564-byte little-endian layout, encrypts it with AES-256-CBC
 * under a PBKDF2 key taken from the current UTC hour, and frames it behind an 8-byte header of
 * mode and ciphertext length. The service runs the same path backwards: header checks, the key of
 * its own current hour, decryption, unpacking and a verdict that decides whether and how it
 * answers. Both ends must derive the key within the same UTC hour; otherwise the service refuses
 * the request. A reply carries no ciphertext, only mode 101 and a status.
 */
#include "core/advrequest/advanced_request.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>

#include "core/keys/byte_order.h"
#include "core/keys/key_derivation.h"
#include "core/keys/secret_bytes.h"
#include "crypto/qmcrypt.h"
#include "platform/clock/clock.h"
#include "platform/clock/win32_time.h"

namespace lockvane::advrequest {
namespace {

// Both ends use this one IV, so the message carries none.
constexpr BYTE kZeroIv[16] = {};

using core::GetLe32;
using core::PutLe32;

}  // namespace

AdvancedRequest::~AdvancedRequest() { wipe(); }

// Only the master key is cleansed; the destructor calls this, and the service calls it after each
// request.
void AdvancedRequest::wipe() { OPENSSL_cleanse(masterKey, sizeof masterKey); }

// Layout: command at 0, the path as 260 UTF-16LE units at 4 to 523, master key at 524 to 555,
// device number at 556, drive letter at 560 and read-only flag at 561; bytes 562 and 563 stay
// zero.
void SerializeRequest(const AdvancedRequest& request, BYTE out[ADVANCED_REQUEST_SIZE]) {
  // Zeroing first leaves every path unit after the copied ones at zero, so even a 259-character
  // path ends with a zero unit at offset 522.
  std::memset(out, 0, ADVANCED_REQUEST_SIZE);
  PutLe32(out, request.command);
  // At most 259 characters and the NUL.
  for (std::size_t i = 0; i + 1 < REQUEST_PATH_CHARS && request.imagePath[i] != 0; ++i) {
    out[4 + 2 * i] = static_cast<BYTE>(request.imagePath[i]);
    out[5 + 2 * i] = static_cast<BYTE>(request.imagePath[i] >> 8);
  }
  std::memcpy(out + 524, request.masterKey, 32);
  PutLe32(out + 556, request.deviceNumber);
  out[560] = request.driveLetter;
  out[561] = request.readOnly;
}

// Reads all 260 units byte by byte, so the result does not depend on the host's byte order.
void ParseRequest(const BYTE in[ADVANCED_REQUEST_SIZE], AdvancedRequest* request) {
  request->command = GetLe32(in);
  for (std::size_t i = 0; i < REQUEST_PATH_CHARS; ++i)
    request->imagePath[i] = static_cast<char16_t>(in[4 + 2 * i] | in[5 + 2 * i] << 8);
  // The path is used as a string: it always ends within its field.
  request->imagePath[REQUEST_PATH_CHARS - 1] = 0;
  std::memcpy(request->masterKey, in + 524, 32);
  request->deviceNumber = GetLe32(in + 556);
  request->driveLetter = in[560];
  request->readOnly = in[561];
}

// The FILETIME is split into its two 32-bit halves; FileTimeToSystemTime gives UTC fields, and
// only year, month, day and hour go into the password, so 10:00:00 and 10:59:59 give one key and
// 11:00:00 a new one.
BOOL RequestKeyAt(std::int64_t fileTime, BYTE key[REQUEST_KEY_SIZE]) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(fileTime));
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(fileTime) >> 32);
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&ft, &st)) return FALSE;
  // Room for any SYSTEMTIME the format can take (five digits a field), so
  // the text is never cut; a real date needs 26 characters.
  SecretBytes<48> password;
  std::snprintf(password.chars(), password.size(), REQUEST_PASSWORD_FORMAT, st.wYear, st.wMonth, st.wDay,
                st.wHour);
  // The salt length is sizeof minus 1, leaving the NUL out.
  return Pbkdf2(&HMAC_SHA1_PRF, password.data(), static_cast<DWORD>(std::strlen(password.chars())),
                reinterpret_cast<const BYTE*>(REQUEST_KEY_SALT), sizeof REQUEST_KEY_SALT - 1,
                REQUEST_KEY_ITERATIONS, key, REQUEST_KEY_SIZE);
}

std::vector<BYTE> BuildRequestMessage(const AdvancedRequest& request) {
  SecretBytes<ADVANCED_REQUEST_SIZE> plain;
  SerializeRequest(request, plain.data());
  SecretBytes<REQUEST_KEY_SIZE> key;
  // The key is taken at send time: a request built in the last second of an hour and read in the
  // next is refused.
  if (!RequestKeyAt(clock::FileTimeNow(), key.data())) return {};
  std::uint8_t* cipher = nullptr;
  std::uint32_t n = 0;
  if (QMCrypt_Encrypt(QMCRYPT_ALG_AES256, plain.data(), ADVANCED_REQUEST_SIZE, key.data(), REQUEST_KEY_SIZE,
                      kZeroIv, sizeof kZeroIv, QMCRYPT_MODE_CBC, 0, &cipher, &n) != 0)
    return {};
  std::vector<BYTE> message;
  // A 564-byte plaintext pads to 576 bytes of ciphertext, and 576 + 8 = 584 fits within 1024; a
  // longer result leaves the message empty, which callers treat as failure.
  if (n + PIPE_HEADER_SIZE <= PIPE_MESSAGE_MAX) {
    message.resize(PIPE_HEADER_SIZE + n);
    PutLe32(message.data(), ADVANCED_MODE_REQUEST);
    PutLe32(message.data() + 4, n);
    std::memcpy(message.data() + PIPE_HEADER_SIZE, cipher, n);
  }
  QMCrypt_Free(cipher);
  return message;
}

RequestVerdict ReadRequestMessage(const BYTE* message, std::size_t length, AdvancedRequest* request) {
  // Messages shorter than the header or with any other mode get kNoReply, and the service answers
  // nothing.
  if (message == nullptr || length < PIPE_HEADER_SIZE) return RequestVerdict::kNoReply;
  if (GetLe32(message) != ADVANCED_MODE_REQUEST) return RequestVerdict::kNoReply;
  const DWORD n = GetLe32(message + 4);
  // Never past what was read.
  if (n > length - PIPE_HEADER_SIZE) return RequestVerdict::kRefused;
  SecretBytes<REQUEST_KEY_SIZE> key;
  // The service uses its own clock, so its hour must match the tool's.
  if (!RequestKeyAt(clock::FileTimeNow(), key.data())) return RequestVerdict::kRefused;
  std::uint8_t* plain = nullptr;
  std::uint32_t plainLength = 0;
  if (QMCrypt_Decrypt(QMCRYPT_ALG_AES256, message + PIPE_HEADER_SIZE, n, key.data(), REQUEST_KEY_SIZE, kZeroIv,
                      sizeof kZeroIv, QMCRYPT_MODE_CBC, 0, &plain, &plainLength) != 0)
    return RequestVerdict::kRefused;
  SecretBytes<ADVANCED_REQUEST_SIZE> bytes;
  // A plaintext shorter than 564 bytes is still parsed; a longer one is refused, but only after
  // the decrypted copy has been cleansed and freed.
  const bool fits = plainLength <= ADVANCED_REQUEST_SIZE;
  if (fits) std::memcpy(bytes.data(), plain, plainLength);
  OPENSSL_cleanse(plain, plainLength);
  QMCrypt_Free(plain);
  if (!fits) return RequestVerdict::kRefused;
  ParseRequest(bytes.data(), request);
  // Any decrypted command other than 4 is refused, so it gets -1.
  return request->command == ADVANCED_CMD_MOUNT ? RequestVerdict::kMount : RequestVerdict::kRefused;
}

std::vector<BYTE> BuildReply(std::int32_t status) {
  std::vector<BYTE> reply(PIPE_HEADER_SIZE);
  PutLe32(reply.data(), ADVANCED_MODE_REPLY);
  // -1 is written as four 0xff bytes.
  PutLe32(reply.data() + 4, static_cast<DWORD>(status));
  return reply;
}

// Bytes after the first 8 are ignored; a reply shorter than 8 bytes, with any other mode, or with
// any nonzero status means not mounted.
bool ReplySaysMounted(const BYTE* message, std::size_t length) {
  return message != nullptr && length >= PIPE_HEADER_SIZE && GetLe32(message) == ADVANCED_MODE_REPLY &&
         GetLe32(message + 4) == 0;
}

}  // namespace lockvane::advrequest
