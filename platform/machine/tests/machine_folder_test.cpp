/*
 * Tests how Folder, FolderPath and Subfolder find and make the machine folder. LOCKVANE_MACHINE
 * names the folder, and each call reads it again. A new folder gets mode 0711, its run subfolder
 * 0711 and other subfolders 0700, while an existing folder keeps its mode. Without the variable,
 * root gets a fixed system path and other users get a path under XDG_DATA_HOME or HOME. The
 * fixture saves the three variables it changes and restores them after each test, and gives each
 * test a scratch folder to build paths in.
 */
#include "platform/machine/machine_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include "testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lockvane::machine::Folder;
using lockvane::machine::FolderPath;
using lockvane::machine::Subfolder;

// Saves the variables the folder depends on and puts them back afterwards.
class MachineFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"LOCKVANE_MACHINE", "XDG_DATA_HOME", "HOME"}) {
      const char* v = std::getenv(name);
      // nullopt records that the variable was unset, so TearDown unsets it rather than setting it
      // to an empty string.
      m_saved[name] = v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    }
    // Every path a test builds sits under this scratch folder, so a failed TempFolder stops the
    // test here.
    ASSERT_FALSE(m_folder.path().empty());
    m_temp = m_folder.path();
  }
  void TearDown() override {
    for (const auto& [name, value] : m_saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  static mode_t modeOf(const fs::path& p) {
    struct stat st {};
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type. A failed
    // stat gives 0, which matches no expected mode.
    return stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  std::map<std::string, std::optional<std::string>> m_saved;
  lockvane::testing::TempFolder m_folder{"lv-machine"};
  fs::path m_temp;
};

// Other users pass through the machine folder and its run folder to the
// sockets meant for them, but list nothing and enter no other subfolder.
TEST_F(MachineFolderTest, VariableNamesTheFolderWhichOthersOnlyPassThrough) {
  fs::path want = m_temp / "a" / "machine";
  setenv("LOCKVANE_MACHINE", want.c_str(), 1);
  EXPECT_EQ(Folder(), want);
  EXPECT_EQ(modeOf(want), 0711u);
  fs::path drives = Subfolder("drives");
  EXPECT_EQ(drives, want / "drives");
  EXPECT_EQ(modeOf(drives), 0700u);
  fs::path run = Subfolder("run");
  EXPECT_EQ(modeOf(run), 0711u);

  // Only root can switch to another user, so the check from outside is skipped for everyone else.
  if (geteuid() != 0) GTEST_SKIP() << "another user's view is checked from root";
  // Opens the scratch folder and "a" to everyone, so only the machine folder's own modes decide
  // what the other user can do.
  chmod(m_temp.c_str(), 0755);
  chmod((m_temp / "a").c_str(), 0755);
  pid_t pid = fork();
  if (pid == 0) {
    // Exit code 2 tells a failed switch to user and group 65534 apart from a failed check, which
    // exits with 1.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    struct stat st {};
    // stat needs search permission on the machine folder and on run, which 0711 gives to others.
    const bool reachesRun = stat(run.c_str(), &st) == 0;
    const bool listsNothing = access(want.c_str(), R_OK) != 0 && access(run.c_str(), R_OK) != 0;
    // drives is 0700, so others may not search it.
    const bool entersNoOther = access(drives.c_str(), X_OK) != 0;
    _exit(reachesRun && listsNothing && entersNoOther ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(MachineFolderTest, EachCallReadsTheVariableAgain) {
  setenv("LOCKVANE_MACHINE", (m_temp / "one").c_str(), 1);
  EXPECT_EQ(Folder(), m_temp / "one");
  setenv("LOCKVANE_MACHINE", (m_temp / "two").c_str(), 1);
  EXPECT_EQ(Folder(), m_temp / "two");
}

// mkdir's mode is narrowed by the umask, so chmod sets 0755 exactly before the folder is handed
// over.
TEST_F(MachineFolderTest, AnExistingFolderKeepsItsMode) {
  fs::path shared = m_temp / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  chmod(shared.c_str(), 0755);
  setenv("LOCKVANE_MACHINE", shared.c_str(), 1);
  EXPECT_EQ(Folder(), shared);
  EXPECT_EQ(modeOf(shared), 0755u);
}

TEST_F(MachineFolderTest, DefaultsDependOnTheUser) {
  unsetenv("LOCKVANE_MACHINE");
  if (geteuid() != 0) GTEST_SKIP() << "checked from root, which can also act as another user";
  // With the variable unset, root gets this fixed path.
  EXPECT_EQ(FolderPath(), fs::path("/var/lib/lockvane"));
  // The remaining defaults are seen by an ordinary user, in a child process.
  auto asNobody = [](const std::function<bool()>& check) {
    pid_t pid = fork();
    if (pid == 0) {
      // The child inherits the variables the parent set before the fork, and checks them after it
      // drops to user and group 65534.
      if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
      _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 when the child did not exit normally, for example when it was killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  setenv("XDG_DATA_HOME", "/xdg/data", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(asNobody([] { return FolderPath() == "/xdg/data/lockvane"; }), 0);
  setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
  EXPECT_EQ(asNobody([] { return FolderPath() == "/home/someone/.local/share/lockvane"; }), 0);
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(asNobody([] { return FolderPath() == "/home/someone/.local/share/lockvane"; }), 0);
  // For an ordinary user too, the variable wins over XDG_DATA_HOME and HOME.
  setenv("LOCKVANE_MACHINE", "/elsewhere", 1);
  EXPECT_EQ(asNobody([] { return FolderPath() == "/elsewhere"; }), 0);
}

}  // namespace
