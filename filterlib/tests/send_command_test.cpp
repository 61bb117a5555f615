/*
 * Checks SendCommand's wire bytes and replies against a fake port, against a daemon started from
 * LV_FILTERDRIVERD, and against the library's symbol table. RecordingPort listens on
 * PortSocketPath() in a thread, takes one message and answers with a status. Each table case gets
 * a fresh port, and its bytes are compared with Expected's serialization of the message that
 * should go out. Other tests cover long paths, refusals, the daemon's guarded-container file and
 * the exported names.
 */
#include "filterlib/sentrel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/drives/drive_table.h"
#include "platform/filterdriver/filter_port.h"
#include "platform/rootsocket/root_socket.h"
#include "testsupport/daemon_process.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"
#include "platform/text/utf16.h"

namespace lockvane::filterdriver {
namespace {

// Stands at "\ScannerPort" for one message, keeps its bytes and answers
// with `status`.
class RecordingPort {
 public:
  // The socket is set up here, before the thread starts, so a SendCommand made right after
  // construction already finds the port listening.
  explicit RecordingPort(std::uint32_t status = kScannerStatusOk) {
    m_listener = rootsocket::Listen(PortSocketPath());
    m_thread = std::thread([this, status] {
      int fd = accept(m_listener, nullptr, nullptr);
      if (fd < 0) return;
      if (auto bytes = rootsocket::Receive(fd, 4096)) m_bytes = *bytes;
      // The status goes out low byte first: 0x00000102 is sent as 02 01 00 00.
      std::uint8_t reply[4] = {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(status >> 8),
                               static_cast<std::uint8_t>(status >> 16), static_cast<std::uint8_t>(status >> 24)};
      rootsocket::Send(fd, reply, sizeof(reply));
      close(fd);
    });
  }
  // Shutting the listener down makes an accept still waiting return with an error, so the join
  // ends even when nothing connected.
  ~RecordingPort() {
    shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    close(m_listener);
  }
  // Joining first means the bytes are read only after the thread stored them and replied; they
  // stay empty when accept or Receive failed.
  const std::vector<std::uint8_t>& bytes() {
    if (m_thread.joinable()) m_thread.join();
    return m_bytes;
  }

