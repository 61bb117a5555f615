#pragma once
// The cluster bitmap of an NTFS volume ($Bitmap), read from the disk itself
// instead of by mounting the volume with a tool: a lock asks for it between
// taking the file system down and closing the disk, and every moment there
// keeps the disk's view up.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lockvane::vdiskdriver {

// Reads `length` bytes of the disk at `offset`; false when it cannot.
using DiskReader = std::function<bool(std::uint64_t offset, std::uint8_t* out, std::size_t length)>;

// The bytes of $Bitmap, as the volume's own file holds them. Nothing when
// the volume is not laid out as this reader knows for certain (then a tool
// that mounts it must read it): a wrong bitmap would have used clusters
// taken for free.
std::optional<std::string> ReadNtfsBitmap(const DiskReader& read, std::uint64_t diskBytes);

}  // namespace lockvane::vdiskdriver
