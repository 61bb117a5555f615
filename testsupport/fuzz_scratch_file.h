#pragma once
// A temporary file for fuzz targets whose reader takes a path: made once per
// process, removed at exit, rewritten with each input.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace lockvane::test {

class FuzzScratchFile {
 public:
  // `tag` names the file, for finding it when a run is stopped.
  static const std::string& Make(const char* tag) {
    static std::string path = [tag] {
      std::string pattern = std::string("/tmp/lv-fuzz-") + tag + "-XXXXXX";
      const int fd = mkstemp(pattern.data());
      if (fd >= 0) close(fd);
      return pattern;
    }();
    static const bool removed = std::atexit([] { unlink(path.c_str()); }) == 0;
    (void)removed;
    return path;
  }

  // Replaces the file's content; false when it cannot be written.
  static bool Write(const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool whole = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && whole;
  }
};

}  // namespace lockvane::test
