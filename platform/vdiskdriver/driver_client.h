#pragma once
// Client end of the virtual-disk driver: the daemon behind every
// "\Device\QMVirtualDisk\..." device, reached on a root-only socket. Each
// request names the device and carries one control code with its input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace lockvane::vdiskdriver {

constexpr std::size_t kMaxDriverMessage = 1 << 17;

std::string DriverSocketPath();

// Request: u32 code, u32 output capacity, u16 device units, u16 0, the
// device name (UTF-16), then the input. Reply: u32 Win32 error, then output.
std::vector<std::uint8_t> EncodeRequest(DWORD code, std::u16string_view device, const void* in, std::size_t inLength,
                                        std::size_t outCapacity);

// A request as the driver reads it; `in` points into the request's bytes.
struct DriverRequest {
  DWORD code = 0;
  std::size_t outCapacity = 0;
  std::u16string device;
  const std::uint8_t* in = nullptr;
  std::size_t inLength = 0;
};

// False for a request shorter than its header and device name.
bool DecodeRequest(const std::uint8_t* bytes, std::size_t length, DriverRequest* request);

// -1 with the Win32 error set when the driver does not run.
int ConnectDriver();
void DisconnectDriver(int connection);

// Sends one control code; returns FALSE with the driver's error set as the
// last error. `returned` gets the output bytes.
BOOL DriverControl(int connection, std::u16string_view device, DWORD code, const void* in, std::size_t inLength,
                   void* out, std::size_t outCapacity, DWORD* returned);

// Device number and CD form from a driver device name; false for any other.
bool ParseDeviceName(std::u16string_view device, unsigned* number, bool* cdrom);

}  // namespace lockvane::vdiskdriver
