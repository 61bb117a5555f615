#pragma once
// One disk device of the virtual-disk driver ("QMVirtualDisk<n>"): the
// container it has open, its deciphered view and the NTFS volume mounted
// from that view on the drive's folder.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vdiskdriver/block_view.h"
#include "platform/vdiskdriver/locked_key.h"
#include "platform/vdiskdriver/virtual_disk_file_info.h"
#include "platform/win32/types.h"

namespace lockvane::vdiskdriver {

class DiskDevice {
 public:
  // name: the device name as the letter's target gives it; folder: where
  // this device keeps its view and volume folders.
  DiskDevice(std::u16string name, std::string folder);
  ~DiskDevice();

  // Each returns a Win32 error (0 on success).
  DWORD open(const VirtualDiskFileInfo& info);
  DWORD close();
  DWORD query(std::vector<std::uint8_t>* answer, std::size_t capacity) const;
  DWORD lock(int connection);
  DWORD unlock(int connection);
  DWORD dismount();
  DWORD format(const std::u16string& label);
  // FSCTL_GET_VOLUME_BITMAP: in a u64 starting cluster; out {u64 starting
  // cluster (rounded down to 8), u64 clusters from there, bitmap bytes}.
  // Only while locked (the volume is then down and its bitmap final).
  DWORD volumeBitmap(const std::uint8_t* in, std::size_t inLength, std::size_t capacity,
                     std::vector<std::uint8_t>* out);
  void connectionClosed(int connection);

  // Told of every volume that comes up: its ntfs-3g and the volume's number.
  // The watcher calls volumeEnded once that process has ended.
  void setVolumeWatch(std::function<void(pid_t, unsigned)> watch) { m_watchVolume = std::move(watch); }
  // The volume's ntfs-3g ended: when it was not taken down on purpose
  // (killed, say), the disk is closed and its letter freed, so the box
  // shows locked rather than a drive that answers nothing.
  void volumeEnded(pid_t ntfs, unsigned volume);

  bool isOpen() const { return m_view != nullptr; }
  std::string volumeFolder() const { return m_folder + "/volume"; }

 private:
  DWORD mountVolume();
  std::string viewPath();
  pid_t spawnDirect(const std::vector<std::string>& argv, const std::string& log);
  int takeDirectWriteError();
  // Takes the volume down: unmount, or detach and stop ntfs-3g when files
  // are still open on it. Writes a changed label back first.
  void unmountVolume();
  bool holdersPresent() const;
  void publishDrive();
  // 0 when everything the volume wrote is on the container's disk; else the
  // Win32 error of what was lost.
  DWORD flushError();

  std::u16string m_name;
  std::string m_folder;
  int m_container = -1;
  std::unique_ptr<LockedKey> m_key;
  std::unique_ptr<BlockView> m_view;
  VirtualDiskFileInfo m_info;  // what was opened, key wiped
  char m_letter = 0;
  pid_t m_ntfs = -1;           // ntfs-3g serving the volume
  int m_volumeAbort = -1;      // ends the volume's FUSE connection
  unsigned m_volume = 0;       // counts the volumes brought up
  std::function<void(pid_t, unsigned)> m_watchVolume;
  // The volume's ntfs-3g reads and writes the container itself (an
  // enciphered box opened for writing); the pipe brings back a flush of the
  // container that failed.
  bool m_direct = false;
  int m_writeErrors = -1;
  std::string m_fileSystem;    // "NTFS" while mounted
  std::string m_label;         // the label on the volume
  DWORD m_serial = 0;
  int m_lockOwner = -1;
  bool m_downForLock = false;  // the lock took the volume down; unlocking brings it back
  // The volume's $Bitmap, read once per lock: the bitmap is asked for in
  // many small pieces while the volume is down.
  std::optional<std::string> m_bitmap;
};

}  // namespace lockvane::vdiskdriver
