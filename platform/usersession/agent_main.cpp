// lv_usersessiond: the user-session agent stand-in. Run as the console user.
#include <csignal>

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
  return ok ? 0 : 1;
}
