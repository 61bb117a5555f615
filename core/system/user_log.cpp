#include "core/system/user_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/system/system_utils.h"
#include "core/system/volume_services.h"
#include "core/system/wide_format.h"
#include "platform/clock/win32_time.h"
#include "platform/text/utf16.h"

namespace {

// Lines of this process never interleave inside the file.
std::mutex g_logLock;

bool isDrivePath(std::u16string_view path) { return path.size() >= 2 && path[1] == u':'; }

// CR and LF of the message would end the line early; show them escaped.
std::u16string escapeLineBreaks(std::u16string_view message) {
  std::u16string out;
  out.reserve(message.size());
  for (char16_t c : message) {
    if (c == u'\r') {
      out += u"\\r";
    } else if (c == u'\n') {
      out += u"\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void cutMessage(std::u16string& message) {
  if (message.size() <= lockvane::core::kUserLogMessageMax) return;
  std::size_t cut = lockvane::core::kUserLogMessageMax;
  // Keep a surrogate pair whole.
  if (message[cut - 1] >= 0xD800 && message[cut - 1] <= 0xDBFF) --cut;
  message.resize(cut);
}

void appendUtf16Le(std::string& bytes, std::u16string_view text) {
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
}

bool logFilePath(const char16_t* folder, std::string* path) {
  if (folder == nullptr) {
    char16_t programFolder[1024];
    if (!GetProgramFolder(programFolder, 1024)) return false;
    if (!lockvane::core::ToHostPath(programFolder, path)) return false;
  } else {
    std::u16string windowsFolder(folder);
    if (windowsFolder.empty()) return false;
    const char16_t last = windowsFolder.back();
    if (last != u'\\' && last != u'/') windowsFolder.push_back(isDrivePath(windowsFolder) ? u'\\' : u'/');
    if (!lockvane::core::ToHostPath(windowsFolder, path)) return false;
    // The box folder lives on a drive users can write to: a link there is
    // not followed.
    while (path->size() > 1 && path->back() == '/') path->pop_back();
    struct stat st {};
    if (lstat(path->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  if (path->empty() || path->back() != '/') path->push_back('/');
  *path += lockvane::core::kUserLogFileName;
  return true;
}

}  // namespace

void WriteUserLog(const char16_t* folder, const char16_t* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  std::u16string message = escapeLineBreaks(lockvane::core::FormatU16V(format, args));
  va_end(args);
  cutMessage(message);

  std::string path;
  if (!logFilePath(folder, &path)) return;

  SYSTEMTIME now{};
  GetLocalTime(&now);
  const std::u16string head = lockvane::core::FormatU16(u"[%04d/%02d/%02d, %02d:%02d:%02d]:\t", now.wYear,
                                                        now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  std::string line;
  appendUtf16Le(line, head);
  appendUtf16Le(line, message);
  appendUtf16Le(line, u"\r\n");

  std::lock_guard<std::mutex> guard(g_logLock);
  // Appended as one write; never through a link planted in place of the log.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // A new file starts with the byte-order mark.
    if (st.st_size == 0) line.insert(0, "\xFF\xFE", 2);
    const ssize_t written = write(fd, line.data(), line.size());
    (void)written;  // a line that cannot be written is lost
  }
  close(fd);
}
