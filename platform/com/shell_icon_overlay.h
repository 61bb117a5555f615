#pragma once
// The file manager's overlay-identifier interface: it asks each registered
// handler whether a path carries the handler's overlay, where the overlay's
// icon is, and how the handler ranks against the others.
#include "platform/com/com.h"

inline constexpr IID IID_IShellIconOverlayIdentifier = lockvane::com::Guid("0C6C4200-C589-11D0-999A-00C04FD655E1");

// GetOverlayInfo flags: the icon file and the icon index are given.
constexpr DWORD ISIOI_ICONFILE = 0x1;
constexpr DWORD ISIOI_ICONINDEX = 0x2;

struct IShellIconOverlayIdentifier : IUnknown {
  // S_OK: the item shows the overlay; S_FALSE: it does not.
  virtual HRESULT STDMETHODCALLTYPE IsMemberOf(const WCHAR* path, DWORD attributes) = 0;
  // iconFile holds iconFileSize characters.
  virtual HRESULT STDMETHODCALLTYPE GetOverlayInfo(WCHAR* iconFile, int iconFileSize, int* index, DWORD* flags) = 0;
  // 0 is the highest priority, 100 the lowest.
  virtual HRESULT STDMETHODCALLTYPE GetPriority(int* priority) = 0;
};
