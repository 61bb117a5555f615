/*
 * Emulates the Windows account and session calls on a POSIX host. The process account comes from
 * the effective uid, the console user from a file in the machine folder, and session events travel
 * through an append-only file in that folder. RaiseSessionEvent appends one event name per line.
 * Each SessionEventWatcher keeps a byte offset into that file, and Poll parses only the complete
 * lines after it, so any number of watchers read the same stream independently.
 */
#include "platform/sessions/sessions.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/machine/machine_folder.h"
#include "platform/registry/registry_control.h"
#include "platform/win32/errors.h"

namespace {

std::string processAccount() {
  const uid_t uid = geteuid();
  // Root maps to the Windows account name "SYSTEM" without a password-database lookup.
  if (uid == 0) return "SYSTEM";
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // Falls back to the decimal uid when the entry is missing or does not fit the 4096-byte buffer,
  // so a name is always returned.
  if (getpwuid_r(uid, &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(uid);
}

}  // namespace

BOOL GetUserNameA(char* buffer, DWORD* size) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string name = processAccount();
  // A null buffer doubles as a size query. Example: as root the name is "SYSTEM", so 7 characters
  // are needed; with *size at 6 the call fails and writes 7 back.
  if (buffer == nullptr || *size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size() + 1);
  return TRUE;
}

namespace lockvane::sessions {

bool ConsoleUserName(std::string* user) {
  if (user == nullptr) return false;
  // Only the machine's own record counts: whoever is logged on at a terminal
  // is nobody's console user on a machine set up for root alone.
  std::ifstream named(machine::Folder() / "console_user");
  std::string name;
  // A missing or unreadable file, or an empty first line, means no console user. Only the first
  // line is used, and *user is left untouched on failure.
  if (!named || !std::getline(named, name) || name.empty()) return false;
  *user = name;
  return true;
}

void ImpersonateUser(const std::string& user) { registry::SetThreadUser(user); }

}  // namespace lockvane::sessions

namespace lockvane::sessions {
namespace {

constexpr const char* kEventNames[] = {"resume", "console-connect", "console-disconnect", "logon", "logoff"};

std::filesystem::path eventFile() { return machine::Folder() / "session_events"; }

std::uint64_t fileSize() {
  std::error_code error;
  const auto size = std::filesystem::file_size(eventFile(), error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

const char* SessionEventName(SessionEvent event) { return kEventNames[static_cast<int>(event)]; }

bool ParseSessionEvent(const std::string& name, SessionEvent* event) {
  for (int i = 0; i < 5; ++i) {
    if (name != kEventNames[i]) continue;
    *event = static_cast<SessionEvent>(i);
    return true;
  }
  return false;
}

bool RaiseSessionEvent(SessionEvent event) {
  // One short append per event: whole lines even with several writers.
  std::ofstream out(eventFile(), std::ios::app);
  out << SessionEventName(event) << '\n';
  out.flush();
  return static_cast<bool>(out);
}

SessionEventWatcher::SessionEventWatcher() : m_offset(fileSize()) {}

std::vector<SessionEvent> SessionEventWatcher::Poll() {
  std::vector<SessionEvent> events;
  const std::uint64_t size = fileSize();
  // A file smaller than the saved offset was truncated or recreated, so reading restarts from its
  // beginning.
  if (size < m_offset) m_offset = 0;  // the file was started again
  if (size == m_offset) return events;
  std::ifstream in(eventFile());
  in.seekg(static_cast<std::streamoff>(m_offset));
  std::string line;
  std::uint64_t consumed = m_offset;
  while (std::getline(in, line)) {
    if (in.eof()) break;  // a line still being written waits for the next poll
    // Adds one for the newline that getline dropped, which keeps the offset on the byte after the
    // last whole line. Unknown names are skipped but still consumed.
    consumed += line.size() + 1;
    SessionEvent event;
    if (ParseSessionEvent(line, &event)) events.push_back(event);
  }
  m_offset = consumed;
  return events;
}

}  // namespace lockvane::sessions
