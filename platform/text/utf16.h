#pragma once
// UTF-16 text as the system's records store it. Linux wchar_t is 4 bytes, so
// every UTF-16 field is char16_t; the "ANSI code page" here is UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace lockvane::text {

// Invalid input (lone surrogates, bad UTF-8) becomes U+FFFD, never a failure.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Length of a NUL-terminated UTF-16 string, looking at no more than max units
// (a field read from a device may lack its NUL).
std::size_t U16Length(const char16_t* s, std::size_t max = static_cast<std::size_t>(-1));

// Compares as Windows compares key and file names: ASCII letters fold, the
// rest compares by code unit.
int U16CompareNoCase(std::u16string_view a, std::u16string_view b);
bool U16EqualsNoCase(std::u16string_view a, std::u16string_view b);
std::u16string U16ToLowerAscii(std::u16string_view s);

// Copies into a fixed field of `units` units, cutting so a NUL always fits.
// Returns false when the text had to be cut.
bool U16CopyToField(char16_t* field, std::size_t units, std::u16string_view s);

}  // namespace lockvane::text
