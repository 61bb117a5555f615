#pragma once
// printf-style formatting of UTF-16 text. Linux's wchar_t is 4 bytes, so the
// system's wide formats (log lines, message texts) are char16_t strings and
// their string arguments char16_t pointers.
//
// Conversions as the system's wide formats use them: %s, %ls and %ws take a
// const char16_t*; %hs and %S take a narrow (UTF-8) const char*; %c takes a
// UTF-16 unit, %hc a narrow char. Numbers (d i u x X o p, with the h, hh, l,
// ll, I64, z, j and t lengths) follow printf. A NULL string prints "(null)".
#include <cstdarg>
#include <string>

namespace lockvane::core {

std::u16string FormatU16(const char16_t* format, ...);
std::u16string FormatU16V(const char16_t* format, va_list args);

}  // namespace lockvane::core
