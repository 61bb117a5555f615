#pragma once
// Stand-in for the account and session calls: who runs this process, and who
// is logged on at the console. The account "SYSTEM" is root here.
#include <string>

#include "platform/win32/types.h"

// The account name of the calling process ("SYSTEM" for root), NUL-terminated.
// *size is the buffer's size in characters; on success it receives the
// characters written with the NUL. A buffer that is too small gives FALSE with
// ERROR_INSUFFICIENT_BUFFER and the size needed.
BOOL GetUserNameA(char* buffer, DWORD* size);

namespace lockvane::sessions {

// The user logged on at the console: the name written in the machine folder's
// file "console_user" (the machine tool's and the tests' way to say it),
// otherwise the first user logged on at a local terminal or display.
// false when nobody is.
bool ConsoleUserName(std::string* user);

// Makes the calling thread act as `user` for the per-user registry
// (RegOpenCurrentUser); an empty name stops that.
void ImpersonateUser(const std::string& user);

}  // namespace lockvane::sessions
