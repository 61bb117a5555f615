/*
 * Validates mount requests for safety-box containers, mounts the ones it accepts, and runs the
 * loop that serves requests. RunService opens a listener and hands MountRequested to
 * ServeOneRequest for each request, then pauses a second while checking the stop callback every 50
 * ms. MountRequested accepts only a path that BoxContainerHost recognizes, on a fixed or removable
 * drive, with a free letter from C to Z and a key whose SHA-1 the container's trailer holds. After
 * a mount it sends the image path to the scanner under the host drive's device number.
 */
#include "advservice/adv_service.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/advrequest/request_channel.h"
#include "core/keys/block_crypto.h"
#include "core/localbox/safety_box_container.h"
#include "core/system/trace_message.h"
#include "filterlib/sentrel.h"
#include "platform/drives/dos_devices.h"
#include "platform/rootsocket/root_socket.h"
#include "vdisklib/qm_virtual_disk.h"

namespace lockvane::advservice {
namespace {

// Accepts hex digits of either case, so container names in "aabb…" and "AABB…" form both pass.
bool isHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// True only when the trailer can be read, carries the 8-byte tag, and stores the SHA-1 of the
// 32-byte key. CRYPTO_memcmp takes the same time wherever the digests differ.
bool trailerHoldsKey(const char16_t* path, const BYTE* key) {
  SafetyBoxTrailer trailer{};
  if (ReadSafetyBoxTrailer(path, &trailer) != 0) return false;
  if (std::memcmp(trailer.tag, SAFETY_BOX_TRAILER_TAG, 8) != 0) return false;
  BYTE digest[20];
  if (core::Sha1Digest(key, 32, digest) != 0) return false;
  return CRYPTO_memcmp(digest, trailer.masterKeyDigest, 20) == 0;
}

// Sleeps `ms`, waking early when asked to stop.
void pause(int ms, bool (*stop)()) {
  // Checks stop before each 50 ms step, so a 1000 ms pause ends within about 50 ms of a stop
  // request.
  for (int waited = 0; waited < ms && !stop(); waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

char BoxContainerHost(const char16_t* path) {
  if (path == nullptr) return 0;
  static constexpr char16_t kFolder[] = u":\\$QMLV\\";
  char16_t letter = path[0];
  if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - u'a' + u'A');
  if (letter < u'A' || letter > u'Z') return 0;
  // Each check stops at the first mismatch, and a terminator neither equals a non-zero expected
  // character nor passes isHex, so a short path is never read past its end. For example,
  // "e:\$QMLV\<40 hex>.vd" yields 'E'.
  for (int i = 0; i < 8; ++i)
    if (path[1 + i] != kFolder[i]) return 0;
  const char16_t* name = path + 9;
  for (int i = 0; i < 40; ++i)
    if (!isHex(name[i])) return 0;
  if (name[40] != u'.' || name[41] != u'v' || name[42] != u'd' || name[43] != 0) return 0;
  return static_cast<char>(letter);
}

bool MountRequested(const advrequest::AdvancedRequest& request) {
  const char host = BoxContainerHost(request.imagePath);
  if (host == 0) {
    TraceMessage("LV4AdvService: refused a path that is no safety box");
    return false;
  }
  const char16_t root[] = {static_cast<char16_t>(host), u':', u'\\', 0};
  const UINT type = GetDriveTypeW(root);
  if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) return false;
  const char letter = static_cast<char>(request.driveLetter);
  if (letter < 'C' || letter > 'Z' || (GetLogicalDrives() & (1u << (letter - 'A'))) != 0) {
    TraceMessage("LV4AdvService: refused drive letter %d", request.driveLetter);
    return false;
  }
  if (!trailerHoldsKey(request.imagePath, request.masterKey)) {
    TraceMessage("LV4AdvService: the key does not open that safety box");
    return false;
  }
  // For a box on C this is 2, whatever deviceNumber the request carries.
  const DWORD deviceNumber = static_cast<DWORD>(host - 'A');
  const BYTE readOnly = request.readOnly != 0 ? 1 : 0;
  if (QM_VirtualDiskMount(0, 0, 0, 0, request.imagePath, 0, 2, request.masterKey, 32, deviceNumber, letter, readOnly,
                          0, nullptr, 0) != 1)
    return false;
  SendCommand(SCANNER_CMD_ADD_IMAGE, 0, deviceNumber, request.imagePath);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return true;
}

bool RunService(bool (*stop)()) {
  TraceMessage("LV4AdvService: ServiceWorkerThread entry.");
  const int listener = advrequest::ListenForRequests();
  if (listener < 0) return false;
  // A second between tries, also after a failed accept or read: an error
  // that stays (no descriptors left) must not turn the loop into a spin.
  while (!stop()) {
    advrequest::ServeOneRequest(listener, MountRequested, stop);
    pause(1000, stop);
  }
  advrequest::StopListening(listener);
  return true;
}

}  // namespace lockvane::advservice
