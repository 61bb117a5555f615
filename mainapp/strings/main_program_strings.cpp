/*
 * Registers the three language tables and the language-name table with the string-table layer, and
 * loads a text by its base number plus the offset that the language setting selects. The span
 * accessors hand the extern tables to the tests that check their ranges and coverage.
 */
#include "mainapp/strings/main_program_strings.h"

namespace lockvane::mainapp {

namespace {

const lockvane::mfc::StringEntry kLanguageNames[] = {
    {kLanguageNameEnglish, "English"},
    {kLanguageNameTraditional, "繁中(Trad. Chinese)"},
    {kLanguageNameSimplified, "简中(Simp. Chinese)"},
};

}  // namespace

// Setting 1 gives 0 and 2 gives 2000; every other value, 0 and 0xFFFFFFFF included, gives English
// 1000. So base 3090 with setting 2 reads entry 5090.
int LanguageStringOffset(DWORD language) {
  if (language == 1) return kTraditionalChineseOffset;
  if (language == 2) return kSimplifiedChineseOffset;
  return kEnglishOffset;
}

void RegisterMainProgramStrings() {
  lockvane::mfc::AddStringTable(TraditionalChineseStrings());
  lockvane::mfc::AddStringTable(EnglishStrings());
  lockvane::mfc::AddStringTable(SimplifiedChineseStrings());
  lockvane::mfc::AddStringTable(LanguageNameStrings());
}

// The text starts empty, so a number with no entry at that offset comes back empty.
std::u16string LoadMainText(int base, DWORD language) {
  std::u16string text;
  lockvane::mfc::LoadText(base, LanguageStringOffset(language), text);
  return text;
}

std::span<const lockvane::mfc::StringEntry> EnglishStrings() {
  return {kEnglishStrings, kEnglishStringCount};
}

std::span<const lockvane::mfc::StringEntry> TraditionalChineseStrings() {
  return {kTraditionalChineseStrings, kTraditionalChineseStringsCount};
}

std::span<const lockvane::mfc::StringEntry> SimplifiedChineseStrings() {
  return {kSimplifiedChineseStrings, kSimplifiedChineseStringsCount};
}

std::span<const lockvane::mfc::StringEntry> LanguageNameStrings() { return kLanguageNames; }

}  // namespace lockvane::mainapp
