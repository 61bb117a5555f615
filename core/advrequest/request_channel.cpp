/*
 * Carries the request protocol over a local socket. The tool builds the encrypted message,
 * connects, sends it and waits a bounded time for the reply on that same connection. The service
 * listens, accepts one root peer at a time, reads one message, lets the caller's mount function
 * decide the status and writes the reply back. Failures are traced with errno and come back as
 * false or -1. ListenForRequests must run before ServeOneRequest, and StopListening removes the
 * socket file afterwards.
 */
#include "core/advrequest/request_channel.h"

#include <unistd.h>

#include <cerrno>

#include "core/keys/byte_order.h"
#include "core/system/trace_message.h"
#include "platform/rootsocket/root_socket.h"

namespace lockvane::advrequest {

std::string RequestPipePath() { return rootsocket::SocketPath(REQUEST_PIPE_NAME); }

// An empty message means building or encrypting failed, so nothing is sent.
bool ExchangeMountRequest(const AdvancedRequest& request, int timeoutMs) {
  std::vector<BYTE> message = BuildRequestMessage(request);
  if (message.empty()) return false;
  // Connect refuses a listener that is not root: the key goes to root only.
  const int fd = rootsocket::Connect(RequestPipePath());
  if (fd < 0) {
    TraceMessage("LV4AdvTool: Open named pipe failed. (%d)", errno);
    return false;
  }
  bool mounted = false;
  if (!rootsocket::Send(fd, message.data(), message.size())) {
    TraceMessage("LV4AdvTool: Write message to console failed. (%d)", errno);
  } else {
    auto reply = rootsocket::ReceiveWithin(fd, PIPE_MESSAGE_MAX, timeoutMs);
    // No reply within the timeout counts as not mounted.
    mounted = reply && ReplySaysMounted(reply->data(), reply->size());
  }
  rootsocket::Close(fd);
  return mounted;
}

int ListenForRequests() {
  const int fd = rootsocket::Listen(RequestPipePath());
  if (fd < 0) TraceMessage("LV4AdvTool: Create the message pipe failed. (%d)", errno);
  return fd;
}

// A negative listener, as ListenForRequests returns on failure, is ignored.
void StopListening(int listener) {
  if (listener < 0) return;
  rootsocket::Close(listener);
  ::unlink(RequestPipePath().c_str());
}

bool ServeOneRequest(int listener, const MountFunction& mount, bool (*stop)()) {
  // Waits at most a day for a connection, or until `stop` returns true; only an EPERM failure is
  // traced, and every other one returns false without a trace.
  const int fd = rootsocket::AcceptFromRoot(listener, 24 * 3600 * 1000, stop);
  if (fd < 0) {
    if (errno == EPERM) TraceMessage("LV4AdvTool: Wait message failed. (%d)", errno);
    return false;
  }
  auto message = rootsocket::ReceiveWithin(fd, PIPE_MESSAGE_MAX, REQUEST_READ_TIMEOUT_MS);
  if (!message) {
    TraceMessage("LV4AdvTool: Read message failed. (%d)", errno);
    rootsocket::Close(fd);
    return false;
  }
  // The header is traced before decryption, so refused messages leave a trace as well.
  if (message->size() >= PIPE_HEADER_SIZE)
    TraceMessage("LV4AdvService: [In bound] dwProccessMode = %d, dwMessage = %08x",
                 static_cast<int>(core::GetLe32(message->data())), core::GetLe32(message->data() + 4));
  AdvancedRequest request;
  const RequestVerdict verdict = ReadRequestMessage(message->data(), message->size(), &request);
  if (verdict != RequestVerdict::kNoReply) {
    // mount runs only for a kMount verdict; an empty function gives -1.
    const std::int32_t status = verdict == RequestVerdict::kMount && mount && mount(request) ? 0 : -1;
    const std::vector<BYTE> reply = BuildReply(status);
    if (!rootsocket::Send(fd, reply.data(), reply.size()))
      TraceMessage("LV4AdvTool: Write message to console failed. (%d)", errno);
  }
  // The master key is wiped whatever the verdict was.
  request.wipe();
  rootsocket::Close(fd);
  // true even when no reply was sent, so a serving loop keeps going.
  return true;
}

}  // namespace lockvane::advrequest
