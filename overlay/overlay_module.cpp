/*
 * Serves the library's class factory and its registration through the one module object, g_module.
 * DllGetClassObject accepts only CLSID_LVShellIcon and ties each factory to m_lock, so
 * DllCanUnloadNow can read the lock count to decide whether the library is still in use.
 * Registration first builds the MODULE and APPID replacements from the library's own path, then
 * writes the AppID script, the class script and the type library in that order. Unregistration
 * takes them back in reverse order. Both stop at the first failing step and return its code,
 * leaving earlier steps in place.
 */
#include "overlay/overlay_module.h"

#include <vector>

#include "overlay/lv_overlay_icon.h"
#include "overlay/shell_icon.h"
#include "platform/com/type_library.h"

namespace lockvane::overlay {

CLVOverlayIconModule g_module;

namespace {

const com::TypeLibraryInfo kTypeLibrary{LIBID_LVOverlayIconLib, 1, 0, u"LVOverlayIconLib"};

// Returns the MODULE value, or an empty string when the list holds none.
std::u16string modulePath(const com::Replacements& replacements) {
  for (const auto& [name, value] : replacements)
    if (name == u"MODULE") return value;
  return {};
}

}  // namespace

CLVOverlayIconModule::CLVOverlayIconModule() {
  // Passing the address of this object yields the handle of the module that contains it, and
  // UNCHANGED_REFCOUNT keeps that lookup from pinning the library in memory.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, this,
                     &m_instance);
}

HRESULT CLVOverlayIconModule::DllCanUnloadNow() { return m_lock.count() != 0 ? S_FALSE : S_OK; }

HRESULT CLVOverlayIconModule::DllGetClassObject(REFCLSID rclsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsEqualGUID(rclsid, CLSID_LVShellIcon)) return CLASS_E_CLASSNOTAVAILABLE;
  // The factory and the objects it makes hold m_lock.
  return com::GetClassFactory<CLVShellIcon>(m_lock, riid, object);
}

bool CLVOverlayIconModule::AddAppIdReplacement(com::Replacements* replacements) const {
  std::vector<char16_t> path(4096);
  const DWORD n = GetModuleFileNameW(m_instance, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return false;  // a cut path would register a wrong server
  replacements->emplace_back(u"MODULE", std::u16string(path.data(), n));
  replacements->emplace_back(u"APPID", com::GuidText(APPID_LVOverlayIcon));
  return true;
}

HRESULT CLVOverlayIconModule::RegisterOverlayClassScript(bool registering, const com::Replacements& replacements) {
  return registering ? com::RegisterScript(OverlayClassScript(), replacements)
                     : com::UnregisterScript(OverlayClassScript(), replacements);
}

HRESULT CLVOverlayIconModule::DllRegisterServer() {
  com::Replacements replacements;
  if (!AddAppIdReplacement(&replacements)) return E_FAIL;
  // The AppID goes first because the class key written next refers to it through %APPID%.
  HRESULT hr = com::RegisterScript(AppIdScript(), replacements);
  if (SUCCEEDED(hr)) hr = RegisterOverlayClassScript(true, replacements);
  if (SUCCEEDED(hr)) hr = com::RegisterTypeLibrary(kTypeLibrary, modulePath(replacements));
  return hr;
}

HRESULT CLVOverlayIconModule::DllUnregisterServer() {
  com::Replacements replacements;
  if (!AddAppIdReplacement(&replacements)) return E_FAIL;
  // The reverse of registration: the class and overlay keys go before the AppID they name.
  HRESULT hr = RegisterOverlayClassScript(false, replacements);
  if (SUCCEEDED(hr)) hr = com::UnregisterTypeLibrary(kTypeLibrary);
  if (SUCCEEDED(hr)) hr = com::UnregisterScript(AppIdScript(), replacements);
  return hr;
}

}  // namespace lockvane::overlay
