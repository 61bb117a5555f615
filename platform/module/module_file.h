#pragma once
// Stand-ins for GetModuleFileName and GetModuleHandleEx: the path of the
// running program or of a shared library loaded into it.
#include "platform/win32/types.h"

using HMODULE = void*;

// Writes the module's full path (UTF-8 host path here) with its NUL: the
// running program for module NULL, else the library whose handle
// GetModuleHandleExW gave. Returns the characters written without the NUL;
// when the buffer is too small the path is cut, still NUL-terminated, the
// result is `size` and the last error is ERROR_INSUFFICIENT_BUFFER. An
// unknown handle fails with ERROR_INVALID_HANDLE.
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, char16_t* buffer, DWORD size);

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// Only the FROM_ADDRESS form: `name` is an address inside the program or a
// loaded library, and the module's handle (its load address) is written to
// `module`. Reference counts are not kept: a library stays loaded while its
// host holds its own handle from dlopen.
BOOL GetModuleHandleExW(DWORD flags, const void* name, HMODULE* module);

namespace lockvane::module {

// Tests pretend the program lives elsewhere; an empty path restores the real one.
void SetFileNameForTests(const char* path);

}  // namespace lockvane::module
