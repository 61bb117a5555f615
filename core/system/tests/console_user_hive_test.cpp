/*
 * Checks that OpenConsoleUserHive, called by the system account, hands back a handle whose writes
 * land in the hive of the user named in the machine folder's console_user file. It also checks
 * that with nobody at the console it traces one failure and the steps after it still run. The
 * fixture switches the registry to its in-memory store and gives user "ann" a SOFTWARE key. Each
 * test writes the tip value through the hive on a worker thread and then reads it back directly
 * under HKEY_USERS. Both tests skip unless run as root.
 */
#include "core/system/console_user_hive.h"

#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/machine_test.h"
#include "platform/registry/registry_control.h"
#include "platform/trace/debug_output.h"

namespace {

class ConsoleUserHiveTest : public lockvane::test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::filesystem::create_directories(m_dir / "machine");
    // TearDown switches the in-memory store off again, so registry state from one test is not seen
    // by the next.
    lockvane::registry::UseMemoryStore(true);
    // Every real user hive has its "SOFTWARE" key.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, u"ann\\SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    RegCloseKey(key);
  }
  void TearDown() override {
    lockvane::registry::UseMemoryStore(false);
    MachineTest::TearDown();
  }
};

// Runs on a thread of its own, as the program does: the impersonation stays
// with that thread.
void setTipThroughConsoleHive(std::vector<std::string>* traces) {
  std::thread worker([&] {
    // The sink captures traces only while OpenConsoleUserHive runs; restoring the old sink right
    // after keeps anything the later registry calls trace out of the count.
    auto old = lockvane::trace::SetSink([&](std::string_view t) { traces->emplace_back(t); });
    HKEY hive = OpenConsoleUserHive();
    lockvane::trace::SetSink(std::move(old));
    HKEY key = nullptr;
    if (RegCreateKeyExW(hive, u"SOFTWARE\\Quelmar\\Lockvane4", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == 0) {
      const DWORD on = 1;
      RegSetValueExW(key, u"ShowInitialTip", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof(on));
      RegCloseKey(key);
    }
    // HKEY_CURRENT_USER is a predefined handle and is not closed; any other handle came from
    // OpenConsoleUserHive and is closed here.
    if (hive != HKEY_CURRENT_USER) RegCloseKey(hive);
  });
  worker.join();
}

// True only when the value exists under the user's key and equals 1; a missing key, a missing
// value or any other number all give false.
bool userHasTip(const char16_t* user) {
  HKEY key = nullptr;
  const std::u16string path = std::u16string(user) + u"\\SOFTWARE\\Quelmar\\Lockvane4";
  if (RegOpenKeyExW(HKEY_USERS, path.c_str(), 0, KEY_READ, &key) != 0) return false;
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LONG r = RegQueryValueExW(key, u"ShowInitialTip", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return r == 0 && value == 1;
}

TEST_F(ConsoleUserHiveTest, SystemAccountReachesTheConsoleUsersHive) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the system account (root)";
  std::ofstream(m_dir / "machine" / "console_user") << "ann";
  std::vector<std::string> traces;
  setTipThroughConsoleHive(&traces);
  EXPECT_TRUE(userHasTip(u"ann"));
  // Finding the console user's hive traces nothing at all.
  EXPECT_TRUE(traces.empty());
}

TEST_F(ConsoleUserHiveTest, NobodyAtTheConsoleIsTracedAndTheStepsGoOn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the system account (root)";
  // An empty console_user file means nobody is at the console.
  std::ofstream(m_dir / "machine" / "console_user") << "";
  std::vector<std::string> traces;
  setTipThroughConsoleHive(&traces);
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0], "WTSQueryUserToken() Failed. (1008)");
  // The write did not reach ann's hive.
  EXPECT_FALSE(userHasTip(u"ann"));
}

}  // namespace
