#pragma once
// The main program's texts: base numbers 3001-3331, one copy per language at
// an offset from the base (Traditional Chinese +0, English +1000, Simplified
// Chinese +2000). Every table holds every number; the tests hold them to it.
#include <cstddef>
#include <span>
#include <string>

#include "platform/mfc/string_table.h"
#include "platform/win32/types.h"

namespace lockvane::mainapp {

constexpr int kTraditionalChineseOffset = 0;
constexpr int kEnglishOffset = 1000;
constexpr int kSimplifiedChineseOffset = 2000;
constexpr int kFirstTextNumber = 3001;
constexpr int kLastTextNumber = 3331;

// The offset of a language setting: 1 Traditional Chinese +0, 2 Simplified
// Chinese +2000, anything else English +1000.
int LanguageStringOffset(DWORD language);

// The language combo's items, each in its own language and script whatever
// the language chosen, so they carry no offset.
constexpr int kLanguageNameEnglish = 8001;
constexpr int kLanguageNameTraditional = 8002;
constexpr int kLanguageNameSimplified = 8003;

// Adds every table of the main program. Called once at start-up, before the first window is made; calling it again
// changes nothing.
void RegisterMainProgramStrings();

// The text of base number `base` in `language`; empty when no table has it.
std::u16string LoadMainText(int base, DWORD language);

// The tables, for the tests that check they cover every number used.
std::span<const lockvane::mfc::StringEntry> EnglishStrings();
std::span<const lockvane::mfc::StringEntry> TraditionalChineseStrings();
std::span<const lockvane::mfc::StringEntry> SimplifiedChineseStrings();
std::span<const lockvane::mfc::StringEntry> LanguageNameStrings();

extern const lockvane::mfc::StringEntry kEnglishStrings[];
extern const std::size_t kEnglishStringCount;
extern const lockvane::mfc::StringEntry kTraditionalChineseStrings[];
extern const std::size_t kTraditionalChineseStringsCount;
extern const lockvane::mfc::StringEntry kSimplifiedChineseStrings[];
extern const std::size_t kSimplifiedChineseStringsCount;

}  // namespace lockvane::mainapp
