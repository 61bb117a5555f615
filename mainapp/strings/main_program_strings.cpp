#include "mainapp/strings/main_program_strings.h"

namespace lockvane::mainapp {

int LanguageStringOffset(DWORD language) {
  if (language == 1) return 0;
  if (language == 2) return 2000;
  return kEnglishOffset;
}

void RegisterMainProgramStrings() {
  lockvane::mfc::AddStringTable(EnglishStrings());
  lockvane::mfc::SetEnglishFallback(true, kEnglishOffset);
}

std::u16string LoadMainText(int base, DWORD language) {
  std::u16string text;
  lockvane::mfc::LoadText(base, LanguageStringOffset(language), text);
  return text;
}

std::span<const lockvane::mfc::StringEntry> EnglishStrings() {
  return {kEnglishStrings, kEnglishStringCount};
}

}  // namespace lockvane::mainapp
