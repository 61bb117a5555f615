// LV4AdvService: started and stopped by the service manager; SIGTERM is its
// stop control, and the worker ends at its next check (within a second).
#include <csignal>

#include <atomic>

#include "advservice/adv_service.h"
#include "core/system/trace_message.h"

namespace {
std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }
bool stopAsked() { return g_stop.load(); }
}  // namespace

int main() {
  TraceMessage("LV4AdvService: Service is Starting...");
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  TraceMessage("LV4AdvService: Service main entry.");
  if (!lockvane::advservice::RunService(stopAsked)) {
    TraceMessage("LV4AdvService: failed to start!");
    return 1;
  }
  TraceMessage("LV4AdvService: Performing Cleanup Operations...");
  TraceMessage("LV4AdvService: Service Stopped!");
  return 0;
}
