/*
 * Tests creating and starting the DokanDriver service through the service manager, with every
 * message box captured instead of shown. On the failures tested, the error box text ends with the
 * failure code in parentheses. Starting a service that does not exist returns 0 with no box.
 */
#include "core/cloud/dokan_service.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/temp_machine.h"
#include "platform/services/service_manager.h"
#include "platform/ui/message_box.h"

namespace {

class DokanServiceTest : public ::testing::Test {
 protected:
  // Skipped unless run as root. Otherwise it installs a presenter that records each request and
  // answers IDOK; TearDown puts the old presenter back.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the service manager needs root";
    m_old = lockvane::ui::SetMessageBoxPresenter([this](const lockvane::ui::MessageBoxRequest& r) {
      m_boxes.push_back(r);
      return IDOK;
    });
  }
  void TearDown() override { lockvane::ui::SetMessageBoxPresenter(std::move(m_old)); }

  lockvane::testing::TempMachine m_machine;
  lockvane::ui::MessageBoxPresenter m_old;
  std::vector<lockvane::ui::MessageBoxRequest> m_boxes;
};

TEST_F(DokanServiceTest, MissingServiceGivesZeroSilently) {
  EXPECT_EQ(StartDokanService(), 0);
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(DokanServiceTest, CreatedThenStartedThenRunningIsAFailure) {
  // Skipped where /dev/fuse cannot be opened for reading and writing.
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  ASSERT_EQ(CreateDokanService(u"C:\\Windows\\System32\\drivers\\dokan.sys"), 1);
  EXPECT_EQ(StartDokanService(), 1);
  EXPECT_TRUE(m_boxes.empty());

  // A second start of the running service returns 0 and shows exactly one error box.
  EXPECT_EQ(StartDokanService(), 0);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].text, u"\"DokanDriver\" service failed to start. (1056)");
  EXPECT_EQ(m_boxes[0].caption, u"Error");
  EXPECT_EQ(m_boxes[0].type, MB_ICONERROR);
}

TEST_F(DokanServiceTest, CreatingTwiceShowsTheFailure) {
  ASSERT_EQ(CreateDokanService(u"C:\\Windows\\System32\\drivers\\dokan.sys"), 1);
  EXPECT_EQ(CreateDokanService(u"C:\\Windows\\System32\\drivers\\dokan.sys"), 0);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].text, u"\"DokanDriver\" service failed to Create. (1073)");

  // The service created first remains and is queried directly to check it was registered as a file
  // system driver.
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = OpenServiceW(manager, u"DokanDriver", SERVICE_QUERY_STATUS);
  ASSERT_NE(service, nullptr);
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwServiceType, SERVICE_FILE_SYSTEM_DRIVER);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

}  // namespace
