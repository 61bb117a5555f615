#pragma once
// The advanced tool's texts: base numbers 2000-2064, English at +1000,
// Traditional Chinese at +0 and Simplified Chinese at +2000. The tool is a
// program of its own: it registers only these tables.
#include <span>
#include <string>
#include <vector>

#include "platform/mfc/string_table.h"
#include "platform/win32/types.h"

namespace lockvane::advtool {

// 0 English, 1 Traditional Chinese, 2 Simplified Chinese; set once at start.
extern DWORD g_toolLanguage;

int ToolLanguageOffset(DWORD language);
void RegisterAdvancedToolStrings();
// The text of `base` in g_toolLanguage.
std::u16string ToolText(int base);

std::span<const lockvane::mfc::StringEntry> AdvancedToolStrings();
// Every base number the tool uses.
const std::vector<int>& AdvancedToolTextNumbers();

}  // namespace lockvane::advtool
