#pragma once
// Texts of the main program by base number (3001-3323), in the language the
// settings chose: base + 0 for language 1, + 2000 for language 2, + 1000
// (English) for any other value. The offset is taken at every load, so a
// language change shows at the next load of each text.
#include <string>

#include "platform/win32/types.h"

namespace lockvane::shell {

constexpr int kEnglishOffset = 1000;

int LanguageStringOffset(DWORD language);

// Loads base + offset of the current g_language into `text`; a missing
// number leaves `text` as it was and returns false.
bool LoadShellText(int base, std::u16string& text);
// The text, empty when missing.
std::u16string ShellText(int base);
// The text used as a format (%d %s %c %ls; strings are char16_t*).
std::u16string FormatShellText(int base, ...);

}  // namespace lockvane::shell
