#pragma once
// Root-only local sockets for the driver stand-ins: one SOCK_SEQPACKET socket
// per driver under the machine's run folder, and both ends check that the
// other is root (SO_PEERCRED), since keys travel over them. Users pass
// through the run folder (mode 0711) to sockets meant for them; these are
// mode 0600 from the moment a client can find them.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lockvane::rootsocket {

// "<machine folder>/run/<name>"; creates the run folder when missing.
std::string SocketPath(const std::string& name);

// Binds and listens (replacing a stale socket file); -1 with errno on failure.
int Listen(const std::string& path);
// The same for a socket of another mode (one other users may connect to,
// whose peers are checked once they have), with extra socket type flags
// (SOCK_NONBLOCK) and its backlog. The socket has its mode before a client
// can find it; the process's umask is never touched.
int ListenAs(const std::string& path, mode_t mode, int typeFlags, int backlog);

// Connects and checks that the listener runs as root; -1 with errno on
// failure (EPERM when the listener is not root).
int Connect(const std::string& path);

bool PeerIsRoot(int fd);

// Writes this process's pid to `path` (beside its socket), readable by root
// only; a link in its place is not followed.
bool WritePidFile(const std::string& path);

// One whole message each way. Receive fails on a message longer than max.
bool Send(int fd, const void* data, std::size_t length);
std::optional<std::vector<std::uint8_t>> Receive(int fd, std::size_t max);

// Waits at most `timeoutMs` for a connection and takes it only from a root
// peer: -1 with ETIMEDOUT, EPERM (the peer was not root and is dropped) or
// accept's errno. `stop` is asked every 200 ms and ends the wait (EINTR).
int AcceptFromRoot(int listener, int timeoutMs, bool (*stop)() = nullptr);

// Receive that waits at most `timeoutMs` (ETIMEDOUT).
std::optional<std::vector<std::uint8_t>> ReceiveWithin(int fd, std::size_t max, int timeoutMs);

void Close(int fd);

}  // namespace lockvane::rootsocket
