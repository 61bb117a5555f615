#pragma once
// Control codes the virtual-disk driver and the file systems on its disks
// answer.
#include "platform/win32/types.h"

constexpr DWORD IOCTL_FILE_DISK_OPEN_FILE = 0x8000E000;
constexpr DWORD IOCTL_FILE_DISK_CLOSE_FILE = 0x8000E004;
constexpr DWORD IOCTL_FILE_DISK_QUERY_FILE = 0x80006008;

constexpr DWORD FSCTL_LOCK_VOLUME = 0x00090018;
constexpr DWORD FSCTL_UNLOCK_VOLUME = 0x0009001C;
constexpr DWORD FSCTL_DISMOUNT_VOLUME = 0x00090020;
constexpr DWORD FSCTL_GET_VOLUME_BITMAP = 0x0009006F;

// The volume-format stand-in's own code: input a UTF-16 label (may be empty).
// Formats the open disk with NTFS and mounts it.
constexpr DWORD IOCTL_LOCKVANE_FORMAT_NTFS = 0x8000E100;

// The driver's device names ("\Device\QMVirtualDisk\QMVirtualDisk%u" and
// "...\QMVirtualDiskCd%u").
inline constexpr char16_t kVirtualDiskDevicePrefix[] = u"\\Device\\QMVirtualDisk\\QMVirtualDisk";
