// File work done for a person, as real accounts: the person's own files, and
// what a hostile home holds (a FIFO, links to devices and to root's files, a
// huge file, a folder another account may not enter).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <future>
#include <iterator>

#include "platform/asuser/as_user.h"
#include "testsupport/hung_mount.h"
#include "testsupport/scratch_user.h"
#include "testsupport/temp_folder.h"

namespace lockvane::asuser {
namespace {

namespace fs = std::filesystem;

std::string content(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class AsUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
    ASSERT_FALSE(top.path().empty());
    chmod(top.folder().c_str(), 0755);
    ASSERT_TRUE(person.made() && other.made()) << "useradd failed";
    ASSERT_TRUE(AccountByName(person.name(), &account));
    ASSERT_EQ(account.home, home);
    ASSERT_TRUE(AccountByName(other.name(), &otherAccount));
    // What a hostile home holds, made by the person as they could.
    std::ofstream(home + "/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n";
    ASSERT_EQ(mkfifo((home + "/fifo").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", home + "/zero");
    fs::create_symlink(secret, home + "/secret-link");
    fs::create_symlink(home + "/Sub", home + "/SubLink");
    fs::create_directories(home + "/Sub");
    std::ofstream(home + "/Sub/inside.txt") << "inside";
    { std::ofstream huge(home + "/huge"); }
    ASSERT_EQ(truncate((home + "/huge").c_str(), 8LL << 30), 0);  // sparse: costs no disk
    std::ofstream(secret) << "root's";
    chmod(secret.c_str(), 0600);
    fs::create_directories(rootOnly);
    chmod(rootOnly.c_str(), 0700);
    for (const auto& entry : fs::recursive_directory_iterator(home)) lchown(entry.path().c_str(), person.uid(), person.gid());
  }

  testing::TempFolder top{"lv-asuser"};
  std::string home = top.folder() + "/home";
  std::string secret = top.folder() + "/secret";
  std::string rootOnly = top.folder() + "/RootOnly";
  testing::ScratchUser person{"lvasu", home};
  testing::ScratchUser other{"lvaso"};
  Account account;
  Account otherAccount;
};

TEST_F(AsUserTest, AFileIsReadOnlyWhenItIsARegularFileTheAccountMayReadWithinTheBound) {
  const struct {
    std::string path;
    Result expected;
  } cases[] = {
      {home + "/user-dirs.dirs", Result::kOk},
      {home + "/fifo", Result::kNotRegular},        // never opened: nothing waits on a writer
      {"/dev/zero", Result::kNotRegular},
      {home + "/zero", Result::kLink},              // a link, whatever it points at
      {home + "/secret-link", Result::kLink},
      {home + "/SubLink/inside.txt", Result::kLink},  // a link on the way
      {home + "/huge", Result::kTooLarge},          // refused before a byte is read
      {home + "/Sub", Result::kNotRegular},
      {home + "/missing", Result::kMissing},
      {secret, Result::kDenied},                    // root's own
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(ReadFile(account, c.path, 1 << 16, &bytes), c.expected) << c.path;
    if (c.expected != Result::kOk) {
      EXPECT_TRUE(bytes.empty()) << c.path;
    }
  }
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(ReadFile(account, home + "/user-dirs.dirs", 1 << 16, &bytes), Result::kOk);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n");
  EXPECT_EQ(ReadFile(account, home + "/user-dirs.dirs", 8, &bytes), Result::kTooLarge);
  // Another account may not enter the person's home at all; root may read its own file.
  EXPECT_EQ(ReadFile(otherAccount, home + "/user-dirs.dirs", 1 << 16, &bytes), Result::kDenied);
  EXPECT_EQ(ReadFile(ProgramAccount(), secret, 1 << 16, &bytes), Result::kOk);
  // The caller's own rights never changed.
  EXPECT_EQ(syscall(SYS_setfsuid, -1), 0);
  EXPECT_EQ(syscall(SYS_setfsgid, -1), 0);
}

TEST_F(AsUserTest, AFolderIsListedAsTheAccountSeesItWithoutFollowingLinks) {
  std::vector<Entry> entries;
  ASSERT_EQ(ListFolder(account, home, &entries), Result::kOk);
  auto find = [&](const std::string& name) {
    return std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; });
  };
  ASSERT_NE(find("Sub"), entries.end());
  EXPECT_EQ(find("Sub")->kind, Entry::Kind::kFolder);
  EXPECT_TRUE(find("Sub")->mayEnter);
  EXPECT_EQ(find("SubLink")->kind, Entry::Kind::kLink);
  EXPECT_EQ(find("fifo")->kind, Entry::Kind::kOther);
  EXPECT_EQ(find("user-dirs.dirs")->kind, Entry::Kind::kFile);
  EXPECT_TRUE(find("user-dirs.dirs")->mayRead);
  EXPECT_EQ(ListFolder(account, rootOnly, &entries), Result::kDenied);
  EXPECT_EQ(ListFolder(account, home + "/SubLink", &entries), Result::kLink);
  EXPECT_EQ(ListFolder(otherAccount, home, &entries), Result::kDenied);
  EXPECT_EQ(ListFolder(account, home, &entries, 2), Result::kTooLarge);

  Entry entry;
  ASSERT_EQ(Inspect(account, home + "/Sub", &entry), Result::kOk);
  EXPECT_EQ(entry.kind, Entry::Kind::kFolder);
  EXPECT_TRUE(entry.mayEnter);
  ASSERT_EQ(Inspect(account, home + "/zero", &entry), Result::kOk);
  EXPECT_EQ(entry.kind, Entry::Kind::kLink);
  ASSERT_EQ(Inspect(account, rootOnly, &entry), Result::kOk);
  EXPECT_FALSE(entry.mayEnter);
  EXPECT_EQ(Inspect(account, rootOnly + "/x", &entry), Result::kDenied);
}

TEST_F(AsUserTest, WhatIsMadeBelongsToTheAccountAndOnlyWhereItMayWrite) {
  const std::vector<std::uint8_t> bytes = {'o', 'u', 'r', 's'};
  ASSERT_EQ(WriteFile(account, home + "/Sub/backup.lvb", bytes, 0600), Result::kOk);
  ASSERT_EQ(MakeFolder(account, home + "/Made", 0750), Result::kOk);
  int fd = -1;
  ASSERT_EQ(OpenFile(account, home + "/Sub/opened.bin", true, &fd), Result::kOk);
  ASSERT_EQ(write(fd, "abc", 3), 3);
  close(fd);
  const struct {
    std::string path;
    mode_t mode;
  } made[] = {{home + "/Sub/backup.lvb", 0600}, {home + "/Made", 0750}, {home + "/Sub/opened.bin", 0}};
  for (const auto& m : made) {
    struct stat st {};
    ASSERT_EQ(lstat(m.path.c_str(), &st), 0) << m.path;
    EXPECT_EQ(st.st_uid, person.uid()) << m.path;
    EXPECT_EQ(st.st_gid, person.gid()) << m.path;
    if (m.mode != 0) {
      EXPECT_EQ(st.st_mode & 07777, m.mode) << m.path;
    }
  }
  EXPECT_EQ(content(home + "/Sub/backup.lvb"), "ours");
  EXPECT_EQ(content(home + "/Sub/opened.bin"), "abc");
  // Replacing the person's file keeps it theirs; a folder already there is fine.
  ASSERT_EQ(WriteFile(account, home + "/Sub/backup.lvb", std::vector<std::uint8_t>{'n', 'e', 'w'}), Result::kOk);
  EXPECT_EQ(content(home + "/Sub/backup.lvb"), "new");
  EXPECT_EQ(MakeFolder(account, home + "/Made"), Result::kOk);
  // A file made only new never takes a name that is there.
  EXPECT_EQ(WriteNewFile(account, home + "/Sub/backup.lvb", bytes), Result::kExists);
  EXPECT_EQ(content(home + "/Sub/backup.lvb"), "new");
  EXPECT_EQ(WriteNewFile(account, home + "/Sub/zero", bytes), Result::kOk);

  const struct {
    std::string path;
    Result expected;
  } refused[] = {
      {rootOnly + "/planted", Result::kDenied},
      {home + "/secret-link", Result::kLink},  // never written through
      {home + "/SubLink/planted", Result::kLink},
      {home + "/fifo", Result::kNotRegular},
      {home + "/Sub", Result::kNotRegular},
      {home + "/nowhere/planted", Result::kMissing},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(WriteFile(account, r.path, bytes), r.expected) << r.path;
    EXPECT_EQ(OpenFile(account, r.path, true, &fd), r.expected) << r.path;
    EXPECT_EQ(fd, -1);
  }
  EXPECT_EQ(MakeFolder(account, rootOnly + "/Planted"), Result::kDenied);
  EXPECT_EQ(MakeFolder(account, home + "/SubLink"), Result::kLink);
  EXPECT_EQ(MakeFolder(otherAccount, home + "/Theirs"), Result::kDenied);
  EXPECT_FALSE(fs::exists(rootOnly + "/planted"));
  EXPECT_FALSE(fs::exists(home + "/Sub/planted"));
  EXPECT_EQ(content(secret), "root's");
  // Nothing half-made is left beside the files written.
  for (const auto& entry : fs::directory_iterator(home + "/Sub"))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();

  EXPECT_EQ(RemoveFile(account, home + "/Sub/opened.bin"), Result::kOk);
  EXPECT_EQ(RemoveFile(account, home + "/SubLink/inside.txt"), Result::kLink);
  EXPECT_TRUE(fs::exists(home + "/Sub/inside.txt"));
}

// A tree removed with the person's rights: what links lead to, what is
// mounted below and what the person may not remove stay; a FIFO goes as a
// name; nothing waits on a mount that never answers.
TEST_F(AsUserTest, ATreeIsRemovedAsThePersonWithoutFollowingAnything) {
  const std::string tree = home + "/Tree";
  fs::create_directories(tree + "/a/b/c");
  std::ofstream(tree + "/a/b/c/deep.txt") << "deep";
  ASSERT_EQ(mkfifo((tree + "/a/fifo").c_str(), 0644), 0);
  fs::create_symlink(rootOnly, tree + "/a/to-root");
  fs::create_symlink(home + "/Sub", tree + "/to-sub");
  fs::create_directories(tree + "/stuck");
  for (const auto& entry : fs::recursive_directory_iterator(tree)) lchown(entry.path().c_str(), person.uid(), person.gid());
  lchown(tree.c_str(), person.uid(), person.gid());
  std::ofstream(rootOnly + "/kept") << "root's";
  {
    testing::HungMount stuck(tree + "/stuck", person.uid(), person.gid());
    ASSERT_TRUE(stuck.mounted()) << std::strerror(errno);
    // The mount is not entered and cannot go: the rest does.
    EXPECT_EQ(RemoveTree(account, tree), Result::kDenied);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tree)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"stuck"});
  }
  EXPECT_EQ(RemoveTree(account, tree), Result::kOk);
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(rootOnly + "/kept"));
  EXPECT_EQ(content(home + "/Sub/inside.txt"), "inside");

  const struct {
    std::string path;
    Result expected;
  } cases[] = {
      {home + "/SubLink/x", Result::kLink},         // a link on the way
      {home + "/SubLink", Result::kOk},             // the link itself goes, its folder stays
      {rootOnly, Result::kDenied},                  // not the person's to remove
      {home + "/nothing", Result::kOk},             // nothing there: nothing left
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveTree(account, c.path), c.expected) << c.path;
  EXPECT_FALSE(fs::is_symlink(home + "/SubLink"));
  EXPECT_TRUE(fs::is_directory(home + "/Sub"));
  EXPECT_TRUE(fs::exists(rootOnly + "/kept"));
  // A bound on the names: what is past it stays.
  fs::create_directories(home + "/Many");
  for (int i = 0; i < 5; ++i) std::ofstream(home + "/Many/f" + std::to_string(i)) << i;
  for (const auto& entry : fs::recursive_directory_iterator(home + "/Many"))
    lchown(entry.path().c_str(), person.uid(), person.gid());
  lchown((home + "/Many").c_str(), person.uid(), person.gid());
  EXPECT_EQ(RemoveTree(account, home + "/Many", 3), Result::kTooLarge);
  EXPECT_EQ(std::distance(fs::directory_iterator(home + "/Many"), fs::directory_iterator()), 2);
}

// A call that does not end (a hung file system) is given up: the caller goes
// on while the work is still running, and the work finishes on its own.
TEST_F(AsUserTest, AStuckCallNeverHoldsTheCaller) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<uid_t> ranAs;
  std::future<uid_t> ranAsUid = ranAs.get_future();
  EXPECT_FALSE(RunAs(
      account,
      [released, &ranAs] {
        ranAs.set_value(static_cast<uid_t>(syscall(SYS_setfsuid, -1)));
        released.wait();
      },
      50));
  release.set_value();
  EXPECT_EQ(ranAsUid.get(), person.uid());
  bool ran = false;
  EXPECT_TRUE(RunAs(account, [&ran] { ran = true; }));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace lockvane::asuser
