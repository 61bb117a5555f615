/*
 * Defines the shared cloud box table, its lock and the per-slot job flags, and returns locked
 * entry copies.
 */
#include "core/state/cloud_box_table.h"

#include <mutex>

CloudBoxEntry g_cloudBoxTable[kCloudSlotCount];
std::shared_mutex g_cloudBoxTableLock;
CloudJobSlots g_cloudJobs[kCloudSlotCount];

CloudBoxEntry CloudBoxEntrySnapshot(int slot) {
  if (!IsCloudSlot(slot)) return CloudBoxEntry{};
  std::shared_lock lock(g_cloudBoxTableLock);
  return g_cloudBoxTable[slot];
}
