#pragma once
// The job a box command hands to a local safety-box worker. The worker owns
// it once started and frees it (FreeBoxJob) before it reports.
#include <cstdint>
#include <functional>

#include "platform/win32/types.h"

struct BoxJob {
  std::int32_t code;            // ConsoleCode: 2 create, 4 mount, 5 unmount; also the report's code
  std::int32_t kind;            // DriveKind: the host drive's (1, 2) or the mounted box's (3)
  char16_t containerPath[516];  // "X:\$QMLV\<name>.vd"
  BYTE key[32];                 // the master key
  char16_t volumeLabel[33];     // "Safetybox(X)"
  char preferredLetter;         // ASCII letter or 0
  BYTE readOnly;
  char16_t fileSystem[33];      // "NTFS"
  char letter;                  // the mounted box's letter (unmount)
  std::int32_t allowCancel;     // 0: the lock-failure dialog cannot be cancelled (unmount)
};

// A zeroed job; NULL when memory is short.
BoxJob* NewBoxJob();

// Wipes the whole job, the master key included, and releases it. NULL is
// ignored.
void FreeBoxJob(BoxJob* job);

namespace lockvane::boxjobs {

// Tests: called by FreeBoxJob after the wipe and before the memory goes.
void SetBoxJobFreeObserver(std::function<void(const BoxJob*)> observer);

}  // namespace lockvane::boxjobs
