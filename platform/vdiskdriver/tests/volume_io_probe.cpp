// Reads and writes the disk through liblv_vdiskvolumeio as ntfs-3g does, for
// the library's tests. Opens the view file named first, then serves the
// requests after the second argument in order: "w:OFFSET:LENGTH:SEED" writes
// LENGTH bytes of ProbeByte(SEED, i), "r:OFFSET:LENGTH" reads LENGTH bytes and
// appends them to the file named second. Exits 0 once every request was
// served whole and the disk closed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/vdiskdriver/tests/volume_io_probe.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int disk = open(argv[1], O_RDWR);
  FILE* out = std::fopen(argv[2], "wb");
  if (disk < 0 || out == nullptr) return 3;
  for (int i = 3; i < argc; ++i) {
    char kind = 0;
    std::uint64_t offset = 0, length = 0;
    unsigned seed = 0;
    const int fields = std::sscanf(argv[i], "%c:%" SCNu64 ":%" SCNu64 ":%u", &kind, &offset, &length, &seed);
    std::vector<std::uint8_t> bytes(length);
    ssize_t done = -1;
    if (kind == 'w' && fields == 4) {
      for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = lockvane::vdiskdriver::ProbeByte(seed, b);
      done = pwrite(disk, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    } else if (kind == 'r' && fields == 3) {
      done = pread(disk, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (done == static_cast<ssize_t>(length)) std::fwrite(bytes.data(), 1, bytes.size(), out);
    } else {
      return 2;
    }
    if (done != static_cast<ssize_t>(length)) {
      std::fprintf(stderr, "%s: %zd (%s)\n", argv[i], done, std::strerror(errno));
      return 1;
    }
  }
  std::fclose(out);
  return close(disk) == 0 ? 0 : 1;
}
