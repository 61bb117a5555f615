#include "vdisklib/drive_handles.h"

#include <strings.h>

#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "platform/text/utf16.h"
#include "platform/trace/debug_output.h"

namespace lockvane::vdisk {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The letter whose DOS-device target is exactly `device`: a target that is
// only a prefix (device 1 against device 12) is another drive.
char letterOfDevice(const std::vector<std::u16string>& targets, const std::u16string& device) {
  for (char c = 'A'; c <= 'Z'; ++c)
    if (!targets[c - 'A'].empty() && text::U16EqualsNoCase(targets[c - 'A'], device)) return c;
  return 0;
}

}  // namespace

void EnumerateDriveHandles(char letter, std::vector<handles::OpenFile>* list) {
  list->clear();
  letter = upper(letter);
  auto files = handles::SnapshotOpenFiles();
  auto folders = handles::DriveFolders();
  std::vector<std::u16string> targets(26);
  for (char c = 'A'; c <= 'Z'; ++c) {
    WCHAR name[3] = {static_cast<WCHAR>(c), u':', 0};
    WCHAR target[261];
    if (QueryDosDeviceW(name, target, 261) != 0) targets[c - 'A'] = target;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::u16string device, path;
    if (!handles::QueryFileName(files[i], folders, &device, &path) || path.empty()) continue;
    if (letterOfDevice(targets, device) != letter) continue;
    // Which file is open is the box's own business: not even the trace names it.
    lockvane::trace::Printf("[%d]: a file of process %d is open on %s\n", static_cast<int>(i), files[i].pid,
                            text::Utf16ToUtf8(device).c_str());
    list->push_back(files[i]);
  }
}

int CloseDriveHandles(char letter, const char* processName) {
  if (processName == nullptr) {
    // Every handle: the volume is detached from its folder whatever holds
    // it, without first looking through every process's files (a second
    // or more on a busy machine, on the way of a key pull). What held it
    // fails from now on; nothing held, it is simply gone.
    drives::DriveRecord drive;
    if (!drives::GetDrive(upper(letter), &drive) || drive.hostFolder.empty()) return 0;
    return handles::DetachMount(drive.hostFolder) ? 1 : 0;
  }
  std::vector<handles::OpenFile> list;
  EnumerateDriveHandles(letter, &list);
  if (list.empty()) return 0;
  int owner = -1;
  for (const auto& entry : list) {
    if (owner >= 0) {
      if (entry.pid == owner) lockvane::trace::Printf("Cannot close file %d of process %d\n", entry.fd, entry.pid);
      continue;
    }
    std::string name = handles::ProcessImageBaseName(entry.pid);
    if (name.empty()) continue;
    if (strcasecmp(name.c_str(), processName) == 0) {
      owner = entry.pid;
      lockvane::trace::Printf("Cannot close file %d of process %d\n", entry.fd, entry.pid);
    }
  }
  return 0;
}

}  // namespace lockvane::vdisk
