#pragma once
// The main program's texts: base numbers 3001-3320, one copy per language at
// an offset from the base. English is complete; a Chinese copy that is still
// missing reads the English one through the string table's fallback.
#include <cstddef>
#include <span>
#include <string>

#include "platform/mfc/string_table.h"
#include "platform/win32/types.h"

namespace lockvane::mainapp {

constexpr int kEnglishOffset = 1000;
constexpr int kFirstTextNumber = 3001;
constexpr int kLastTextNumber = 3320;

// The offset of a language setting: 1 Traditional Chinese +0, 2 Simplified
// Chinese +2000, anything else English +1000.
int LanguageStringOffset(DWORD language);

// Adds every table of the main program and turns the English fallback on.
// Called once at start-up, before the first window is made; calling it again
// changes nothing.
void RegisterMainProgramStrings();

// The text of base number `base` in `language`; empty when no table has it.
std::u16string LoadMainText(int base, DWORD language);

// The English table, for the tests that check it covers every number used.
std::span<const lockvane::mfc::StringEntry> EnglishStrings();

extern const lockvane::mfc::StringEntry kEnglishStrings[];
extern const std::size_t kEnglishStringCount;

}  // namespace lockvane::mainapp
