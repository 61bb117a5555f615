/*
 * Tests the file-backed store in the machine folder: the permissions of its files, how a garbled
 * file or tables of another layout are reported, writers in several processes and threads, and
 * fork during a running call. To let a test change the file with plain file or SQLite calls,
 * UseMemoryStore(true) closes it, and UseMemoryStore(false) switches back to it. Every test relies
 * on the fixture's fresh folder, so each one starts without a registry.db.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/tests/registry_fixture.h"
#include "platform/win32/errors.h"

namespace {

using lockvane::registry::testing::RegistryTest;

// Keeps the permission bits with setuid, setgid and sticky; a failed stat gives 0, which no
// expected mode matches.
mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(RegistryTest, StoreFilesArePrivateWhateverTheUmask) {
  // With umask 0, new files would be open to everyone, so finding 0600 afterwards shows that the
  // store sets the modes itself.
  mode_t old = umask(0);
  HKEY key = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar");
  ASSERT_EQ(set(key, u"v", REG_BINARY, {1}), ERROR_SUCCESS);
  umask(old);
  // The -wal and -shm files are SQLite's write-ahead log and its index, and they must be private
  // too.
  for (const char* name : {"registry.db", "registry.db-wal", "registry.db-shm"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::filesystem::exists(m_machine / name));
    EXPECT_EQ(modeOf(m_machine / name), 0600u);
  }
}

TEST_F(RegistryTest, AStoreFileLeftOpenToOthersIsMadePrivate) {
  create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar");
  lockvane::registry::UseMemoryStore(true);  // closes the file
  // The mode is widened while the file is closed, and reopening the store must narrow it back to
  // 0600.
  ASSERT_EQ(chmod((m_machine / "registry.db").c_str(), 0644), 0);
  lockvane::registry::UseMemoryStore(false);
  open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar", KEY_READ);
  EXPECT_EQ(modeOf(m_machine / "registry.db"), 0600u);
}

TEST_F(RegistryTest, AGarbledStoreFileIsReportedNotTrusted) {
  {
    std::FILE* f = std::fopen((m_machine / "registry.db").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // 8192 bytes of one repeated character carry no SQLite header, so the file cannot be opened as
    // a database.
    std::string junk(8192, 'x');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  HKEY key = nullptr;
  // Open and create both report ERROR_BADDB, and neither one fills the handle.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key), ERROR_BADDB);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_BADDB);
  EXPECT_EQ(key, nullptr);
}

// A store file whose tables have another layout (an older or damaged file)
// gives an error on every call, never a crash.
TEST_F(RegistryTest, TablesOfAnotherLayoutAreAnErrorNotACrash) {
  struct Case {
    const char* what;
    const char* sql;
  } cases[] = {
      {"keys", "DROP TABLE keys; CREATE TABLE keys(id INTEGER PRIMARY KEY, label TEXT);"},
      {"vals", "DROP TABLE vals; CREATE TABLE vals(key INTEGER, blob BLOB);"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HKEY key = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar");
    ASSERT_EQ(set(key, u"v", REG_BINARY, {1}), ERROR_SUCCESS);
    lockvane::registry::UseMemoryStore(true);  // closes the file
    sqlite3* db = nullptr;
    // The tables are changed through a separate SQLite connection while the registry has the file
    // closed.
    ASSERT_EQ(sqlite3_open((m_machine / "registry.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    lockvane::registry::UseMemoryStore(false);

    HKEY opened = nullptr;
    LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar", 0, KEY_ALL_ACCESS, &opened);
    // Depending on which table was replaced, the failure shows at the open or only at the value
    // calls; either way it must be ERROR_REGISTRY_IO_FAILED.
    if (rc == ERROR_SUCCESS) {
      BYTE data[4];
      DWORD size = sizeof data;
      EXPECT_EQ(RegQueryValueExW(opened, u"v", nullptr, nullptr, data, &size), ERROR_REGISTRY_IO_FAILED);
      const BYTE one = 1;
      EXPECT_EQ(RegSetValueExW(opened, u"w", 0, REG_BINARY, &one, 1), ERROR_REGISTRY_IO_FAILED);
      RegCloseKey(opened);
    } else {
      EXPECT_EQ(rc, ERROR_REGISTRY_IO_FAILED);
    }
    // Only a replaced values table may let the open succeed; a replaced keys table must fail the
    // open.
    EXPECT_TRUE(std::string(c.what) == "vals" || rc != ERROR_SUCCESS);
    // The file is closed and removed with its WAL and shared-memory files, so the next case starts
    // from an empty store.
    lockvane::registry::UseMemoryStore(true);
    std::filesystem::remove(m_machine / "registry.db");
    std::filesystem::remove(m_machine / "registry.db-wal");
    std::filesystem::remove(m_machine / "registry.db-shm");
    lockvane::registry::UseMemoryStore(false);
  }
}

// Writers in two processes (the parent's connection open before the fork)
// and in several threads: every write lands, and racing creations of the
// same keys give one key each.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  // Five writers of 150 calls each: i % 20 picks one of 20 keys, and i / 20 with i % 20 makes each
  // name unique within a writer, so the total is 750 values in 20 keys.
  constexpr int kPerWriter = 150;
  create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared");

  auto writer = [](const std::u16string& tag) {
    int failures = 0;
    for (int i = 0; i < kPerWriter; ++i) {
      HKEY key = nullptr;
      // Every writer creates the same 20 subkeys, so the creations race.
      std::u16string sub = u"SOFTWARE\\Shared\\k" + std::u16string(1, static_cast<char16_t>(u'a' + i % 20));
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
          ERROR_SUCCESS) {
        ++failures;
        continue;
      }
      std::u16string name = tag + u"-" + std::u16string(1, static_cast<char16_t>(u'0' + i / 20)) +
                            std::u16string(1, static_cast<char16_t>(u'A' + i % 20));
      DWORD value = static_cast<DWORD>(i);
      if (RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4) != ERROR_SUCCESS)
        ++failures;
      RegCloseKey(key);
    }
    return failures;
  };

  std::vector<pid_t> children;
  for (const char16_t* tag : {u"p1", u"p2"}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // A child reports through its exit code, which is 0 only if none of its calls failed.
    if (pid == 0) _exit(writer(tag) == 0 ? 0 : 1);
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  std::vector<int> threadFailures(3);
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      threadFailures[t] = writer(u"t" + std::u16string(1, static_cast<char16_t>(u'0' + t)));
    });
  for (auto& th : threads) th.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int f : threadFailures) EXPECT_EQ(f, 0);

  HKEY shared = open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", KEY_READ);
  auto keys = subKeyNames(shared);
  // Exactly 20 keys shows that racing creations of one name made a single key.
  ASSERT_EQ(keys.size(), 20u);
  std::size_t total = 0;
  for (const auto& k : keys) total += valueNames(open(shared, k.c_str(), KEY_READ)).size();
  EXPECT_EQ(total, 5u * kPerWriter);
}

// A process forked while another thread is inside a registry call must
// still be able to use the registry.
TEST_F(RegistryTest, ForkDuringACallLeavesTheChildAWorkingRegistry) {
  // The busy thread keeps a write in progress, so a fork often lands during a call.
  HKEY key = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Busy");
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    const BYTE one = 1;
    while (!stop) RegSetValueExW(key, u"v", 0, REG_BINARY, &one, 1);
  });
  int stuck = 0, failed = 0;
  for (int i = 0; i < 10; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      HKEY k = nullptr;
      LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Busy", 0, KEY_READ, &k);
      // The child reports through its exit code; the parent treats a child still running after 10
      // seconds as stuck.
      _exit(rc == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The child is polled rather than waited on, so a child blocked on a lock it inherited
    // mid-call is killed instead of hanging the test.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ++stuck;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    // One stuck child is enough to fail the test, and more forks would only add ten-second waits.
    if (stuck != 0) break;
  }
  stop = true;
  busy.join();
  EXPECT_EQ(stuck, 0);
  EXPECT_EQ(failed, 0);
}

}  // namespace
