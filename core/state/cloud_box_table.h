#pragma once
// The cloud safety boxes as the drive refresh last saw them, one entry per
// slot, and the workers running for each slot.
#include <atomic>
#include <shared_mutex>
#include <string>

#include "platform/win32/types.h"

// Slots 0 to 8 hold one box per detected service (slot = CloudServiceId),
// slots 9 to 16 the user-defined boxes.
constexpr int kCloudSlotCount = 17;
constexpr int kFirstUserCloudSlot = 9;

constexpr int CLOUD_SERVICE_DROPBOX = 0;
constexpr int CLOUD_SERVICE_GOOGLE_DRIVE = 1;
constexpr int CLOUD_SERVICE_ONEDRIVE = 2;
constexpr int CLOUD_SERVICE_SUGARSYNC = 3;
constexpr int CLOUD_SERVICE_BOX = 4;
constexpr int CLOUD_SERVICE_KUAIPAN = 5;
constexpr int CLOUD_SERVICE_KANBOX = 6;
constexpr int CLOUD_SERVICE_360 = 7;
constexpr int CLOUD_SERVICE_ASUS_WEBSTORAGE = 8;
constexpr int CLOUD_SERVICE_BAIDU = 254;
constexpr int CLOUD_SERVICE_CUSTOM = 255;

inline bool IsCloudSlot(int slot) { return slot >= 0 && slot < kCloudSlotCount; }

struct CloudBoxEntry {
  int service = 0;             // CloudServiceId for slots 0-8, the slot for 9-16
  std::u16string name;         // empty: the slot is empty
  std::u16string folder;       // sync folder; a detected service may list several, each ending in '|'
  int folderCount = 0;
  BYTE created = 0;
  BYTE opened = 0;
  BYTE autoMount = 0;
  int storedService = 0;       // the slot's "Flag"
};

// Rebuilt by the drive refresh on the main thread and read by the cloud
// workers: writers hold the lock exclusively, the workers share it.
extern CloudBoxEntry g_cloudBoxTable[kCloudSlotCount];
extern std::shared_mutex g_cloudBoxTableLock;

// A copy of one entry taken under the lock (an empty entry for a bad slot).
CloudBoxEntry CloudBoxEntrySnapshot(int slot);

// A running worker per slot and kind. The starter sets a flag and refuses a
// second job of that kind while it is set; the worker clears it just before
// it reports.
struct CloudJobSlots {
  std::atomic<bool> mountRunning{false};
  std::atomic<bool> unmountRunning{false};
};
extern CloudJobSlots g_cloudJobs[kCloudSlotCount];
