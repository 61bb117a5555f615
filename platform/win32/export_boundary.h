#pragma once
// Nothing may leave a C export by exception: the caller is C code that has
// no way to catch it, so the process would end. An export's body is a
// function-try-block whose handler returns FailFromException(failure value).
#include <new>

#include "platform/win32/errors.h"

namespace lockvane::win32 {

// Call inside a catch handler only: sets the thread's last error for what was
// thrown (ERROR_NOT_ENOUGH_MEMORY when memory ran out) and returns `failure`.
template <class T>
T FailFromException(T failure) noexcept {
  DWORD error = ERROR_GEN_FAILURE;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    error = ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
  }
  SetLastError(error);
  return failure;
}

}  // namespace lockvane::win32
