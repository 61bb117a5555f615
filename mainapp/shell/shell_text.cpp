/*
 * Loads the main program's texts from the string table at base plus an offset taken from
 * g_language at each call, and can use a text as a format.
 */
#include "mainapp/shell/shell_text.h"

#include <cstdarg>

#include "core/records/pc_settings.h"
#include "core/system/wide_format.h"
#include "platform/mfc/string_table.h"

namespace lockvane::shell {

// Language 1 maps to 0 and 2 to 2000; any other value, 0 included, gives kEnglishOffset, so base
// 3001 loads 4001.
int LanguageStringOffset(DWORD language) {
  if (language == 1) return 0;
  if (language == 2) return 2000;
  return kEnglishOffset;
}

bool LoadShellText(int base, std::u16string& text) {
  return mfc::LoadText(base, LanguageStringOffset(g_language), text);
}

std::u16string ShellText(int base) {
  std::u16string text;
  LoadShellText(base, text);
  return text;
}

std::u16string FormatShellText(int base, ...) {
  const std::u16string format = ShellText(base);
  va_list args;
  va_start(args, base);
  std::u16string text = core::FormatU16V(format.c_str(), args);
  va_end(args);
  return text;
}

}  // namespace lockvane::shell
