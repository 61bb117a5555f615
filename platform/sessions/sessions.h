#pragma once
// Stand-in for the account and session calls: who runs this process, and who
// is logged on at the console. The account "SYSTEM" is root here.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/types.h"

// The account name of the calling process ("SYSTEM" for root), NUL-terminated.
// *size is the buffer's size in characters; on success it receives the
// characters written with the NUL. A buffer that is too small gives FALSE with
// ERROR_INSUFFICIENT_BUFFER and the size needed.
BOOL GetUserNameA(char* buffer, DWORD* size);

namespace lockvane::sessions {

// The user logged on at the console: the name written in the machine folder's
// file "console_user" (the machine tool's and the tests' way to say it).
// false when the file is missing or empty: nobody is (the machine is set up
// for root alone), whoever is logged on at a terminal.
bool ConsoleUserName(std::string* user);

// Makes the calling thread act as `user` for the per-user registry
// (RegOpenCurrentUser); an empty name stops that.
void ImpersonateUser(const std::string& user);

// Power and session events of the machine, as the window system would
// broadcast them. A test or `lvmachine` raises one; every watcher (the main
// program's event loop) sees it once, in order. Kept in the machine folder's
// file "session_events", one event per line.
enum class SessionEvent {
  kPowerResume,        // PBT_APMRESUMEAUTOMATIC
  kConsoleConnect,     // WTS_CONSOLE_CONNECT
  kConsoleDisconnect,  // WTS_CONSOLE_DISCONNECT
  kSessionLogon,       // WTS_SESSION_LOGON
  kSessionLogoff,      // WTS_SESSION_LOGOFF
};

// "resume", "console-connect", "console-disconnect", "logon", "logoff".
const char* SessionEventName(SessionEvent event);
bool ParseSessionEvent(const std::string& name, SessionEvent* event);

bool RaiseSessionEvent(SessionEvent event);

class SessionEventWatcher {
 public:
  // Sees only the events raised after it was made.
  SessionEventWatcher();
  // The events raised since the last call.
  std::vector<SessionEvent> Poll();

 private:
  std::uint64_t m_offset = 0;
};

}  // namespace lockvane::sessions
