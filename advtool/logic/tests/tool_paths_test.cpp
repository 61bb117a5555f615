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
#include "advtool/logic/key_tokens.h"
#include "advtool/logic/rescue_mount.h"
#include "advtool/logic/tests/support/scratch_key.h"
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
  const fs::path rootOnly = machine.path() / "rootonly";
  fs::create_directories(rootOnly);
  fs::permissions(rootOnly, fs::perms(0700));
  const fs::path backup = rootOnly / "key.lvb";
  ASSERT_NO_FATAL_FAILURE(test::MakeKeyWithPassword(machine.folder(), "key.img", 'K', "TP0001", "tp-pw", u"hint",
                                                    text::Utf8ToUtf16(backup.string())));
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

// The format page's backup file, when the person picks it, is written with
// their rights wherever they point the picker, the tool's own Data folder
// included: root's backups there are neither replaced nor added to, and
// the key keeps its token. In a folder of theirs the file is theirs.
TEST(ToolPathsTest, APickedBackupIsWrittenWithThePersonsRightsEvenInTheToolsDataFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  testing::TempMachine machine;
  fs::permissions(machine.path(), fs::perms(0755));
  const fs::path home = machine.path() / "home";
  testing::ScratchUser person("lvtpf", home.string());
  ASSERT_TRUE(person.made()) << "useradd failed";
  std::ofstream(machine.path() / "console_user") << person.name() << "\n";
  const fs::path product = machine.path() / "product";
  const fs::path data = product / "Data";
  fs::create_directories(data);
  fs::permissions(product, fs::perms(0755));
  fs::permissions(data, fs::perms(0700));
  std::string out;
  ASSERT_EQ(testing::RunShell(std::string(LVMACHINE) + " install-path '" + product.string() + "' 2>&1", &out), 0)
      << out;
  ASSERT_NO_FATAL_FAILURE(test::MakeKeyWithPassword(machine.folder(), "key.img", 'K', "TP0002", "tp-pw", u"hint"));
  const fs::path kept = data / "LV_OTHER_20261214.lvb";
  std::ofstream(kept) << "the only backup of another key";

  auto format = [&](const fs::path& picked) {
    FormatQuestions q;
    q.confirmBackupFirst = [] { return true; };
    q.chooseBackupFile = [&] { return text::Utf8ToUtf16(picked.string()); };
    q.confirmOverwrite = [](const std::u16string&) { return true; };
    std::u16string written;
    return FormatAttachedKey(u"", q, &written);
  };
  for (const fs::path& picked : {kept, data / "new.lvb"}) {
    EXPECT_EQ(format(picked), FormatOutcome::kBackupFailed) << picked;
    PendlinkContext* listed = nullptr;
    DWORD indexes[32];
    EXPECT_EQ(ListFactoryKeys(&listed, indexes, 32, LIST_KEYS_WITH_PASSWORD), 1) << "the key was formatted";
    FreeKeyListContext(listed);
  }
  std::ifstream in(kept);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "the only backup of another key");
  EXPECT_FALSE(fs::exists(data / "new.lvb"));

  ASSERT_EQ(format(home / "mine.lvb"), FormatOutcome::kDone);
  struct stat st {};
  ASSERT_EQ(::lstat((home / "mine.lvb").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, person.uid());
  BackupRecord record;
  EXPECT_EQ(ReadToolBackupFile(text::Utf8ToUtf16((home / "mine.lvb").string()), &record), 0u);
  EXPECT_TRUE(VerifyBackupPassword(record, "tp-pw"));
}

}  // namespace
}  // namespace lockvane::advtool
