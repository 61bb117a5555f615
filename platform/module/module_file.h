#pragma once
// Stand-in for GetModuleFileName: the path of the running program.
#include "platform/win32/types.h"

using HMODULE = void*;

// Writes the running program's full path (UTF-8 host path here) with its NUL.
// Returns the characters written without the NUL; when the buffer is too
// small the path is cut, the result is `size` and the last error is
// ERROR_INSUFFICIENT_BUFFER. Only the program itself (module NULL) is known.
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, char16_t* buffer, DWORD size);

namespace lockvane::module {

// Tests pretend the program lives elsewhere; an empty path restores the real one.
void SetFileNameForTests(const char* path);

}  // namespace lockvane::module
