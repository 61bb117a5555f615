/*
 * Frames requests for the virtual-disk driver's root socket and parses its device names.
 * EncodeRequest lays out a 12-byte header (little-endian control code, output capacity and device
 * length in UTF-16 units), then the device name as UTF-16LE, then the input bytes; DecodeRequest
 * reads that layout back. DriverControl sends one encoded request over a connection from
 * ConnectDriver and expects a reply of a little-endian Win32 error followed by the output bytes.
 */
#include "platform/vdiskdriver/driver_client.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rootsocket/root_socket.h"
#include "platform/text/utf16.h"
#include "platform/vdiskdriver/control_codes.h"
#include "platform/win32/errors.h"

namespace lockvane::vdiskdriver {

std::string DriverSocketPath() { return rootsocket::SocketPath("QMVirtualDisk"); }

std::vector<std::uint8_t> EncodeRequest(DWORD code, std::u16string_view device, const void* in, std::size_t inLength,
                                        std::size_t outCapacity) {
  // Bytes 10 and 11 stay zero; a 5-unit device name with 8 input bytes gives 12 + 10 + 8 = 30
  // bytes.
  std::vector<std::uint8_t> out(12 + device.size() * 2 + inLength, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(0, code);
  put32(4, static_cast<std::uint32_t>(outCapacity));
  out[8] = static_cast<std::uint8_t>(device.size());
  out[9] = static_cast<std::uint8_t>(device.size() >> 8);
  for (std::size_t i = 0; i < device.size(); ++i) {
    out[12 + 2 * i] = static_cast<std::uint8_t>(device[i]);
    out[13 + 2 * i] = static_cast<std::uint8_t>(device[i] >> 8);
  }
  if (inLength > 0) std::memcpy(out.data() + 12 + device.size() * 2, in, inLength);
  return out;
}

bool DecodeRequest(const std::uint8_t* bytes, std::size_t length, DriverRequest* request) {
  auto get32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
  };
  if (bytes == nullptr || length < 12) return false;
  // The name length read here is checked against the message length before any of the name is
  // read.
  const std::size_t units = static_cast<std::size_t>(bytes[8] | (bytes[9] << 8));
  if (length < 12 + units * 2) return false;
  request->code = get32(0);
  request->outCapacity = get32(4);
  request->device.assign(units, u'\0');
  for (std::size_t i = 0; i < units; ++i)
    request->device[i] = static_cast<char16_t>(bytes[12 + 2 * i] | (bytes[13 + 2 * i] << 8));
  // The input is not copied: it points into bytes, so the request holds only while that buffer
  // lives.
  request->in = bytes + 12 + units * 2;
  request->inLength = length - 12 - units * 2;
  return true;
}

int ConnectDriver() {
  int fd = rootsocket::Connect(DriverSocketPath());
  // The last error is set only on failure: EPERM becomes access denied, any other error file not
  // found.
  if (fd < 0) SetLastError(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  return fd;
}

void DisconnectDriver(int connection) {
  if (connection >= 0) close(connection);
}

BOOL DriverControl(int connection, std::u16string_view device, DWORD code, const void* in, std::size_t inLength,
                   void* out, std::size_t outCapacity, DWORD* returned) {
  if (returned) *returned = 0;
  // Keeps the request and the reply (4 bytes of error ahead of the output) within
  // kMaxDriverMessage, and the device length within its 16-bit header field.
  if (device.size() > 0xFFFF || inLength > kMaxDriverMessage - 12 - device.size() * 2 ||
      outCapacity > kMaxDriverMessage - 4) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto request = EncodeRequest(code, device, in, inLength, outCapacity);
  bool sent = rootsocket::Send(connection, request.data(), request.size());
  std::fill(request.begin(), request.end(), 0);  // may hold a key
  if (!sent) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  auto reply = rootsocket::Receive(connection, kMaxDriverMessage);
  // A reply carrying more output than was asked for fails as a whole instead of being cut short.
  if (!reply || reply->size() < 4 || reply->size() - 4 > outCapacity) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  DWORD error = static_cast<DWORD>((*reply)[0]) | (static_cast<DWORD>((*reply)[1]) << 8) |
                (static_cast<DWORD>((*reply)[2]) << 16) | (static_cast<DWORD>((*reply)[3]) << 24);
  // ERROR_MORE_DATA still hands out the part that fitted.
  std::size_t n = reply->size() - 4;
  if (n > 0 && out != nullptr) std::memcpy(out, reply->data() + 4, n);
  if (returned) *returned = static_cast<DWORD>(n);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

bool ParseDeviceName(std::u16string_view device, unsigned* number, bool* cdrom) {
  std::u16string_view prefix(kVirtualDiskDevicePrefix);
  if (device.size() <= prefix.size() || !text::U16EqualsNoCase(device.substr(0, prefix.size()), prefix)) return false;
  std::u16string_view rest = device.substr(prefix.size());
  bool cd = false;
  // CD is taken as a prefix only when something follows it, so a name ending in a bare CD fails on
  // its letters.
  if (rest.size() > 2 && (rest[0] == u'C' || rest[0] == u'c') && (rest[1] == u'D' || rest[1] == u'd')) {
    cd = true;
    rest.remove_prefix(2);
  }
  // At most nine digits keeps the value within 32 bits, and a leading zero is refused: 07 fails, 0
  // and 12 pass. For example, the prefix followed by CD12 gives number 12 with cdrom set.
  if (rest.empty() || rest.size() > 9 || (rest.size() > 1 && rest[0] == u'0')) return false;
  unsigned value = 0;
  for (char16_t c : rest) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + static_cast<unsigned>(c - u'0');
  }
  *number = value;
  *cdrom = cd;
  return true;
}

}  // namespace lockvane::vdiskdriver
