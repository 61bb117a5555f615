// Installing and removing the rescue page's services through the service
// manager of a scratch machine, from the .inf and program in the build's
// tool folder.
#include "advtool/logic/service_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/rootsocket/root_socket.h"
#include "platform/services/inf_install.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box.h"
#include "platform/win32/errors.h"
#include "testsupport/temp_folder.h"
#include "testsupport/temp_machine.h"

namespace lockvane::advtool {
namespace {

// True only when the service manager knows the service and reports it in the running state; a
// stopped or absent service both give false.
bool running(const char16_t* name) {
  SERVICE_STATUS status{};
  return QueryServiceByName(name, &status) && status.dwCurrentState == SERVICE_RUNNING;
}

// A successful status query is taken as proof the service is registered, whatever its state.
bool exists(const char16_t* name) {
  SERVICE_STATUS status{};
  return QueryServiceByName(name, &status);
}

// Each test runs on a fresh scratch machine and records every message box text in m_boxes instead
// of showing it, so an empty list means no error was reported.
class ServiceInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creating, starting and deleting services on the scratch machine needs root, so other users
    // skip the suite.
    if (geteuid() != 0) GTEST_SKIP() << "the service manager needs root";
    services::SetStopTimeoutMs(5000);
    ui::SetMessageBoxPresenter([this](const ui::MessageBoxRequest& r) {
      m_boxes.push_back(text::Utf16ToUtf8(r.text));
      return IDOK;
    });
  }
  // Stops and deletes any of the two services a test left behind, so the next test starts with
  // neither registered; a missing one is skipped.
  void TearDown() override {
    ui::SetMessageBoxPresenter({});
    for (const char16_t* name : {ADV_SERVICE_NAME, DRIVER_SERVICE_NAME}) {
      if (!exists(name)) continue;
      SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
      SC_HANDLE s = OpenServiceW(m, name, SERVICE_ALL_ACCESS);
      SERVICE_STATUS st{};
      ControlService(s, SERVICE_CONTROL_STOP, &st);
      DeleteService(s);
      CloseServiceHandle(s);
      CloseServiceHandle(m);
    }
  }

  InstallPaths paths() { return InstallPathsIn(text::Utf8ToUtf16(LV_ADVTOOL_FOLDER)); }

  testing::TempMachine m_machine;
  std::vector<std::string> m_boxes;
};

// Both services come from the build's tool folder, so the installer reports both as its own and
// removal deletes both.
TEST_F(ServiceInstallTest, InstallsBothFromTheToolFolderAndExitRemovesThem) {
  ServiceInstaller installer(paths());
  installer.InstallForRescue(nullptr);
  // The message after << is only evaluated when the check fails, so front() is read only when the
  // list is not empty.
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
  EXPECT_TRUE(installer.driverInstalled());
  EXPECT_TRUE(installer.serviceInstalled());
  EXPECT_TRUE(running(DRIVER_SERVICE_NAME));
  EXPECT_TRUE(running(ADV_SERVICE_NAME));
  // A second opening only starts what stopped.
  installer.InstallForRescue(nullptr);
  EXPECT_TRUE(m_boxes.empty());

  installer.RemoveInstalled(nullptr);
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
  EXPECT_FALSE(exists(DRIVER_SERVICE_NAME));
  EXPECT_FALSE(exists(ADV_SERVICE_NAME));
}

// A driver registered before the installer ran is not marked as installed by it, so removal leaves
// it running, while the advanced service it created is deleted even though it was stopped first.
TEST_F(ServiceInstallTest, ServicesThatWereThereStayAndStoppedOnesAreStillDeleted) {
  // The driver was installed before the tool ran.
  InstallHinfSectionW(nullptr, nullptr, (u"DefaultInstall 128 " + paths().driverInf).c_str(), 0);
  ASSERT_TRUE(exists(DRIVER_SERVICE_NAME));
  ServiceInstaller installer(paths());
  installer.InstallForRescue(nullptr);
  EXPECT_FALSE(installer.driverInstalled());
  EXPECT_TRUE(running(DRIVER_SERVICE_NAME));
  ASSERT_TRUE(running(ADV_SERVICE_NAME));
  // The advanced service ends by itself before Exit.
  SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE s = OpenServiceW(m, ADV_SERVICE_NAME, SERVICE_ALL_ACCESS);
  SERVICE_STATUS st{};
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  CloseServiceHandle(s);
  CloseServiceHandle(m);
  installer.RemoveInstalled(nullptr);
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
  EXPECT_FALSE(exists(ADV_SERVICE_NAME));
  EXPECT_TRUE(running(DRIVER_SERVICE_NAME));
}

// The .inf path points into the scratch machine's folder, where no such file was made, so no
// driver service appears while the advanced service still starts.
TEST_F(ServiceInstallTest, AMissingInfInstallsNoDriver) {
  InstallPaths p = paths();
  p.driverInf = text::Utf8ToUtf16(m_machine.folder()) + u"/Driver/x64/QMVirtualDisk.inf";
  ServiceInstaller installer(p);
  installer.InstallForRescue(nullptr);
  EXPECT_FALSE(exists(DRIVER_SERVICE_NAME));
  EXPECT_TRUE(installer.driverInstalled());
  EXPECT_TRUE(running(ADV_SERVICE_NAME));
}

