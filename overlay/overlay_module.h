#pragma once
// CLVOverlayIconModule: the library's one module object, g_module. It holds
// the lock count that decides whether the library may be unloaded, knows
// the library's own handle, and registers and unregisters the server.
#include <string>

#include "platform/com/com_object.h"
#include "platform/com/registrar.h"
#include "platform/module/module_file.h"

namespace lockvane::overlay {

class CLVOverlayIconModule {
 public:
  CLVOverlayIconModule();
  CLVOverlayIconModule(const CLVOverlayIconModule&) = delete;
  CLVOverlayIconModule& operator=(const CLVOverlayIconModule&) = delete;

  com::ModuleLock& lock() { return m_lock; }
  // The library's handle (the program's when the code is linked into one).
  HMODULE instance() const { return m_instance; }

  HRESULT DllCanUnloadNow();
  HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** object);
  HRESULT DllRegisterServer();
  HRESULT DllUnregisterServer();

  // The registrar's replacements: MODULE (this library's path) and APPID.
  // False when the library's path cannot be read whole.
  bool AddAppIdReplacement(com::Replacements* replacements) const;

 private:
  HRESULT RegisterOverlayClassScript(bool registering, const com::Replacements& replacements);

  com::ModuleLock m_lock;
  HMODULE m_instance = nullptr;
};

extern CLVOverlayIconModule g_module;

// The registrar scripts: 101 the application identity, 102 the class, its
// program identifiers and the overlay key.
const com::RegistrarScript& AppIdScript();
const com::RegistrarScript& OverlayClassScript();

}  // namespace lockvane::overlay
