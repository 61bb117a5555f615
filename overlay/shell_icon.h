#pragma once
// CLVShellIcon: the overlay identifier. It marks the roots of two kinds of
// drive: local safety boxes, served by the virtual-disk driver under
// "\Device\QMVirtualDisk", and the cloud mapping drive, whose volume calls
// its file system "QMFS". Each answer asks the system afresh.
#include "platform/com/com_object.h"
#include "platform/com/shell_icon_overlay.h"

namespace lockvane::overlay {

class CLVShellIcon final
    : public com::RefCounted<IShellIconOverlayIdentifier, IID_IShellIconOverlayIdentifier> {
 public:
  explicit CLVShellIcon(com::ModuleLock& serverLock) : RefCounted(serverLock) {}

  // S_OK for the root ("X:\") of a marked drive, else S_FALSE; only
  // three-character paths cost a system query.
  HRESULT STDMETHODCALLTYPE IsMemberOf(const WCHAR* path, DWORD attributes) override;
  // This library's path as the icon file (cut to fit, always NUL-terminated),
  // icon index 0.
  HRESULT STDMETHODCALLTYPE GetOverlayInfo(WCHAR* iconFile, int iconFileSize, int* index, DWORD* flags) override;
  HRESULT STDMETHODCALLTYPE GetPriority(int* priority) override;
};

// The drive letter stands for a device of the virtual-disk driver.
bool IsVirtualDiskDrive(WCHAR letter);
// The drive's volume reports the mapping drive's file system.
bool IsMappedFsDrive(WCHAR letter);

}  // namespace lockvane::overlay
