// lv_usersessiond: the user-session agent stand-in. Run as the console user.
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <atomic>

#include "platform/usersession/user_session_agent.h"

namespace {
std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }
}  // namespace

int main() {
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  const bool ok = lockvane::usersession::RunAgent(lockvane::usersession::DefaultAgentActions(),
                                                  [] { return g_stop.load(); });
  if (!ok) {
    // The folder must be this user's own: another's is never used.
    std::fprintf(stderr, "lv_usersessiond: cannot serve in %s\n",
                 lockvane::usersession::AgentFolder(getuid()).c_str());
  }
  return ok ? 0 : 1;
}