// A program or .inf that someone other than root could replace is not
// installed from.
TEST_F(ServiceInstallTest, PathsOthersCanWriteAreRefused) {
  testing::TempFolder folder("lv-advtool");
  const std::string open = folder.folder() + "/open";
  std::filesystem::create_directories(open + "/Driver/x64");
  // Mode 0777 lets any user replace the files copied into this folder, so neither copy counts as
  // root-owned.
  chmod(open.c_str(), 0777);
  std::filesystem::copy_file(std::string(LV_ADVTOOL_FOLDER) + "LV4AdvService", open + "/LV4AdvService");
  std::filesystem::copy_file(std::string(LV_ADVTOOL_FOLDER) + "Driver/x64/QMVirtualDisk.inf",
                             open + "/Driver/x64/QMVirtualDisk.inf");
  EXPECT_FALSE(services::IsRootOwnedPath(open + "/LV4AdvService"));
  EXPECT_TRUE(services::IsRootOwnedPath(std::string(LV_ADVTOOL_FOLDER) + "LV4AdvService"));
  // The check fails for a folder even when root owns it, since only a program path is accepted.
  EXPECT_FALSE(services::IsRootOwnedPath(std::string(LV_ADVTOOL_FOLDER)));  // a folder is no program
  EXPECT_EQ(CreateServiceByName(text::Utf8ToUtf16(open + "/LV4AdvService").c_str(), ADV_SERVICE_NAME), 0);
  // The refused create shows exactly one message box with this text, and the call returns 0.
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0], "\"LV4AdvService\" service failed to Create. (5)");
  InstallHinfSectionW(nullptr, nullptr, text::Utf8ToUtf16("DefaultInstall 128 " + open + "/Driver/x64/QMVirtualDisk.inf").c_str(), 0);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(exists(DRIVER_SERVICE_NAME));
}

// Beyond the service manager's rule for folders and programs: a sticky
// folder is safe only when it is root's, a program others may write is
// not, and a link on the way counts only when root owns it.
TEST(RootOwnedPathTest, StickyFoldersAndLinksOnTheWay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
  testing::TempFolder folder("lv-advtool");
  const std::filesystem::path base = folder.path();
  const std::string program = std::string(LV_ADVTOOL_FOLDER) + "LV4AdvService";
  // Two sticky folders with mode 01777, one owned by root and one by another user id, each holding
  // a copy of the program.
  for (const auto& [dir, owner] : {std::pair{"sticky", 0u}, std::pair{"theirs-sticky", 65534u}}) {
    std::filesystem::create_directories(base / dir);
    std::filesystem::copy_file(program, base / dir / "LV4AdvService");
    chown((base / dir).c_str(), owner, 0);
    chmod((base / dir).c_str(), 01777);
  }
  // A program with mode 0666 inside root's sticky folder, writable by anyone.
  std::filesystem::copy_file(program, base / "sticky" / "writable");
  chmod((base / "sticky" / "writable").c_str(), 0666);
  // Both links point at root's sticky folder; lchown gives the second link, not its target, to
  // another user, so only the link's owner differs.
  std::filesystem::create_directory_symlink(base / "sticky", base / "root-link");
  std::filesystem::create_directory_symlink(base / "sticky", base / "their-link");
  lchown((base / "their-link").c_str(), 65534, 65534);
  const struct {
    const char* path;
    bool safe;
  } kCases[] = {
      {"sticky/LV4AdvService", true},      {"theirs-sticky/LV4AdvService", false}, {"sticky/writable", false},
      {"root-link/LV4AdvService", true},   {"their-link/LV4AdvService", false},
  };
  // The path goes into each failure message, so the failing case can be seen.
  for (const auto& c : kCases) EXPECT_EQ(services::IsRootOwnedPath((base / c.path).string()), c.safe) << c.path;
}

// The value is written under the current user's key; a read before any value is written returns
// ERROR_FILE_NOT_FOUND.
TEST_F(ServiceInstallTest, InstallPathEndsAtItsNulOrItsData) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quelmar\\Lockvane4", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  std::u16string path;
  EXPECT_EQ(ReadInstallPath(&path), ERROR_FILE_NOT_FOUND);
  const char16_t noNul[] = u"C:\\Lockvane";  // stored without its NUL
  // 22 bytes are the 11 UTF-16 characters of the path with no terminating NUL, so the read must
  // end at the data's end.
  ASSERT_EQ(RegSetValueExW(key, u"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(noNul), 22), ERROR_SUCCESS);
  EXPECT_EQ(ReadInstallPath(&path), ERROR_SUCCESS);
  EXPECT_EQ(path, u"C:\\Lockvane");
  const char16_t early[] = u"C:\\A\0junk";
  // 20 bytes cover the 9 characters "C:\A", NUL and "junk" plus the final NUL; the read stops at
  // the first NUL and gives "C:\A".
  ASSERT_EQ(RegSetValueExW(key, u"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(early), 20), ERROR_SUCCESS);
  EXPECT_EQ(ReadInstallPath(&path), ERROR_SUCCESS);
  EXPECT_EQ(path, u"C:\\A");
  RegCloseKey(key);
}

}  // namespace
}  // namespace lockvane::advtool
