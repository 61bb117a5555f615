#include "core/system/user_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/system/system_utils.h"
#include "core/system/volume_services.h"
#include "core/system/wide_format.h"
#include "platform/clock/clock.h"
#include "platform/clock/win32_time.h"
#include "platform/text/utf16.h"

namespace {

// Lines of this process never interleave inside the file.
std::mutex g_logLock;

// How often a message was written lately, per log file and text.
struct Repeats {
  std::uint64_t windowStart = 0;
  int written = 0;
  int dropped = 0;
};
std::map<std::pair<std::string, std::u16string>, Repeats> g_repeats;

// Whether a line may be written now; `dropped` gets the lines of the same
// text dropped since the last one written. Called with g_logLock held.
bool takeRepeat(const std::string& path, const std::u16string& message, int* dropped) {
  const std::uint64_t now = lockvane::clock::TickMilliseconds();
  if (g_repeats.size() > 1024) {
    for (auto it = g_repeats.begin(); it != g_repeats.end();) {
      if (now - it->second.windowStart >= lockvane::core::kUserLogRepeatWindowMs && it->second.dropped == 0)
        it = g_repeats.erase(it);
      else
        ++it;
    }
    if (g_repeats.size() > 1024) g_repeats.clear();
  }
  Repeats& seen = g_repeats[{path, message}];
  if (seen.written == 0 || now - seen.windowStart >= lockvane::core::kUserLogRepeatWindowMs) {
    seen.windowStart = now;
    seen.written = 0;
  }
  if (seen.written >= lockvane::core::kUserLogRepeatBurst) {
    ++seen.dropped;
    return false;
  }
  ++seen.written;
  *dropped = seen.dropped;
  seen.dropped = 0;
  return true;
}

// Opens the log for appending, never through a link planted in its place
// nor blocking on something that is not a file; -1 when it cannot.
int openLog(const std::string& path, struct stat* st) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open(path.c_str(), kFlags, 0600);
  if (fd < 0) return -1;
  if (fstat(fd, st) == 0 && S_ISREG(st->st_mode) && st->st_uid != geteuid()) {
    // A file another user made in its place would let that user read the
    // log: it goes, and the log starts anew as ours.
    close(fd);
    fd = unlink(path.c_str()) == 0 ? open(path.c_str(), kFlags | O_EXCL, 0600) : -1;
    if (fd < 0) return -1;
  }
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(fd);
    return -1;
  }
  // A log of an older version was readable by everyone.
  if ((st->st_mode & 077) != 0 && st->st_uid == geteuid()) fchmod(fd, 0600);
  return fd;
}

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

namespace {

void writeLine(const char16_t* folder, const char16_t* format, va_list args, bool limited) {
  std::u16string message = escapeLineBreaks(lockvane::core::FormatU16V(format, args));
  cutMessage(message);

  std::string path;
  if (!logFilePath(folder, &path)) return;

  std::lock_guard<std::mutex> guard(g_logLock);
  int dropped = 0;
  if (limited && !takeRepeat(path, message, &dropped)) return;

  SYSTEMTIME now{};
  GetLocalTime(&now);
  const std::u16string head = lockvane::core::FormatU16(u"[%04d/%02d/%02d, %02d:%02d:%02d]:\t", now.wYear,
                                                        now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  std::string line;
  if (dropped > 0) {
    appendUtf16Le(line, head);
    appendUtf16Le(line, lockvane::core::FormatU16(u"(%d more lines like the next one were dropped)", dropped));
    appendUtf16Le(line, u"\r\n");
  }
  appendUtf16Le(line, head);
  appendUtf16Le(line, message);
  appendUtf16Le(line, u"\r\n");

  struct stat st {};
  int fd = openLog(path, &st);
  if (fd < 0) return;
  if (static_cast<std::uint64_t>(st.st_size) + line.size() > lockvane::core::kUserLogMaxBytes) {
    // Full: the log moves aside (the older one goes) and starts again.
    close(fd);
    if (rename(path.c_str(), (path + ".1").c_str()) != 0) return;
    fd = openLog(path, &st);
    if (fd < 0) return;
  }
  // A new file starts with the byte-order mark.
  if (st.st_size == 0) line.insert(0, "\xFF\xFE", 2);
  // Appended as one write; a line that cannot be written is lost.
  [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
}

}  // namespace

void WriteUserLog(const char16_t* folder, const char16_t* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  writeLine(folder, format, args, false);
  va_end(args);
}

void WriteUserLogLimited(const char16_t* folder, const char16_t* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  writeLine(folder, format, args, true);
  va_end(args);
}
