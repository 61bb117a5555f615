#pragma once
// The tool's start: its mode from the command line, its language and the
// default folders it hands to its pages.
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace lockvane::advtool {

enum class ToolMode { kNormal, kTempUnlock, kUpdateOfficial };

// Only a single argument is looked at, without regard to case.
ToolMode ParseToolArguments(const std::vector<std::string>& arguments);

// 1028 gives 1 (Traditional Chinese); 2052, 3076, 4100 and 5124 give 2; else 0.
DWORD LanguageFromLangId(unsigned langId);
// The PC settings' language when they can be read, else the user's.
DWORD ChooseToolLanguage();

// "Data" (0) or "Backup" (1): under the product's install folder, else in the
// tool's folder; empty when neither exists.
std::u16string GetDefaultFolder(int which, const std::u16string& toolFolder);

// The tool's own folder with its trailing separator.
std::u16string ToolFolder();

}  // namespace lockvane::advtool
