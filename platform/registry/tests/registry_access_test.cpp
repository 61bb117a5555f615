/*
 * Tests the access rules of the registry calls: keys marked with DenyKey, the per-user hives
 * reached through HKEY_CURRENT_USER, HKEY_USERS and RegOpenCurrentUser, and what a process that is
 * not root may write. Each test runs on the RegistryTest fixture, which gives it a fresh machine
 * folder and closes the handles recorded in m_open. The last test fills the store as root, forks a
 * child that changes user and runs a table of calls, and the child pipes back one line for each
 * result that differs from the expected one, so an empty report means every call matched.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_control.h"
#include "platform/registry/tests/registry_fixture.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace {

using lockvane::registry::ClearDeniedKeys;
using lockvane::registry::DenyKey;
using lockvane::registry::ProcessUserName;
using lockvane::registry::SetThreadUser;
using lockvane::registry::testing::RegistryTest;
using lockvane::text::Utf8ToUtf16;

// The mixed case is deliberate: the deny mark and later lookups spell the path differently to show
// that names match case-insensitively.
constexpr const char16_t* kBase = u"SOFTWARE\\Quelmar\\Lockvane4";

TEST_F(RegistryTest, DeniedKeyRefusesEverythingBelowIt) {
  // This handle is opened before the mark, so the test can show that calls through an existing
  // handle are checked as well as new opens.
  HKEY before = create(HKEY_LOCAL_MACHINE, kBase);
  create(before, u"Sub");
  ASSERT_EQ(set(before, u"LV4_DATA", REG_BINARY, {1, 2, 3}), ERROR_SUCCESS);
  HKEY sibling = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar\\Other");

  // The spelling differs from kBase, and the mark still applies, because names are matched in
  // folded form.
  DenyKey(HKEY_LOCAL_MACHINE, u"software\\QUELMAR\\lockvane4");
  HKEY out = nullptr;
  DWORD type = 0, size = 0;
  char16_t name[64];
  DWORD nameSize = 64;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBase, 0, KEY_READ, &out), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar\\Lockvane4\\Sub", 0, KEY_READ, &out),
            ERROR_ACCESS_DENIED);
  // A path below the mark is refused even though no such key exists, so the denial is decided
  // before the lookup.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar\\Lockvane4\\Missing", 0, KEY_READ, &out),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBase, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &out, nullptr),
            ERROR_ACCESS_DENIED);
  // A refused create leaves the output handle null.
  EXPECT_EQ(out, nullptr);
  // A handle opened before the mark is refused too.
  EXPECT_EQ(RegQueryValueExW(before, u"LV4_DATA", nullptr, &type, nullptr, &size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(set(before, u"LV4_DATA", REG_BINARY, {9}), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(before, u"LV4_DATA"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegEnumKeyExW(before, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  // Deleting it, or a tree holding it, is refused and removes nothing.
  EXPECT_EQ(RegDeleteKeyW(before, u"Sub"), ERROR_ACCESS_DENIED);
  // A tree that only contains the marked key is refused as a whole; the listing below shows that
  // nothing was removed.
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar"), ERROR_ACCESS_DENIED);
  // Keys beside it are untouched.
  EXPECT_EQ(set(sibling, u"v", REG_BINARY, {1}), ERROR_SUCCESS);
  // The parent still lists the marked key, so the mark hides the key's contents but not its name.
  EXPECT_EQ(subKeyNames(open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar", KEY_READ)),
            (std::vector<std::u16string>{u"Lockvane4", u"Other"}));

  // After the marks are cleared, the value written before them is intact.
  ClearDeniedKeys();
  std::vector<BYTE> data;
  EXPECT_EQ(get(open(HKEY_LOCAL_MACHINE, kBase, KEY_READ), u"LV4_DATA", type, data), ERROR_SUCCESS);
  EXPECT_EQ(data, (std::vector<BYTE>{1, 2, 3}));
}

TEST_F(RegistryTest, DeniedKeyInTheCurrentUsersHive) {
  create(HKEY_CURRENT_USER, kBase);
  DenyKey(HKEY_CURRENT_USER, kBase);
  // The same key reached as HKEY_USERS plus the process user's name must be refused too, so the
  // mark follows the key and not the path used to reach it.
  std::u16string viaUsers = Utf8ToUtf16(ProcessUserName()) + u"\\" + kBase;
  open(HKEY_USERS, viaUsers.c_str(), KEY_READ, ERROR_ACCESS_DENIED);
  open(HKEY_CURRENT_USER, kBase, KEY_READ, ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, UserHivesAreOneStore) {
  HKEY mine = create(HKEY_CURRENT_USER, kBase);
  // REG_SZ data is stored as the raw little-endian bytes built by WideBytes.
  ASSERT_EQ(set(mine, u"InstallPath", REG_SZ, lockvane::registry::testing::WideBytes(u"C:\\LV")), ERROR_SUCCESS);
  std::u16string me = Utf8ToUtf16(ProcessUserName());
  std::u16string viaUsers = me + u"\\" + kBase;
  DWORD type = 0;
  std::vector<BYTE> data;
  // HKEY_CURRENT_USER and HKEY_USERS with the process user's name reach the same keys.
  EXPECT_EQ(get(open(HKEY_USERS, viaUsers.c_str(), KEY_READ), u"InstallPath", type, data), ERROR_SUCCESS);

  // The thread's user decides which hive RegOpenCurrentUser opens.
  SetThreadUser("alice");
  HKEY alice = nullptr;
  // With a thread user set, RegOpenCurrentUser opens that user's hive and not the process user's.
  ASSERT_EQ(RegOpenCurrentUser(KEY_ALL_ACCESS, &alice), ERROR_SUCCESS);
  // Recorded so that the fixture closes it in TearDown.
  m_open.push_back(alice);
  HKEY tips = create(alice, kBase);
  ASSERT_EQ(set(tips, u"ShowInitialTip", REG_DWORD, {0, 0, 0, 0}), ERROR_SUCCESS);
  // The new thread has no thread user, so it opens the process user's hive and finds the value
  // written there.
  std::thread([&] {
    HKEY other = nullptr;
    ASSERT_EQ(RegOpenCurrentUser(KEY_READ, &other), ERROR_SUCCESS);
    DWORD t = 0;
    std::vector<BYTE> d;
    EXPECT_EQ(get(open(other, kBase, KEY_READ), u"InstallPath", t, d), ERROR_SUCCESS);
    RegCloseKey(other);
  }).join();
  // An empty name clears the thread user, so later calls use the process user again.
  SetThreadUser("");
  // Hive names and paths match case-insensitively: the upper-case hive name finds the hive that
  // was created under its lower-case name.
  EXPECT_EQ(get(open(HKEY_USERS, u"ALICE\\software\\quelmar\\lockvane4", KEY_READ), u"ShowInitialTip", type, data),
            ERROR_SUCCESS);
  // The value written in the other hive is absent from the process user's hive, which shows that
  // the hives are kept apart.
  EXPECT_EQ(get(open(HKEY_CURRENT_USER, kBase, KEY_READ), u"ShowInitialTip", type, data), ERROR_FILE_NOT_FOUND);
  // Both hives are listed by the names they were created under.
  auto hives = subKeyNames(HKEY_USERS);
  EXPECT_NE(std::find(hives.begin(), hives.end(), u"alice"), hives.end());
  EXPECT_NE(std::find(hives.begin(), hives.end(), me), hives.end());
}

// What an ordinary user may do: read everything, write only its own hive.
// Checked from root in a child that becomes "nobody", over the memory store
// the parent filled.
TEST_F(RegistryTest, OnlyRootWritesTheMachineAndOtherUsersHives) {
  // Changing user needs root, so without it the test is skipped.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // The store is switched to memory so that fork copies the filled data into the child.
  lockvane::registry::UseMemoryStore(true);
  HKEY machine = create(HKEY_LOCAL_MACHINE, kBase);
  ASSERT_EQ(set(machine, u"LV4_DATA", REG_BINARY, {1}), ERROR_SUCCESS);
  HKEY rootHive = create(HKEY_CURRENT_USER, kBase);
  ASSERT_EQ(set(rootHive, u"InstallPath", REG_BINARY, {2}), ERROR_SUCCESS);
  // This is root's hive path under HKEY_USERS, used for the checks on another user's hive.
  std::u16string rootPath = Utf8ToUtf16(ProcessUserName()) + u"\\" + kBase;

  struct Check {
    const char* what;
    std::function<LSTATUS()> call;
    LSTATUS expect;
  };
  HKEY h = nullptr;
  DWORD size = 0;
  const BYTE one = 1;
  // Opens the key, runs the call on it and closes it, returning the open's error or the call's
  // result.
  auto openThen = [&](HKEY root, const char16_t* path, REGSAM access, const std::function<LSTATUS(HKEY)>& then) {
    HKEY k = nullptr;
    LSTATUS rc = RegOpenKeyExW(root, path, 0, access, &k);
    if (rc != ERROR_SUCCESS) return rc;
    rc = then(k);
    RegCloseKey(k);
    return rc;
  };
  const std::vector<Check> checks = {
      {"read the machine",
       [&] {
         return openThen(HKEY_LOCAL_MACHINE, kBase, KEY_READ,
                         [&](HKEY k) { return RegQueryValueExW(k, u"LV4_DATA", nullptr, nullptr, nullptr, &size); });
       },
       ERROR_SUCCESS},
      {"open the machine for writing", [&] { return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBase, 0, KEY_SET_VALUE, &h); },
       ERROR_ACCESS_DENIED},
      {"open the machine for everything",
       [&] { return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBase, 0, KEY_ALL_ACCESS, &h); }, ERROR_ACCESS_DENIED},
      {"write through the most allowed",
       [&] {
         // Whether the open or the set fails, the result must be ERROR_ACCESS_DENIED, because the
         // most access allowed never includes writing the machine hive.
         return openThen(HKEY_LOCAL_MACHINE, kBase, MAXIMUM_ALLOWED,
                         [&](HKEY k) { return RegSetValueExW(k, u"x", 0, REG_BINARY, &one, 1); });
       },
       ERROR_ACCESS_DENIED},
      {"write the machine root", [&] { return RegSetValueExW(HKEY_LOCAL_MACHINE, u"x", 0, REG_BINARY, &one, 1); },
       ERROR_ACCESS_DENIED},
      {"create in the machine",
       [&] {
         return RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New", 0, nullptr, 0, KEY_READ, nullptr, &h, nullptr);
       },
       ERROR_ACCESS_DENIED},
      {"delete from the machine", [&] { return RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE"); },
       ERROR_ACCESS_DENIED},
      {"read another user's hive",
       [&] {
         return openThen(HKEY_USERS, rootPath.c_str(), KEY_READ, [&](HKEY k) {
           return RegQueryValueExW(k, u"InstallPath", nullptr, nullptr, nullptr, &size);
         });
       },
       ERROR_SUCCESS},
      {"write another user's hive", [&] { return RegOpenKeyExW(HKEY_USERS, rootPath.c_str(), 0, KEY_WRITE, &h); },
       ERROR_ACCESS_DENIED},
      {"make a hive",
       [&] { return RegCreateKeyExW(HKEY_USERS, u"mallory", 0, nullptr, 0, KEY_READ, nullptr, &h, nullptr); },
       ERROR_ACCESS_DENIED},
      {"write the own hive",
       [&] {
         HKEY k = nullptr;
         // The child's own hive is HKEY_CURRENT_USER, and full access is allowed there, including
         // creating the key if it is missing.
         LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kBase, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
         if (rc != ERROR_SUCCESS) return rc;
         rc = RegSetValueExW(k, u"InstallPath", 0, REG_BINARY, &one, 1);
         RegCloseKey(k);
         return rc;
       },
       ERROR_SUCCESS},
      {"read the own hive through HKEY_USERS",
       [&] {
         // This reads back, through the hive name, the value the previous check wrote, so the
         // checks must run in table order.
         return openThen(HKEY_USERS, u"nobody\\SOFTWARE\\Quelmar\\Lockvane4", KEY_READ,
                         [&](HKEY k) { return RegQueryValueExW(k, u"InstallPath", nullptr, nullptr, nullptr, &size); });
       },
       ERROR_SUCCESS},
  };

  // The pipe carries the child's report of mismatches to the parent.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipeFds[0]);
    // The group is changed first, because after the user id is dropped the process could no longer
    // change its group; exit code 2 marks a failed switch.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    std::string report;
    for (const auto& c : checks) {
      LSTATUS rc = c.call();
      // Only mismatches are recorded, one line each, holding the check's name and the returned
      // code.
      if (rc != c.expect) report += std::string(c.what) + ": " + std::to_string(rc) + "\n";
    }
    // An empty report writes nothing, so the parent simply reads end-of-file.
    if (write(pipeFds[1], report.data(), report.size()) < 0) _exit(3);
    _exit(0);
  }
  close(pipeFds[1]);
  std::string report;
  char buf[256];
  // Reads until end-of-file, which arrives once the child exits and its write end is closed.
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A nonzero exit means the user switch or the report write failed, which is distinct from a
  // mismatch.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(report, "");
}

}  // namespace
