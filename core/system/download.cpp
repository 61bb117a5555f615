#include "core/system/download.h"

#include <cstdint>
#include <cstdlib>

#include "platform/files/whole_file.h"
#include "platform/inet/internet.h"
#include "platform/win32/errors.h"

namespace {

constexpr DWORD kPieceBytes = 4096;

// Answers other than success would write an error page in place of the file.
bool answeredWithSuccess(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  return HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) &&
         status >= 200 && status < 300;
}

std::uint64_t contentLength(HINTERNET request) {
  char text[32] = {};
  DWORD size = sizeof text;
  if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) return 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || text[0] == '-') return 0;
  return value;
}

bool copyBody(HINTERNET request, lockvane::files::StagedFile& file, std::uint64_t length,
              DownloadProgressCallback progress) {
  char piece[kPieceBytes];
  std::uint64_t soFar = 0;
  int lastPercent = 0;
  for (;;) {
    DWORD got = 0;
    if (!InternetReadFile(request, piece, sizeof piece, &got)) return false;
    if (got == 0) break;
    soFar += got;
    // More than the server announced: refused at once, not after the rest.
    if (soFar > length) return false;
    if (!file.write(piece, got)) return false;
    if (progress != nullptr) {
      double percent = 100.0 / (static_cast<double>(length) / static_cast<double>(soFar));
      int whole = static_cast<int>(percent);
      if (whole > lastPercent) {
        progress(whole);
        lastPercent = whole;
      }
    }
  }
  return soFar == length;
}

}  // namespace

bool DownloadFile(const char* url, const char* filePath, DownloadProgressCallback progress, unsigned mode,
                  std::uint64_t maxBytes) {
  if (url == nullptr || filePath == nullptr || *filePath == '\0') return false;
  HINTERNET session = InternetOpenA("UrlReadData", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (session == nullptr) return false;
  HINTERNET request =
      InternetOpenUrlA(session, url, "Accept: */*\r\n\r\n", 0xFFFFFFFFu, INTERNET_FLAG_NO_CACHE_WRITE, 0);
  bool ok = false;
  if (request != nullptr && answeredWithSuccess(request)) {
    std::uint64_t length = contentLength(request);
    if (length != 0 && (maxBytes == 0 || length <= maxBytes)) {
      // Written beside the target and moved over it only when whole: the
      // target is never opened, so a link there is not followed, and a failed
      // download removes only the file it made.
      lockvane::files::StagedFile file(filePath, mode);
      ok = file.error() == ERROR_SUCCESS && copyBody(request, file, length, progress) &&
           file.commit() == ERROR_SUCCESS;
    }
  }
  if (request != nullptr) InternetCloseHandle(request);
  InternetCloseHandle(session);
  return ok;
}
