// lv_filterdriverd: the file-filter driver of the simulated machine. Serves
// "\ScannerPort" on a root-only socket, one message per connection, and keeps
// the guarded containers in "<machine>/run/filterdriver.guarded".
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>

#include "platform/filterdriver/filter_port.h"
#include "platform/filterdriver/guarded_containers.h"
#include "platform/rootsocket/root_socket.h"

namespace {

// Written only by the signal handler; volatile sig_atomic_t makes that write visible to the loop.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

// The status goes out as 4 little-endian bytes, e.g. 0xC000000D as 0D 00 00 C0, the order
// SendPortMessage decodes.
void reply(int fd, std::uint32_t status) {
  std::uint8_t bytes[4] = {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(status >> 8),
                           static_cast<std::uint8_t>(status >> 16), static_cast<std::uint8_t>(status >> 24)};
  lockvane::rootsocket::Send(fd, bytes, sizeof(bytes));
}

}  // namespace

int main() {
  using namespace lockvane;
  struct sigaction sa {};
  sa.sa_handler = onSignal;  // no SA_RESTART: accept() returns on a signal
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // A peer hanging up before the reply would otherwise end the daemon by SIGPIPE.
  signal(SIGPIPE, SIG_IGN);

  std::string socketPath = filterdriver::PortSocketPath();
  std::string stateFile = rootsocket::SocketPath("filterdriver.guarded");
  std::string pidFile = rootsocket::SocketPath("filterdriver.pid");
  int listener = rootsocket::Listen(socketPath);
  if (listener < 0) {
    std::perror("lv_filterdriverd: listen");
    return 1;
  }
  filterdriver::GuardedContainers guarded;
  // Saving the empty set first replaces any state file an earlier run left.
  guarded.save(stateFile);
  rootsocket::WritePidFile(pidFile);

  while (!g_stop) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // On SIGTERM or SIGINT accept4 fails and the loop condition sees g_stop.
    if (fd < 0) continue;
    if (!rootsocket::PeerIsRoot(fd)) {  // the port is SYSTEM's only
      close(fd);
      continue;
    }
    if (auto bytes = rootsocket::Receive(fd, filterdriver::kScannerMessageSize)) {
      auto message = filterdriver::Parse(bytes->data(), bytes->size());
      // An unparsable message gets invalid-parameter; the state file is rewritten only when a
      // parsed message was accepted.
      std::uint32_t status = message ? guarded.apply(*message) : filterdriver::kScannerStatusInvalidParameter;
      if (message && status == filterdriver::kScannerStatusOk) guarded.save(stateFile);
      reply(fd, status);
    }
    close(fd);
  }
  close(listener);
  unlink(socketPath.c_str());
  unlink(pidFile.c_str());
  return 0;
}
