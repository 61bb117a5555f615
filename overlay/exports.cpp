// The library's four exports. Nothing may escape into the host: anything
// thrown below becomes a failure result.
#include <new>

#include "overlay/lv_overlay_icon.h"
#include "overlay/overlay_module.h"

using lockvane::overlay::g_module;

namespace {

template <typename Call>
HRESULT guarded(Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace

HRESULT DllCanUnloadNow() { return g_module.DllCanUnloadNow(); }

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** object) {
  return guarded([&] { return g_module.DllGetClassObject(rclsid, riid, object); });
}

HRESULT DllRegisterServer() {
  return guarded([] { return g_module.DllRegisterServer(); });
}

HRESULT DllUnregisterServer() {
  return guarded([] { return g_module.DllUnregisterServer(); });
}
