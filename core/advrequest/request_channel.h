#pragma once
// Both ends of one request exchange over the service's root-only socket
// "Lockvane4AdvServicePipe" in the machine's run folder. The reply travels
// back on the request's own connection, so nobody else can answer in the
// service's place; each end checks that the other is root.
#include <functional>
#include <string>

#include "core/advrequest/advanced_request.h"

namespace lockvane::advrequest {

constexpr char REQUEST_PIPE_NAME[] = "Lockvane4AdvServicePipe";
constexpr int REPLY_TIMEOUT_MS = 5000;
// How long the service waits for the message once a tool has connected.
constexpr int REQUEST_READ_TIMEOUT_MS = 2000;

// "<machine>/run/Lockvane4AdvServicePipe".
std::string RequestPipePath();

// Tool side: sends the request and waits at most `timeoutMs` for the reply.
// true only when the service answered {101, 0}.
bool ExchangeMountRequest(const AdvancedRequest& request, int timeoutMs = REPLY_TIMEOUT_MS);

// Service side: the listening socket, -1 on failure.
int ListenForRequests();
// Service side: closes the listener; its socket goes from the run folder.
void StopListening(int listener);

// Takes one connection from a root peer (waiting until `stop` says so), reads
// one message and answers it as the protocol says: `mount` decides the
// status of a mount request, anything else that gets a reply gets -1. true
// when a message was read.
using MountFunction = std::function<bool(const AdvancedRequest& request)>;
bool ServeOneRequest(int listener, const MountFunction& mount, bool (*stop)());

}  // namespace lockvane::advrequest
