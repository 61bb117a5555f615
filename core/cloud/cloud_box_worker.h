#pragma once
// The workers that open and lock a cloud safety box, one thread per job.
// Each reports once to g_mainHwnd with WM_CONSOLE_COMMAND (wParam the job's
// code, lParam the slot with the status in the high 16 bits).
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/types.h"

struct CloudBoxJob {
  std::int32_t code;       // CONSOLE_CODE_CLOUD_MOUNTED or CONSOLE_CODE_CLOUD_UNMOUNTED
  std::int32_t driveKind;  // 4, the mapping disk
  std::int32_t slot;       // 0 to 16
  char serial[64];         // the key's record serial, NUL-terminated
  BYTE masterKey[32];      // mount jobs only
  char preferredLetter;    // mount jobs only; 0 = automatic
};

// Thread routines. They take the job (allocated with new), wipe its key and
// delete it.
DWORD MountCloudBoxThread(void* job);
DWORD UnmountCloudBoxThread(void* job);

// Starts the worker the job's code names, unless one of that kind already
// runs for the slot (g_cloudJobs). Takes the job in every case: a refused or
// bad job is wiped and deleted. TRUE when the worker was started.
BOOL StartCloudBoxWorker(CloudBoxJob* job);

namespace lockvane::cloud {

// "$LockvaneSafetybox_" and the last six characters of the serial (the
// whole serial when shorter); empty when the serial is empty or has no NUL
// in its 64 bytes.
std::u16string boxFolderName(const char serial[64]);

// Where a slot's own box log is kept: a folder per slot beside the program's
// log ("CloudBoxLogs\csbData002"), never inside the synced box folder, whose
// files the cloud client uploads.
std::u16string boxLogFolder(int slot);

// The label the mapping disk gets (message 3247 in the current language).
// The main program installs its string table here; the default is English.
void setMappingDiskLabelSource(std::function<std::u16string()> source);

// The pause after a success before Explorer windows are refreshed (3000 ms).
void setWorkerSettleDelay(DWORD milliseconds);

}  // namespace lockvane::cloud
