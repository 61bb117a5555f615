#pragma once
// Attaching and detaching disks of the simulated machine: key images and
// real USB sticks, as the hardware would.
#include <string>

namespace lockvane::disks {

// The serial sidecar of an image: "<image>.serial", one line of text.
std::string SerialSidecarPath(const std::string& image);
std::string ReadSerialSidecar(const std::string& image);
bool WriteSerialSidecar(const std::string& image, const std::string& serial);

// The first letter from `from` to 'Z' that no drive and no persistent
// network letter uses; 0 when none is free.
char FirstFreeLetter(char from = 'D');

// Attaches an image file (removable USB disk by default) and shows it on
// `letter` (0: the first free one). An image already known as a disk is
// plugged again under its own number. Returns the disk number, -1 on failure
// (last error set); the letter used goes to *assigned.
int PlugImage(const std::string& image, char letter, char* assigned = nullptr, bool removable = true,
              bool usb = true);
// The same for a real block device, with its flags and serial from sysfs.
int PlugBlockDevice(const std::string& device, char letter, char* assigned = nullptr);

// Pulls a disk out: its letters go, the disk stays known but unplugged.
bool Unplug(int number);
// The disk number behind an image path, device path or drive letter; -1 if none.
int FindDisk(const std::string& imageDeviceOrLetter);

}  // namespace lockvane::disks
