#include "platform/services/service_manager.h"

#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/temp_machine.h"
#include "platform/registry/registry.h"

namespace {

struct HandleCloser {
  void operator()(SC_HANDLE h) const { CloseServiceHandle(h); }
};
using Handle = std::unique_ptr<SC_HANDLE__, HandleCloser>;

class ServiceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the service manager needs root";
    m_manager.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_NE(m_manager, nullptr);
    lockvane::services::SetStopTimeoutMs(5000);
  }

  Handle create(const char16_t* name, DWORD type, const char16_t* path) {
    return Handle(CreateServiceW(m_manager.get(), name, name, SERVICE_ALL_ACCESS, type, SERVICE_DEMAND_START,
                                 SERVICE_ERROR_NORMAL, path, nullptr, nullptr, nullptr, nullptr, nullptr));
  }

  DWORD state(SC_HANDLE service) {
    SERVICE_STATUS status{};
    EXPECT_TRUE(QueryServiceStatus(service, &status));
    return status.dwCurrentState;
  }

  lockvane::testing::TempMachine m_machine;
  Handle m_manager;
};

TEST_F(ServiceManagerTest, ProgramServiceStartsStopsAndIsDeleted) {
  Handle service = create(u"LV4TestDaemon", SERVICE_WIN32_OWN_PROCESS, u"/bin/sleep 600");
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(state(service.get()), SERVICE_STOPPED);

  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  EXPECT_EQ(state(service.get()), SERVICE_RUNNING);
  EXPECT_FALSE(StartServiceW(service.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(state(service.get()), SERVICE_STOPPED);
  EXPECT_FALSE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

  ASSERT_TRUE(DeleteService(service.get()));
  EXPECT_EQ(OpenServiceW(m_manager.get(), u"LV4TestDaemon", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServiceManagerTest, RunningServiceIsDeletedWhenItStops) {
  Handle service = create(u"LV4TestDaemon", SERVICE_WIN32_OWN_PROCESS, u"/bin/sleep 600");
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  ASSERT_TRUE(DeleteService(service.get()));
  EXPECT_FALSE(StartServiceW(service.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(create(u"LV4TestDaemon", SERVICE_WIN32_OWN_PROCESS, u"/bin/sleep 600"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);

  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, nullptr));
  EXPECT_EQ(Handle(OpenServiceW(m_manager.get(), u"LV4TestDaemon", SERVICE_QUERY_STATUS)), nullptr);
}

TEST_F(ServiceManagerTest, KeptInTheRegistryAsWindowsKeepsIt) {
  Handle service = create(u"DokanDriver", SERVICE_FILE_SYSTEM_DRIVER, u"C:\\Windows\\System32\\drivers\\dokan.sys");
  ASSERT_NE(service, nullptr);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\dokandriver", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD type = 0, value = 0, size = sizeof value;
  EXPECT_EQ(RegQueryValueExW(key, u"Type", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, SERVICE_FILE_SYSTEM_DRIVER);
  char16_t path[128] = {};
  size = sizeof path;
  EXPECT_EQ(RegQueryValueExW(key, u"ImagePath", nullptr, &type, reinterpret_cast<BYTE*>(path), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows\\System32\\drivers\\dokan.sys");
  RegCloseKey(key);

  EXPECT_EQ(create(u"DOKANDRIVER", SERVICE_FILE_SYSTEM_DRIVER, u"x"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
}

TEST_F(ServiceManagerTest, DokanDriverRunsWhileFuseIsUsable) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  Handle service = create(u"DokanDriver", SERVICE_FILE_SYSTEM_DRIVER, u"C:\\Windows\\System32\\drivers\\dokan.sys");
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(state(service.get()), SERVICE_STOPPED);
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  EXPECT_EQ(state(service.get()), SERVICE_RUNNING);
  EXPECT_FALSE(StartServiceW(service.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, nullptr));
  EXPECT_EQ(state(service.get()), SERVICE_STOPPED);
}

TEST_F(ServiceManagerTest, RefusalsCarryTheirErrors) {
  EXPECT_EQ(OpenServiceW(m_manager.get(), u"Missing", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(OpenServiceW(nullptr, u"Missing", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(create(u"Bad\\Name", SERVICE_WIN32_OWN_PROCESS, u"/bin/true"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);

  // A program service whose program is not on this machine cannot start.
  Handle service = create(u"NoProgram", SERVICE_WIN32_OWN_PROCESS, u"C:\\Program Files\\x.exe");
  ASSERT_NE(service, nullptr);
  EXPECT_FALSE(StartServiceW(service.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  Handle connectOnly(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  ASSERT_NE(connectOnly, nullptr);
  EXPECT_EQ(CreateServiceW(connectOnly.get(), u"X", u"X", 0, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, 0,
                           u"/bin/true", nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
