// Paths from the tool's windows, as real accounts: the person at the screen
// loads their own backup, while root's files, links and FIFOs they name are
// neither read nor told apart from missing ones; the tool's own Data folder
// stays root's.
#include "advtool/logic/tool_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "advtool/logic/key_jobs.h"
#include "advtool/logic/rescue_mount.h"
#include "core/records/backup_file.h"
#include "core/records/token_store.h"
#include "platform/text/utf16.h"
#include "testsupport/scratch_user.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"

namespace lockvane::advtool {
namespace {

namespace fs = std::filesystem;

TEST(ToolPathsTest, PathsFromTheWindowsAreUsedWithTheRightsOfThePersonAtTheScreen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  testing::TempMachine machine;
  fs::permissions(machine.path(), fs::perms(0755));
  const fs::path home = machine.path() / "home";
  testing::ScratchUser person("lvtpu", home.string());
  ASSERT_TRUE(person.made()) << "useradd failed";
  std::ofstream(machine.path() / "console_user") << person.name() << "\n";
  asuser::Account screen;
  ASSERT_TRUE(ScreenAccount(&screen));
  EXPECT_EQ(screen.uid, person.uid());

  // A key and its backup, root's own, copied where the cases need it.
  std::string out;
  ASSERT_EQ(testing::RunShell(std::string(LVMACHINE) + " create-key " + machine.folder() +
                                  "/key.img --letter K --serial TP0001 2>&1", &out), 0) << out;
  PendlinkContext* context = nullptr;
  ASSERT_TRUE(FindFactoryKey(&context));
  ASSERT_EQ(SetFirstKeyPassword(context, "tp-pw", u"hint"), 1);
  const fs::path rootOnly = machine.path() / "rootonly";
  fs::create_directories(rootOnly);
  fs::permissions(rootOnly, fs::perms(0700));
  const fs::path backup = rootOnly / "key.lvb";
  ASSERT_EQ(WriteBackupFileFromKey(context, text::Utf8ToUtf16(backup.string()).c_str()), 1);
  FreeFactoryKeyContext(context);
  fs::copy_file(backup, home / "mine.lvb");
  fs::copy_file(backup, machine.path() / "roots.lvb");  // 0600, in a folder the person passes through
  fs::create_symlink(backup, home / "link.lvb");
  ASSERT_EQ(mkfifo((home / "fifo.lvb").c_str(), 0644), 0);
  for (const auto& e : fs::directory_iterator(home)) lchown(e.path().c_str(), person.uid(), person.gid());

  const struct {
    fs::path path;
    int load;  // what the rescue page's load answers
    bool seen;
  } cases[] = {
      {home / "mine.lvb", 0, true},
      {backup, -1, false},                        // root's folder: as if missing
      {machine.path() / "roots.lvb", 2008, true},  // there, but not theirs to read
      {home / "link.lvb", 2008, true},            // a link is never followed
      {home / "fifo.lvb", 2008, true},            // never opened: nothing waits
      {home / "missing.lvb", -1, false},
  };
  for (const auto& c : cases) {
    const std::u16string path = text::Utf8ToUtf16(c.path.string());
    RescueMount page;
    EXPECT_EQ(page.LoadBackup(path), c.load) << c.path;
    EXPECT_EQ(PathSeen(path), c.seen) << c.path;
    if (!c.seen) {
      EXPECT_EQ(RestoreBackupOntoKey(path, nullptr, "tp-pw", nullptr), RestoreOutcome::kFileMissing) << c.path;
    }
  }
  BackupRecord record;
  EXPECT_EQ(ReadToolBackupFile(text::Utf8ToUtf16((home / "mine.lvb").string()), &record), 0u);
  EXPECT_TRUE(VerifyBackupPassword(record, "tp-pw"));
}

}  // namespace
}  // namespace lockvane::advtool
