/*
 * Client side of the driver port: one send of the serialized message, then one 4-byte
 * little-endian status, the reverse of the daemon's reply().
 */
#include "platform/filterdriver/filter_port.h"

#include <unistd.h>

#include "platform/rootsocket/root_socket.h"

namespace lockvane::filterdriver {

std::string PortSocketPath() { return rootsocket::SocketPath("ScannerPort"); }

int ConnectPort() { return rootsocket::Connect(PortSocketPath()); }

bool SendPortMessage(int port, const ScannerCommandMessage& message) {
  auto bytes = Serialize(message);
  if (!rootsocket::Send(port, bytes.data(), bytes.size())) return false;
  auto reply = rootsocket::Receive(port, 4);
  // A missing or short reply counts as failure, as does any status but 0.
  if (!reply || reply->size() != 4) return false;
  std::uint32_t status = static_cast<std::uint32_t>((*reply)[0]) | (static_cast<std::uint32_t>((*reply)[1]) << 8) |
                         (static_cast<std::uint32_t>((*reply)[2]) << 16) | (static_cast<std::uint32_t>((*reply)[3]) << 24);
  return status == kScannerStatusOk;
}

void ClosePort(int port) {
  if (port >= 0) close(port);
}

}  // namespace lockvane::filterdriver
