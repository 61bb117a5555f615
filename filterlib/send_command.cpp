/*
 * SendCommand opens the filter driver's port, fills one ScannerCommandMessage from its arguments,
 * sends it and closes the port, returning 1 only if the send succeeded. The command decides how
 * data and path are read: a UTF-8 path, a UTF-16 path, a pointer to a 32-bit word, or a plain
 * number. Paths are wrapped as DOS-device names and cut to fit the message's fixed path field. Any
 * exception becomes the result of FailFromException.
 */
#include <cstring>
#include <string>

#include "filterlib/sentrel.h"
#include "platform/drives/dos_devices.h"
#include "platform/filterdriver/filter_port.h"
#include "platform/text/utf16.h"
#include "platform/win32/export_boundary.h"

using namespace lockvane;

namespace {

// One above the indices 0 to 25 that driveIndex gives for the letters A to Z.
constexpr std::uint16_t kNoVolume = 26;

void setPath(filterdriver::ScannerCommandMessage& m, std::u16string_view text) {
  m.hasPath = true;
  // Zeroing the whole field first leaves a terminator after the copied text.
  m.path.fill(0);
  std::size_t n = std::min(text.size(), m.path.size() - 1);  // cut at the field, always terminated
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), m.path.begin());
}

// For example, C:\dir becomes \DosDevices\C:\dir$.
std::u16string dosDevicesPath(std::u16string_view path) { return u"\\DosDevices\\" + std::u16string(path) + u"$"; }

std::uint16_t driveIndex(char16_t first) {
  // 'c' and 'C' both give 2.
  char16_t c = (first >= u'a' && first <= u'z') ? static_cast<char16_t>(first - u'a' + u'A') : first;
  return static_cast<std::uint16_t>(c - u'A');
}

// The trailing digits of the letter's DOS-device target: tens then units,
// each counted only when it is a digit.
std::uint16_t volumeNumber(char16_t letter) {
  WCHAR name[3] = {letter, u':', 0};
  WCHAR target[520];
  if (QueryDosDeviceW(name, target, 520) == 0) return 0;
  std::size_t n = text::U16Length(target, 520);
  if (n < 2) return 0;
  auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  std::uint16_t value = 0;
  // A target ending in Volume12 gives 12, and one ending in CdRom0 gives 0 because 'm' is not a
  // digit.
  if (digit(target[n - 2])) value = static_cast<std::uint16_t>(value + (target[n - 2] - u'0') * 10);
  if (digit(target[n - 1])) value = static_cast<std::uint16_t>(value + (target[n - 1] - u'0'));
  return value;
}

std::uint32_t wordAt(std::uintptr_t pointer) {
  std::uint32_t word = 0;
  if (pointer != 0) std::memcpy(&word, reinterpret_cast<const void*>(pointer), sizeof(word));
  return word;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int SendCommand(WORD command, WORD value, std::uintptr_t data,
                                                                 const void* path) try {
  int port = filterdriver::ConnectPort();
  // With no port, nothing is sent and the result is 0.
  if (port < 0) return 0;

  filterdriver::ScannerCommandMessage m;
  m.command = command;
  m.value = value;
  switch (command) {
    case SCANNER_CMD_ADD_PATH: {
      std::u16string text = path ? text::Utf8ToUtf16(static_cast<const char*>(path)) : std::u16string();
      // A value of 0 asks for the index of the path's first letter; data, when given, points at a
      // word that is copied into the message.
      if (m.value == 0 && !text.empty()) m.value = driveIndex(text[0]);
      if (data != 0) {
        m.hasData = true;
        m.data = wordAt(data);
      }
      setPath(m, dosDevicesPath(text));
      break;
    }
    case SCANNER_CMD_ADD_IMAGE: {
      // Here the path is UTF-16 and data is the number itself rather than a pointer, and the
      // message goes out as an add-path command.
      std::u16string_view text = path ? std::u16string_view(static_cast<const char16_t*>(path)) : std::u16string_view();
      m.command = SCANNER_CMD_ADD_PATH;
      if (m.value == 0 && !text.empty()) m.value = driveIndex(text[0]);
      m.hasData = true;
      m.data = static_cast<std::uint32_t>(data);
      setPath(m, dosDevicesPath(text));
      break;
    }
    case SCANNER_CMD_REMOVE:
      // The value sent is the low 16 bits of data, replacing the value argument.
      m.value = static_cast<std::uint16_t>(data);
      break;
    case 5: {
      m.hasData = data != 0;
      m.data = wordAt(data);
      // Only a word of 2 adds a path. With a letter prefix such as K:\x, the value becomes that
      // letter's volume number and the path loses its first two characters; otherwise the value is
      // kNoVolume and the whole path is sent.
      if (m.data == 2) {
        std::u16string_view text = path ? std::u16string_view(static_cast<const char16_t*>(path)) : std::u16string_view();
        if (text.size() >= 2 && text[1] == u':') {
          m.value = volumeNumber(text[0]);
          setPath(m, text.substr(2));
        } else {
          m.value = kNoVolume;
          setPath(m, text);
        }
      }
      break;
    }
    case 6:
      m.hasData = data != 0;
      // Only the word behind data is sent, with no path.
      m.data = wordAt(data);
      break;
    default:
      break;
  }
  bool sent = filterdriver::SendPortMessage(port, m);
  filterdriver::ClosePort(port);
  return sent ? 1 : 0;
} catch (...) {
  return lockvane::win32::FailFromException<int>(0);
}
