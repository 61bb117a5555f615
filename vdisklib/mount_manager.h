#pragma once
// The mount manager's record of a letter ("\DosDevices\X:" under
// HKLM\SYSTEM\MountedDevices): a mounted box carries its host's record.
namespace lockvane::vdisk {

// Copies the source letter's record to the box letter; failures are ignored.
void CopyMountManagerRecord(char source, char letter);

// Removes the box letter's record when it is still the copy of the source's,
// so no stale record outlives the box.
void RemoveMountManagerCopy(char source, char letter);

}  // namespace lockvane::vdisk
