#pragma once
// The mount request the advanced tool sends the advanced service, and its
// reply: a 564-byte request encrypted under a key derived anew every UTC
// hour, behind an 8-byte header; the reply is the header alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win32/types.h"

namespace lockvane::advrequest {

constexpr DWORD ADVANCED_MODE_REQUEST = 100;
constexpr DWORD ADVANCED_MODE_REPLY = 101;
constexpr DWORD ADVANCED_CMD_MOUNT = 4;

constexpr std::size_t PIPE_MESSAGE_MAX = 1024;
constexpr std::size_t PIPE_HEADER_SIZE = 8;
constexpr std::size_t ADVANCED_REQUEST_SIZE = 564;
constexpr std::size_t REQUEST_PATH_CHARS = 260;
constexpr std::size_t REQUEST_KEY_SIZE = 32;
constexpr DWORD REQUEST_KEY_ITERATIONS = 1024;

// 32 characters; gives a 26-character password for year, month, day, hour.
constexpr char REQUEST_PASSWORD_FORMAT[] = "Lv4-Adv:%04d%02d%02d%02d/Rq.Hour";
// 22 characters, used without the NUL.
constexpr char REQUEST_KEY_SALT[] = "6e1f09-a4c7b2-3d85f0e9";

// The plaintext request, unpacked.
struct AdvancedRequest {
  DWORD command = 0;
  char16_t imagePath[REQUEST_PATH_CHARS] = {};
  BYTE masterKey[32] = {};
  DWORD deviceNumber = 0;
  BYTE driveLetter = 0;
  BYTE readOnly = 0;

  ~AdvancedRequest();
  void wipe();
};

void SerializeRequest(const AdvancedRequest& request, BYTE out[ADVANCED_REQUEST_SIZE]);
void ParseRequest(const BYTE in[ADVANCED_REQUEST_SIZE], AdvancedRequest* request);

// The request key of the UTC hour that holds `fileTime` (100 ns units since
// 1601). FALSE when the derivation failed.
BOOL RequestKeyAt(std::int64_t fileTime, BYTE key[REQUEST_KEY_SIZE]);

// The whole message for the request pipe, encrypted under the key of the
// current UTC hour; empty when the encryption failed.
std::vector<BYTE> BuildRequestMessage(const AdvancedRequest& request);

// What the service makes of one message it read.
enum class RequestVerdict {
  kNoReply,   // shorter than the header, or not a request: no reply at all
  kRefused,   // a request that cannot be decrypted, or not a mount: reply -1
  kMount,     // a mount request, unpacked
};
RequestVerdict ReadRequestMessage(const BYTE* message, std::size_t length, AdvancedRequest* request);

// The 8-byte reply: status 0 = mounted, -1 = not.
std::vector<BYTE> BuildReply(std::int32_t status);
// true only for a reply that reads exactly {101, 0} in its first 8 bytes.
bool ReplySaysMounted(const BYTE* message, std::size_t length);

}  // namespace lockvane::advrequest
