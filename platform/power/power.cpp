/*
 * Keeps the restart handler in a mutex-guarded global that SetRestartHandler replaces and
 * ExitWindowsEx reads. The privilege call always returns TRUE and reports root or not only through
 * the last error.
 */
#include "platform/power/power.h"

#include <unistd.h>

#include <mutex>

#include "platform/trace/debug_output.h"
#include "platform/win32/errors.h"

namespace {

std::mutex g_lock;
std::function<bool(UINT, DWORD)> g_restart;

}  // namespace

BOOL EnableShutdownPrivilege() {
  SetLastError(geteuid() == 0 ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
  return TRUE;
}

BOOL ExitWindowsEx(UINT flags, DWORD reason) {
  std::function<bool(UINT, DWORD)> restart;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // The handler is copied under the lock and called after the lock is released, so it may call
    // SetRestartHandler without deadlocking on the non-recursive mutex.
    restart = g_restart;
  }
  if (!restart) {
    OutputDebugStringA("ExitWindowsEx: the simulated machine cannot restart\n");
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return restart(flags, reason) ? TRUE : FALSE;
}

namespace lockvane::power {

void SetRestartHandler(std::function<bool(UINT flags, DWORD reason)> handler) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_restart = std::move(handler);
}

}  // namespace lockvane::power
