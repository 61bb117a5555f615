#pragma once
// Client end of the file-filter driver's port "\ScannerPort".
#include <string>

#include "platform/filterdriver/scanner_message.h"

namespace lockvane::filterdriver {

// The socket standing for "\ScannerPort" under the machine's run folder.
std::string PortSocketPath();

// -1 when the driver is not running (or not root).
int ConnectPort();
// Sends one message and waits for the driver's status; true on S_OK.
bool SendPortMessage(int port, const ScannerCommandMessage& message);
void ClosePort(int port);

}  // namespace lockvane::filterdriver
