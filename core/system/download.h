#pragma once
// HTTP download with a progress callback, for the update check.

// Receives the whole-number percentage each time it grows; 0 is never sent.
using DownloadProgressCallback = void (*)(int percent);

// True when the whole body was written to `filePath`. On failure no file is
// left there. The server must answer with success and a Content-Length.
bool DownloadFile(const char* url, const char* filePath, DownloadProgressCallback progress);
