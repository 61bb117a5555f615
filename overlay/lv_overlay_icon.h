#pragma once
// LVOverlayIcon: the in-process server that the file manager loads to put an
// overlay icon on the drives of opened safety boxes. The identities below are
// how the registry and the file manager find it; they never change.
#include "platform/com/com.h"

inline constexpr CLSID CLSID_LVShellIcon = lockvane::com::Guid("88778E82-296B-4c3f-87EF-99A0D1D77F41");
inline constexpr GUID APPID_LVOverlayIcon = lockvane::com::Guid("4F874ACA-9600-4FBA-B433-F9807FAC9EF8");
inline constexpr GUID LIBID_LVOverlayIconLib = lockvane::com::Guid("C798ECD2-99E1-45FA-A98D-18666BDB26CF");
inline constexpr IID IID_ILVShellIcon = lockvane::com::Guid("E524266B-69BA-4632-A498-805D3FBAE082");

// The type library's interface: nothing beyond IUnknown, and the class does
// not answer it.
struct ILVShellIcon : IUnknown {};

#if defined(LVOVERLAYICON_BUILD)
#define LVOVERLAYICON_API extern "C" __attribute__((visibility("default")))
#else
#define LVOVERLAYICON_API extern "C"
#endif

// S_OK when nothing of the library is in use (no object, class factory or
// server lock is held), else S_FALSE.
LVOVERLAYICON_API HRESULT DllCanUnloadNow();
// A class factory of CLSID_LVShellIcon as `riid`; CLASS_E_CLASSNOTAVAILABLE
// for any other class.
LVOVERLAYICON_API HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** object);
// Write and take back the server's registry entries (the installer's job).
LVOVERLAYICON_API HRESULT DllRegisterServer();
LVOVERLAYICON_API HRESULT DllUnregisterServer();
