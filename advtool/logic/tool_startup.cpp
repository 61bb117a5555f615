/*
 * Decides how the tool starts. Its mode comes from the command-line arguments, and its language
 * from the PC settings or else the user's language id. The default Data or Backup folder is looked
 * for first under the recorded install path, then in the tool's own folder, which ToolFolder
 * supplies with a trailing separator.
 */
#include "advtool/logic/tool_startup.h"

#include <strings.h>

#include <filesystem>

#include "advtool/logic/service_install.h"
#include "core/records/pc_settings.h"
#include "core/records/pc_settings_record.h"
#include "core/system/system_utils.h"
#include "core/system/volume_services.h"
#include "platform/osversion/os_version.h"

namespace lockvane::advtool {
namespace {

bool exists(const std::u16string& path) {
  std::string host;
  std::error_code ec;
  // This is a directory check only. A path that cannot become a host path, or any filesystem
  // error, counts as absent.
  return !path.empty() && core::ToHostPath(path, &host) && std::filesystem::is_directory(host, ec);
}

}  // namespace

ToolMode ParseToolArguments(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return ToolMode::kNormal;
  if (strcasecmp(arguments[0].c_str(), "-TempUnlock") == 0) return ToolMode::kTempUnlock;
  if (strcasecmp(arguments[0].c_str(), "-UpdateOfficial") == 0) return ToolMode::kUpdateOfficial;
  return ToolMode::kNormal;
}

DWORD LanguageFromLangId(unsigned langId) {
  switch (langId) {
    case 1028:
      return 1;
    case 2052:
    case 3076:
    case 4100:
    case 5124:
      return 2;
    default:
      return 0;
  }
}

DWORD ChooseToolLanguage() {
  PcSettingsRecord record{};
  if (ReadPcSettings(&record) == 0) return record.dwLanguage;
  return LanguageFromLangId(GetUserDefaultLangID());
}

std::u16string GetDefaultFolder(int which, const std::u16string& toolFolder) {
  const std::u16string name = which == 0 ? u"Data" : u"Backup";
  std::u16string install;
  if (ReadInstallPath(&install) == 0 && !install.empty()) {
    // The separator follows the install path's own style: "C:\P" gives "C:\P\Data", and "/opt/p"
    // gives "/opt/p/Data".
    const char16_t separator = install.find(u'\\') != std::u16string::npos ? u'\\' : u'/';
    const std::u16string candidate = install + separator + name;
    // A candidate over 259 code units is skipped, and the tool's folder is tried instead.
    if (candidate.size() <= 259 && exists(candidate)) return candidate;
  }
  if (exists(toolFolder + name)) return toolFolder + name;
  return std::u16string();
}

std::u16string ToolFolder() {
  char16_t folder[516] = {};
  if (GetProgramFolder(folder, 516) == 0) return std::u16string();
  std::u16string f(folder);
  // A separator is added only when missing, so GetDefaultFolder can append the name directly.
  if (!f.empty() && f.back() != u'/' && f.back() != u'\\') f.push_back(u'/');
  return f;
}

}  // namespace lockvane::advtool
