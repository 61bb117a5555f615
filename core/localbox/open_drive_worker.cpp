#include <string>

#include "core/localbox/box_worker_support.h"
#include "core/state/cloud_box_table.h"
#include "core/state/console_command.h"
#include "core/state/drive_table.h"

using namespace lockvane::boxjobs;

namespace {

// The root of a local item's box, or a cloud box's folder on the mapping
// drive; empty when the item is not open.
std::u16string targetOf(int item) {
  std::u16string target;
  if (item >= 0 && item < kDriveTableSize) {
    const DriveTableEntry entry = DriveTableEntrySnapshot(item);
    if (entry.imagePresent && entry.mountedOn != 0) {
      target.push_back(static_cast<char16_t>(entry.mountedOn));
      target += u":\\";
    }
  } else if (item >= kDriveTableSize && IsCloudSlot(item - kDriveTableSize)) {
    const CloudBoxEntry entry = CloudBoxEntrySnapshot(item - kDriveTableSize);
    const char drive = CloudDriveLetterSnapshot();
    if (entry.created && entry.opened && drive != 0 && !entry.name.empty()) {
      target.push_back(static_cast<char16_t>(drive));
      target += u":\\";
      target += entry.name;
    }
  }
  return target;
}

}  // namespace

void OpenDriveThread(int item, BoxWorker& worker) {
  const std::u16string target = targetOf(item);
  const BoxWorkerDelays delays = GetBoxWorkerDelays();
  if (!worker.sleep(g_osMajorVersion == 5 ? delays.openDelayOldMs : delays.openDelayMs)) return;
  if (target.empty() || !FileExists(target.c_str())) return;
  // Opened in the user's session by the user's agent, never by this
  // SYSTEM-account program itself.
  OpenForUser(target);
}
