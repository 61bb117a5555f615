/*
 * Checks the account and console-user emulation against the real process and a temporary machine
 * folder. The account test branches on whether it runs as root, since only then is the name fixed.
 * The console-user test points LOCKVANE_MACHINE at a temporary folder. It then records a terminal
 * login in a private utmpx file to show that login records make nobody the console user, and it
 * resets the utmpx path and the variable at the end.
 */
#include "platform/sessions/sessions.h"

#include <unistd.h>
#include <utmpx.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/errors.h"
#include "testsupport/temp_folder.h"

namespace {

TEST(Sessions, RootIsTheSystemAccount) {
  char name[64];
  DWORD size = sizeof(name);
  ASSERT_TRUE(GetUserNameA(name, &size));
  if (geteuid() == 0) {
    EXPECT_STREQ(name, "SYSTEM");
    // "SYSTEM" is six characters, so the size written back counts seven with the NUL; the
    // six-character buffer below is one short.
    EXPECT_EQ(size, 7u);
    char small[6];
    size = sizeof(small);
    EXPECT_FALSE(GetUserNameA(small, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 7u);
  } else {
    EXPECT_STRNE(name, "SYSTEM");
  }
}

TEST(Sessions, ConsoleUserNamedInTheMachineFolder) {
  lockvane::testing::TempFolder temp("lv-sessions");
  const std::string pattern = temp.folder();
  ASSERT_FALSE(pattern.empty());
  // The expectations below rely on the machine folder following this variable.
  setenv("LOCKVANE_MACHINE", pattern.c_str(), 1);
  std::ofstream(pattern + "/console_user") << "ann\n";
  std::string user;
  EXPECT_TRUE(lockvane::sessions::ConsoleUserName(&user));
  EXPECT_EQ(user, "ann");
  // Writing an empty string leaves the file empty, so getline finds no first line and the call
  // fails.
  std::ofstream(pattern + "/console_user") << "";
  EXPECT_FALSE(lockvane::sessions::ConsoleUserName(&user));

  // Without the record nobody is the console user, whoever is logged on at a
  // terminal (a machine set up for root alone).
  std::filesystem::remove(pattern + "/console_user");
  const std::string logins = pattern + "/utmp";
  std::ofstream(logins).close();
  // Redirects the utmpx functions to the empty private file, so the real login records are neither
  // read nor written.
  ASSERT_EQ(utmpxname(logins.c_str()), 0);
  utmpx entry{};
  entry.ut_type = USER_PROCESS;
  entry.ut_pid = getpid();
  std::strncpy(entry.ut_line, "tty1", sizeof entry.ut_line);
  std::strncpy(entry.ut_user, "daemon", sizeof entry.ut_user);
  setutxent();
  ASSERT_NE(pututxline(&entry), nullptr);
  endutxent();
  EXPECT_FALSE(lockvane::sessions::ConsoleUserName(&user));
  // Restores the default utmpx path so later tests in the process use the system records.
  utmpxname(_PATH_UTMPX);
  unsetenv("LOCKVANE_MACHINE");
}

}  // namespace

namespace {

TEST(SessionEvents, EachWatcherSeesNewEventsOnceInOrder) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("lv-session-events-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  setenv("LOCKVANE_MACHINE", folder.c_str(), 1);
  using lockvane::sessions::SessionEvent;
  ASSERT_TRUE(lockvane::sessions::RaiseSessionEvent(SessionEvent::kSessionLogoff));
  lockvane::sessions::SessionEventWatcher first;
  // The logoff was raised before this watcher existed, so its starting offset already lies past
  // that line.
  EXPECT_TRUE(first.Poll().empty());
  ASSERT_TRUE(lockvane::sessions::RaiseSessionEvent(SessionEvent::kPowerResume));
  ASSERT_TRUE(lockvane::sessions::RaiseSessionEvent(SessionEvent::kConsoleConnect));
  lockvane::sessions::SessionEventWatcher second;
  ASSERT_TRUE(lockvane::sessions::RaiseSessionEvent(SessionEvent::kSessionLogon));
  EXPECT_EQ(first.Poll(), (std::vector<SessionEvent>{SessionEvent::kPowerResume, SessionEvent::kConsoleConnect,
                                                     SessionEvent::kSessionLogon}));
  EXPECT_TRUE(first.Poll().empty());
  // The second watcher started after resume and console-connect were written, so it sees only the
  // logon.
  EXPECT_EQ(second.Poll(), std::vector<SessionEvent>{SessionEvent::kSessionLogon});
  SessionEvent parsed;
  EXPECT_TRUE(lockvane::sessions::ParseSessionEvent("console-disconnect", &parsed));
  EXPECT_EQ(parsed, SessionEvent::kConsoleDisconnect);
  EXPECT_FALSE(lockvane::sessions::ParseSessionEvent("reboot", &parsed));
  unsetenv("LOCKVANE_MACHINE");
  std::filesystem::remove_all(folder);
}

}  // namespace
