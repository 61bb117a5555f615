/*
 * Tests the message layout and parser, then GuardedContainers alone, then the daemon as a child
 * process. The daemon gets messages through ConnectPort and SendPortMessage, and the tests read
 * the results back from the state file in the run folder.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/filterdriver/filter_port.h"
#include "platform/filterdriver/guarded_containers.h"
#include "platform/rootsocket/root_socket.h"
#include "testsupport/daemon_process.h"
#include "testsupport/temp_machine.h"

namespace lockvane::filterdriver {
namespace {

// The device goes into both value (cut to 16 bits) and data; copy stops one unit short, so the
// value-initialized last unit terminates the path.
ScannerCommandMessage AddImage(std::uint32_t device, std::u16string_view path) {
  ScannerCommandMessage m;
  m.command = 1;
  m.value = static_cast<std::uint16_t>(device);
  m.hasData = true;
  m.data = device;
  m.hasPath = true;
  path.copy(m.path.data(), m.path.size() - 1);
  return m;
}

// No data or path: command 3 removes by value alone.
ScannerCommandMessage Remove(std::uint16_t device) {
  ScannerCommandMessage m;
  m.command = 3;
  m.value = device;
  return m;
}

TEST(ScannerMessage, LayoutIsLittleEndianWithThePathInline) {
  auto bytes = Serialize(AddImage(0x0102, u"\\A"));
  ASSERT_EQ(bytes.size(), kScannerMessageSize);
  // command 1 = 01 00, value 0x0102 = 02 01, both flags 1, two zero pad bytes, data 02 01 00 00,
  // then '\', 'A' and the terminating 0 as 16-bit units.
  const std::uint8_t head[] = {1, 0, 0x02, 0x01, 1, 1, 0, 0, 0x02, 0x01, 0, 0, '\\', 0, 'A', 0, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), bytes.begin()));
  auto parsed = Parse(bytes.data(), bytes.size());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->data, 0x0102u);
  EXPECT_EQ(std::u16string(parsed->path.data()), u"\\A");
}

TEST(ScannerMessage, MalformedMessagesAreRefused) {
  auto bytes = Serialize(AddImage(1, u"x"));
  EXPECT_FALSE(Parse(bytes.data(), bytes.size() - 1).has_value());
  auto flag = bytes;
  flag[5] = 2;
  EXPECT_FALSE(Parse(flag.data(), flag.size()).has_value());
  auto unterminated = bytes;
  // Filling the whole path area leaves no terminating zero in its last unit.
  for (std::size_t i = 12; i < unterminated.size(); ++i) unterminated[i] = 'a';
  EXPECT_FALSE(Parse(unterminated.data(), unterminated.size()).has_value());
}

TEST(GuardedContainers, AddReplaceAndRemoveByDevice) {
  GuardedContainers g;
  EXPECT_EQ(g.apply(AddImage(2, u"\\DosDevices\\C:\\$QMLV\\a.vd$")), kScannerStatusOk);
  EXPECT_EQ(g.apply(AddImage(3, u"\\DosDevices\\D:\\$QMLV\\b.vd$")), kScannerStatusOk);
  // Replaces device 2's path; with 3 removed and 9 never added, only device 2 with c.vd$ remains.
  EXPECT_EQ(g.apply(AddImage(2, u"\\DosDevices\\C:\\$QMLV\\c.vd$")), kScannerStatusOk);
  EXPECT_EQ(g.apply(Remove(3)), kScannerStatusOk);
  EXPECT_EQ(g.apply(Remove(9)), kScannerStatusOk);
  ASSERT_EQ(g.entries().size(), 1u);
  EXPECT_EQ(g.entries().at(2), u"\\DosDevices\\C:\\$QMLV\\c.vd$");

  ScannerCommandMessage noPath = AddImage(4, u"");
  noPath.hasPath = false;
  EXPECT_EQ(g.apply(noPath), kScannerStatusInvalidParameter);
  ScannerCommandMessage unknown;
  unknown.command = 9;
  EXPECT_EQ(g.apply(unknown), kScannerStatusInvalidParameter);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FilterDriverDaemon : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_daemon.start(LV_FILTERDRIVERD, {}, PortSocketPath())); }
  std::string stateFile() { return m_machine.folder() + "/run/filterdriver.guarded"; }
  testing::TempMachine m_machine;
  testing::DaemonProcess m_daemon;
};

TEST_F(FilterDriverDaemon, KeepsTheGuardedContainersItIsTold) {
  int port = ConnectPort();
  ASSERT_GE(port, 0);
  EXPECT_TRUE(SendPortMessage(port, AddImage(2, u"\\DosDevices\\C:\\$QMLV\\x.vd$")));
  ClosePort(port);
  // Saved after the accepted add, one tab-separated line per device.
  EXPECT_EQ(ReadFile(stateFile()), "2\t\\DosDevices\\C:\\$QMLV\\x.vd$\n");
  // Users pass through the run folder; the container paths stay root's.
  struct stat st {};
  ASSERT_EQ(stat(stateFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  port = ConnectPort();
  ScannerCommandMessage bad;
  bad.command = 77;
  // Command 77 gets invalid-parameter, so SendPortMessage returns false and the state stays as it
  // was.
  EXPECT_FALSE(SendPortMessage(port, bad));
  ClosePort(port);

  port = ConnectPort();
  EXPECT_TRUE(SendPortMessage(port, Remove(2)));
  ClosePort(port);
  // Removing the last entry leaves an empty file, not a missing one.
  EXPECT_EQ(ReadFile(stateFile()), "");
}

TEST_F(FilterDriverDaemon, RefusesPeersThatAreNotRoot) {
  // Open the folder up so only the daemon's own check stands in the way.
  std::string path = PortSocketPath();
  chmod((m_machine.folder() + "/run").c_str(), 0777);
  chmod(path.c_str(), 0777);
  chmod(m_machine.folder().c_str(), 0777);
  pid_t child = fork();
  if (child == 0) {
    // The child drops to a non-root uid; exit 2 and 3 mark setup failures, 4 a reply, 0 no reply.
    if (setresuid(65534, 65534, 65534) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) _exit(3);
    auto bytes = Serialize(AddImage(5, u"\\DosDevices\\E:\\evil$"));
    (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char reply[4];
    _exit(recv(fd, reply, sizeof(reply), 0) > 0 ? 4 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Exit 0 needs a successful connect, so the refusal came from the daemon's peer check, not the
  // file permissions.
  EXPECT_EQ(WEXITSTATUS(status), 0);  // no answer came back
  EXPECT_EQ(ReadFile(stateFile()), "");
}

}  // namespace
}  // namespace lockvane::filterdriver