 private:
  int m_listener = -1;
  std::thread m_thread;
  std::vector<std::uint8_t> m_bytes;
};

std::vector<std::uint8_t> Expected(std::uint16_t command, std::uint16_t value, bool hasData, std::uint32_t data,
                                   const char16_t* path) {
  ScannerCommandMessage m;
  m.command = command;
  m.value = value;
  m.hasData = hasData;
  m.data = data;
  if (path != nullptr) {
    m.hasPath = true;
    // Copies at most size()-1 units, leaving the field's last unit untouched.
    std::u16string_view(path).copy(m.path.data(), m.path.size() - 1);
  }
  return Serialize(m);
}

class SendCommandTest : public ::testing::Test {
 protected:
  testing::TempMachine m_machine;
};

TEST_F(SendCommandTest, MessagesGoOutByteForByte) {
  // Command 5 resolves a drive letter through these records: E's target ends in 12, F's ends in a
  // letter and then 3.
  drives::DriveRecord e;
  e.letter = 'E';
  e.target = "\\Device\\HarddiskVolume12";
  e.type = 3;
  ASSERT_TRUE(drives::AddDrive(e));
  drives::DriveRecord f = e;
  f.letter = 'F';
  f.target = "\\Device\\CdRomX3";
  ASSERT_TRUE(drives::AddDrive(f));

  std::uint32_t nine = 9, two = 2, one = 1, six = 6;
  // Worked expectations: command 2 goes out as command 1 with "\DosDevices\" before the path and
  // "$" after it. Command 3 puts data into value cut to 16 bits, so 0x10005 becomes 5. Command 5
  // with word 2 drops "X:" from the path and sets value to 12 for E, 3 for F, 0 for Q and 26 with
  // no letter. Word 1 keeps value and sends no path.
  struct Case {
    const char* what;
    WORD command, value;
    std::uintptr_t data;
    const void* path;
    std::vector<std::uint8_t> expected;
  } cases[] = {
      {"image added", 2, 0, 2, u"C:\\$QMLV\\x.vd", Expected(1, 2, true, 2, u"\\DosDevices\\C:\\$QMLV\\x.vd$")},
      {"image with its own value", 2, 7, 4, u"d:\\b.vd", Expected(1, 7, true, 4, u"\\DosDevices\\d:\\b.vd$")},
      {"device removed", 3, 0, 7, nullptr, Expected(3, 7, false, 0, nullptr)},
      {"device number cut to 16 bits", 3, 0, 0x10005, nullptr, Expected(3, 5, false, 0, nullptr)},
      {"ANSI path", 1, 0, reinterpret_cast<std::uintptr_t>(&nine), "d:\\dir", Expected(1, 3, true, 9, u"\\DosDevices\\d:\\dir$")},
      {"command 4", 4, 11, 0, nullptr, Expected(4, 11, false, 0, nullptr)},
      {"volume of a drive path", 5, 0, reinterpret_cast<std::uintptr_t>(&two), u"E:\\x", Expected(5, 12, true, 2, u"\\x")},
      {"letter then digit", 5, 0, reinterpret_cast<std::uintptr_t>(&two), u"F:\\y", Expected(5, 3, true, 2, u"\\y")},
      {"unknown letter", 5, 0, reinterpret_cast<std::uintptr_t>(&two), u"Q:\\y", Expected(5, 0, true, 2, u"\\y")},
      {"no drive in the path", 5, 0, reinterpret_cast<std::uintptr_t>(&two), u"\\x", Expected(5, 26, true, 2, u"\\x")},
      {"other word keeps value, no path", 5, 8, reinterpret_cast<std::uintptr_t>(&one), u"E:\\x", Expected(5, 8, true, 1, nullptr)},
      {"command 6", 6, 3, reinterpret_cast<std::uintptr_t>(&six), nullptr, Expected(6, 3, true, 6, nullptr)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each port serves one message, so every case needs its own.
    RecordingPort port;
    EXPECT_EQ(SendCommand(c.command, c.value, c.data, c.path), 1);
    EXPECT_EQ(port.bytes(), c.expected);
  }
}

TEST_F(SendCommandTest, LongPathIsCutAtTheFieldAndTerminated) {
  std::u16string path = u"C:\\" + std::u16string(600, u'a');
  RecordingPort port;
  EXPECT_EQ(SendCommand(2, 0, 1, path.c_str()), 1);
  auto parsed = Parse(port.bytes().data(), port.bytes().size());
  ASSERT_TRUE(parsed.has_value());
  // The path is read up to its first zero unit, so this length only holds if the cut field ends
  // terminated.
  std::u16string sent(parsed->path.data());
  EXPECT_EQ(sent.size(), kScannerPathUnits - 1);
  EXPECT_EQ(sent.substr(0, 15), u"\\DosDevices\\C:\\");
}

TEST_F(SendCommandTest, NoDriverOrRefusalGivesZero) {
  // Nobody listening here; after that, a port that answers kScannerStatusInvalidParameter also
  // gives 0.
  EXPECT_EQ(SendCommand(3, 0, 1, nullptr), 0);
  RecordingPort port(kScannerStatusInvalidParameter);
  EXPECT_EQ(SendCommand(3, 0, 1, nullptr), 0);
}

TEST_F(SendCommandTest, DriverGuardsTheContainerUntilRemoved) {
  testing::DaemonProcess driver;
  ASSERT_TRUE(driver.start(LV_FILTERDRIVERD, {}, PortSocketPath()));
  auto guarded = [&] {
    std::ifstream in(m_machine.folder() + "/run/filterdriver.guarded");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_EQ(SendCommand(SCANNER_CMD_ADD_IMAGE, 0, 2, u"C:\\$QMLV\\x.vd"), 1);
  // The daemon writes one line per guarded image: the number, a tab and the prefixed path.
  // Removing number 2 leaves the file empty.
  EXPECT_EQ(guarded(), "2\t\\DosDevices\\C:\\$QMLV\\x.vd$\n");
  EXPECT_EQ(SendCommand(SCANNER_CMD_REMOVE, 0, 2, nullptr), 1);
  EXPECT_EQ(guarded(), "");
}

TEST(SentrelLibrary, ExportsOnlySendCommand) {
  std::string out;
  // nm -D lists the defined dynamic symbols and awk keeps only the name column, so any second
  // export adds a line.
  ASSERT_NE(testing::RunShell(std::string("nm -D --defined-only ") + LV_SENTREL + " | awk '{print $3}'", &out), -1);
  EXPECT_EQ(out, "SendCommand\n");
}

}  // namespace
}  // namespace lockvane::filterdriver
