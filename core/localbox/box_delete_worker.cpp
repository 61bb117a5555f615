/*
 * Deletes the current image's ".vd" container from a host drive's box folder, together with its
 * "$" companion file. The folder is then removed if no ".vd" file is left in it; otherwise it is
 * hidden again. The slot is released before the report.
 */
#include <string>
#include <vector>

#include "core/localbox/box_worker_support.h"
#include "core/state/console_command.h"
#include "core/state/drive_table.h"
#include "core/system/user_log.h"
#include "platform/fileapi/file_api.h"

using namespace lockvane::boxjobs;

namespace {

// Only the name's letters are lower-cased; the tail is compared as given, so it must already be
// lower-case. For example, "BOX.VD" matches ".vd".
bool endsWithNoCase(const std::u16string& name, std::u16string_view tail) {
  if (name.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char16_t a = name[name.size() - tail.size() + i];
    char16_t b = tail[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

// TRUE while a container (of any token) is left in the folder.
bool holdsContainer(const std::u16string& folder) {
  std::vector<std::u16string> names;
  // A folder that cannot be listed counts as still holding a container, so it is kept.
  if (!lockvane::fileapi::ListFolder(folder.c_str(), &names)) return true;
  for (const std::u16string& name : names)
    if (endsWithNoCase(name, u".vd")) return true;
  return false;
}

// The folder goes once no container is left in it, its own log with it;
// otherwise it stays hidden.
void tidyFolder(const std::u16string& folder) {
  // The attribute is cleared first so that the folder's hidden or read-only state does not stand
  // in the way of the removal.
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!holdsContainer(folder)) {
    const std::u16string log = folder + u"\\UserLogfile.log";
    SetFileAttributesW(log.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(log.c_str());
    // If the removal fails, for instance because other files remain, control falls through and the
    // folder is hidden again.
    if (RemoveDirectoryW(folder.c_str())) return;
  }
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace

void DeleteBoxThread(int driveIndex, BoxWorker& worker) {
  // An out-of-range index can form no host letter, so the failure is reported with letter 0.
  if (driveIndex < 0 || driveIndex >= kDriveTableSize) {
    worker.releaseSlot();
    Report(CONSOLE_CODE_BOX_DELETED, 0, CONSOLE_STATUS_FAILED);
    return;
  }
  const char host = static_cast<char>('A' + driveIndex);
  const std::u16string folder = BoxFolder(host);
  const std::u16string container = folder + u"\\" + ImageBaseNameSnapshot() + u".vd";

  int status = CONSOLE_STATUS_OK;
  // A missing container is logged but leaves the status at OK; the companion-file and folder
  // clean-up still run.
  if (!FileExists(container.c_str())) {
    WriteUserLog(nullptr, u"Delete: Image file of safetybox was not found.");
  } else {
    SetFileAttributesW(container.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(container.c_str())) {
      LogBoth(folder, u"Detele VDiskSafetybox LocalDisk %ls on %ls", container.c_str());
    } else {
      status = CONSOLE_STATUS_FAILED;
    }
  }
  const std::u16string companion = container + u"$";
  if (FileExists(companion.c_str())) {
    SetFileAttributesW(companion.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(companion.c_str());
  }
  tidyFolder(folder);

  worker.releaseSlot();
  Report(CONSOLE_CODE_BOX_DELETED, host, status);
}
