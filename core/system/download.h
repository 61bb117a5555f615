#pragma once
// HTTP download with a progress callback, for the update check.
#include <cstdint>

// Receives the whole-number percentage each time it grows; 0 is never sent.
using DownloadProgressCallback = void (*)(int percent);

// True when the whole body was written to `filePath`, which then holds a new
// file (a link there is replaced, never written through). On failure nothing
// partial is left and what was at `filePath` stays as it was. The server must
// answer with success and a Content-Length; a body longer than that length,
// or a length above `maxBytes` (0: no limit), fails as soon as it shows,
// without reading on. `mode`: the new file's permission bits.
bool DownloadFile(const char* url, const char* filePath, DownloadProgressCallback progress, unsigned mode = 0644,
                  std::uint64_t maxBytes = 0);
