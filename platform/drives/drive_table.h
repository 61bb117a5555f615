#pragma once
// The model of "this PC": which drive letters exist, what stands behind each,
// and the physical disks they live on. Kept in the machine folder (SQLite,
// one transaction per change) so every process of the machine sees one table.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/types.h"

using UINT = unsigned int;

namespace lockvane::drives {

// The machine folder (lockvane::machine::Folder()) as text.
std::string MachineFolder();

// One drive letter (a DOS device "X:"). Texts are UTF-8.
struct DriveRecord {
  char letter = 0;                 // 'A'..'Z'
  std::string target;              // Windows-form target, e.g. "\Device\HarddiskVolume2"
  UINT type = 0;                   // DRIVE_FIXED, DRIVE_REMOVABLE, ...
  std::string fileSystem;          // "NTFS", "FAT32", ...; empty: no file system (raw)
  std::string label;
  DWORD serial = 0;                // volume serial number
  bool sparse = false;             // supports sparse files
  std::optional<ULONGLONG> freeBytes;   // unset: measured on hostFolder
  std::optional<ULONGLONG> totalBytes;  // unset: measured on hostFolder
  std::string hostFolder;          // where the drive's files live; empty: none
  std::string backing;             // image file or block device holding the volume; empty: none
  ULONGLONG backingOffset = 0;     // byte offset of the volume in backing
  ULONGLONG backingLength = 0;     // bytes of the volume; 0: to the end of backing
  int physicalDrive = -1;          // disk number of "\\.\physicaldriveN"; -1: none
};

// One physical disk ("\\.\physicaldriveN").
struct DiskRecord {
  int number = -1;
  std::string backing;             // image file or block device
  bool blockDevice = false;
  bool removable = false;          // the media is removable (DRIVE_REMOVABLE)
  bool usb = false;                // on the USB bus
  std::string instanceId;          // device instance identifier, "USBSTOR\...\<serial>&0"
  bool plugged = true;             // attached to the machine
};

// Persistent network letters of the console user ("net use /persistent").
struct NetworkLetter {
  char letter = 0;
  std::string remotePath;          // "\\server\share"
  bool connected = false;          // a connected letter is also in the drive table
};

// Drive letters. Letters are upper-cased; a bad letter fails with
// ERROR_INVALID_DRIVE. Every change is announced (see Subscribe).
bool GetDrive(char letter, DriveRecord* record);
std::vector<DriveRecord> ListDrives();
bool PutDrive(const DriveRecord& record);        // add or replace
bool AddDrive(const DriveRecord& record);        // fails with ERROR_ALREADY_EXISTS when taken
bool RemoveDrive(char letter);                   // ERROR_FILE_NOT_FOUND when absent

// Physical disks. AddDisk picks the next free number when record.number < 0
// and returns it (-1 on failure).
int AddDisk(const DiskRecord& record);
bool PutDisk(const DiskRecord& record);
bool GetDisk(int number, DiskRecord* record);
std::vector<DiskRecord> ListDisks();
bool RemoveDisk(int number);

// Network letters.
bool PutNetworkLetter(const NetworkLetter& entry);
bool RemoveNetworkLetter(char letter);
std::vector<NetworkLetter> ListNetworkLetters();

// The letter of the Windows directory's drive ("C").
char SystemDriveLetter();

// Change announcements. In this process: callbacks run after the change is
// committed, on the changing thread. Other processes: ChangeCounter() grows by
// one per change and the file ChangeFilePath() is rewritten (watch its mtime).
enum class DriveEvent { kArrived, kRemoved, kChanged };
using DriveListener = std::function<void(char letter, DriveEvent event)>;
int Subscribe(DriveListener listener);
void Unsubscribe(int id);
std::uint64_t ChangeCounter();
std::string ChangeFilePath();
// Arrivals and removals made after the change counter stood at `after`, in
// the order they were made. False when some of them are no longer kept.
bool DriveEventsSince(std::uint64_t after, std::vector<std::pair<char, DriveEvent>>* events);

}  // namespace lockvane::drives
