/*
 * Reads and writes the \DosDevices\X: values under HKLM\SYSTEM\MountedDevices; every failure to
 * open, read or write is dropped silently.
 */
#include "vdisklib/mount_manager.h"

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/win32/errors.h"

namespace lockvane::vdisk {

namespace {

constexpr DWORD kRecordCapacity = 1024;

std::u16string valueName(char letter) {
  return std::u16string(u"\\DosDevices\\") + static_cast<char16_t>(letter) + u":";
}

bool readRecord(HKEY key, char letter, std::vector<BYTE>* data) {
  // Values over 1024 bytes fail the read and count as absent; a value that is read is cut to its
  // real size, and its registry type is not checked.
  data->assign(kRecordCapacity, 0);
  DWORD size = kRecordCapacity;
  DWORD type = 0;
  std::u16string name = valueName(letter);
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, data->data(), &size) != ERROR_SUCCESS) return false;
  data->resize(size);
  return true;
}

}  // namespace

void CopyMountManagerRecord(char source, char letter) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\MountedDevices", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  std::vector<BYTE> data;
  if (readRecord(key, source, &data)) {
    std::u16string name = valueName(letter);
    RegSetValueExW(key, name.c_str(), 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
  }
  RegCloseKey(key);
}

void RemoveMountManagerCopy(char source, char letter) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\MountedDevices", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  std::vector<BYTE> original, copy;
  // The box letter's value is deleted only when both values read and match byte for byte, so a
  // record written for that letter since the copy is kept.
  if (readRecord(key, source, &original) && readRecord(key, letter, &copy) && original == copy) {
    std::u16string name = valueName(letter);
    RegDeleteValueW(key, name.c_str());
  }
  RegCloseKey(key);
}

}  // namespace lockvane::vdisk
