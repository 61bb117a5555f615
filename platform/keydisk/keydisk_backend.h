#pragma once
// The key access library over prepared disks: every plugged removable or USB
// disk with a valid hidden-area layout is a key. Its hidden sectors are read
// and written through the disk library with the cipher and key given to
// QM_SetupHiddenAreaKey (the key kind is the sector cipher: 1 RC4 stream,
// 2 AES counter stream); its serial is the disk's device serial.
#include <memory>
#include <string>
#include <vector>

#include "platform/pendlink/pendlink.h"

namespace lockvane::keydisk {

struct AttachedKey {
  char letter = 0;      // the letter of partition 1
  int disk = -1;        // physical drive number
  std::string serial;   // the device serial text
};

// The keys attached now, in disk-number order.
std::vector<AttachedKey> ListAttachedKeys();

// The device serial of a disk: its instance identifier after the last
// backslash, up to the first "&".
std::string SerialFromInstanceId(const std::string& instanceId);

class KeyDiskBackend : public pendlink::Backend {
 public:
  std::unique_ptr<pendlink::Session> open(int mode) override;
};

}  // namespace lockvane::keydisk
