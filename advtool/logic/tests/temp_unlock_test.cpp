// The temporary unlock reaching a running main program over its console
// pipe: the shell's own pipe server and unlock code, with its prompts
// scripted, and a backup of a key made by lvmachine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "advtool/logic/console_client.h"
#include "advtool/logic/tests/support/scratch_key.h"
#include "advtool/logic/key_tokens.h"
#include "core/records/backup_file.h"
#include "core/records/token_store.h"
#include "core/state/lock_state.h"
#include "mainapp/shell/console_pipe.h"
#include "mainapp/shell/tests/shell_fakes.h"
#include "platform/rootsocket/root_socket.h"
#include "platform/text/utf16.h"
#include "testsupport/scratch_user.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"

namespace lockvane::advtool {
namespace {

// Each test starts from ShellFixture's shell and window, with a scratch machine and a key whose
// backup, key.lvb in the machine folder, opens with the password backup-pw.
class TempUnlockTest : public shell::test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // The skip comes only after the base SetUp has run. Everything below needs effective uid 0:
    // the console pipe, and the chown of files handed to another account.
    if (geteuid() != 0) GTEST_SKIP() << "the console pipe is root's";
    m_backup = text::Utf8ToUtf16(m_machine.folder() + "/key.lvb");
    // The fifth argument is the backup's password, and the tests script exactly that string into
    // the BackupFilePassword dialog.
    ASSERT_NO_FATAL_FAILURE(
        test::MakeKeyWithPassword(m_machine.folder(), "a.img", 'K', "AAA111", "backup-pw", u"the hint", m_backup));
  }
  // The main program's pipe server, handing messages to the shell's window.
  std::unique_ptr<shell::ConsolePipeServer> startPipe() {
    // The message is passed by address. This holds only because SendMessageW returns after the
    // window has handled it, before the message goes away.
    auto server = std::make_unique<shell::ConsolePipeServer>(
        shell::ConsolePipeServer::DefaultPath(), [this](const shell::ConsolePipeMessage& message) {
          SendMessageW(window, shell::WM_SHELL_CONSOLE_PIPE, 0, reinterpret_cast<LPARAM>(&message));
        });
    EXPECT_TRUE(server->Start());
    return server;
  }

  // A person at the console with a home in the machine folder, holding a
  // copy of the key's backup of their own.
  void seatPerson() {
    std::filesystem::permissions(m_machine.path(), std::filesystem::perms(0755));
    m_person = std::make_unique<testing::ScratchUser>("lvtuu", (m_machine.path() / "home").string());
    ASSERT_TRUE(m_person->made()) << "useradd failed";
    // The console_user file names the person at the console, and the tool takes that person's
    // rights for paths it is handed.
    std::ofstream(m_machine.path() / "console_user") << m_person->name() << "\n";
    m_personsBackup = m_machine.path() / "home" / "mine.lvb";
    std::filesystem::copy_file(text::Utf16ToUtf8(m_backup), m_personsBackup);
    ASSERT_EQ(chown(m_personsBackup.c_str(), m_person->uid(), m_person->gid()), 0);
  }
  // What the tool keeps in its own folder for handing files over.
  std::vector<std::filesystem::path> toolsCopies() const {
    // Read while the tool works on it: what goes meanwhile is not an error.
    std::vector<std::filesystem::path> left;
    std::error_code error;
    // The error_code overloads end the walk on a missing folder or a vanished entry instead of
    // throwing, and whatever was listed until then is returned.
    std::filesystem::recursive_directory_iterator it(m_machine.path() / "advtool", error), end;
    for (; !error && it != end; it.increment(error)) left.push_back(it->path());
    return left;
  }

  testing::TempMachine m_machine;
  std::u16string m_backup;
  std::unique_ptr<testing::ScratchUser> m_person;
  std::filesystem::path m_personsBackup;
};

TEST_F(TempUnlockTest, CodeNineUnlocksTheRunningProgramProvisionally) {
  EXPECT_FALSE(SendTemporaryUnlock(m_backup)) << "no main program runs yet";
  // Waits for the shell to settle, with no plugin password dialog open and the lock state LOCKED,
  // so the later change to PROVISIONAL can only come from the unlock.
  ASSERT_TRUE(pumpUntil([&] {
    return !impl().SessionOpen(shell::DialogKind::PluginPassword) && impl().m_lockState.load() == LOCK_STATE_LOCKED;
  }));
  auto server = startPipe();
  shell::DialogResult typed;
  typed.result = IDOK;
  typed.password.assign("backup-pw");
  // This is the one answer the backup password dialog gives, and the prompter staying empty shows
  // that no other question was asked.
  dialogs.scripted[shell::DialogKind::BackupFilePassword].push_back(std::move(typed));
  // The call returns true once the message is sent, but the shell changes its lock state later,
  // hence pumpUntil.
  ASSERT_TRUE(SendTemporaryUnlock(m_backup));
  ASSERT_TRUE(pumpUntil([&] { return impl().m_lockState.load() == LOCK_STATE_PROVISIONAL; }));
  EXPECT_TRUE(prompter.questions().empty());
  EXPECT_EQ(impl().m_token.source, static_cast<DWORD>(TOKEN_SOURCE_BACKUP));
  server->Stop();
}

TEST_F(TempUnlockTest, TheProgramIsSentARootOnlyCopyOfWhatThePersonMayReadAndTheCopyGoesAfterwards) {
  ASSERT_NO_FATAL_FAILURE(seatPerson());
  ASSERT_TRUE(pumpUntil([&] {
    return !impl().SessionOpen(shell::DialogKind::PluginPassword) && impl().m_lockState.load() == LOCK_STATE_LOCKED;
  }));
  // The program reads the copy as soon as the message is in, and the tool
  // removes it the moment it was read: the message passes through here on
  // its way, so the copy is looked at before anyone has read it.
  const std::string programsPipe = rootsocket::SocketPath("program");
  // The shell's server listens on a socket of its own, and the test takes the default path the
  // tool sends to. It relays each message on from there, so it can look at the copy before the
  // program reads it.
  auto server = std::make_unique<shell::ConsolePipeServer>(programsPipe, [this](const shell::ConsolePipeMessage& m) {
    SendMessageW(window, shell::WM_SHELL_CONSOLE_PIPE, 0, reinterpret_cast<LPARAM>(&m));
  });
  ASSERT_TRUE(server->Start());
  const int relay = rootsocket::Listen(shell::ConsolePipeServer::DefaultPath());
  ASSERT_GE(relay, 0);
  std::u16string sent;
  bool copyWasPrivate = false;
  std::thread relayer([&] {
    const int in = rootsocket::AcceptFromRoot(relay, 30000);
    const auto bytes = in >= 0 ? rootsocket::ReceiveWithin(in, shell::kPipeMessageMax, 30000) : std::nullopt;
    rootsocket::Close(in);
    const auto message = bytes ? shell::ParseConsolePipeMessage(*bytes) : std::nullopt;
    // Without a parsed message nothing is forwarded, so the shell stays locked and sent stays
    // empty, and the assertions below report both.
    if (!message) return;
    sent = message->path;
    const std::filesystem::path copy = text::Utf16ToUtf8(sent);
    struct stat file{}, folder{};
    // lstat judges a link as a link. The copy must be a plain file of root's with mode 0600,
    // inside a folder of root's with mode 0700.
    copyWasPrivate = lstat(copy.c_str(), &file) == 0 && lstat(copy.parent_path().c_str(), &folder) == 0 &&
                     S_ISREG(file.st_mode) && file.st_uid == 0 && (file.st_mode & 0777) == 0600 &&
                     S_ISDIR(folder.st_mode) && folder.st_uid == 0 && (folder.st_mode & 0777) == 0700;
    const int out = rootsocket::Connect(programsPipe);
    rootsocket::Send(out, bytes->data(), bytes->size());
    rootsocket::Close(out);
  });
  shell::DialogResult typed;
  typed.result = IDOK;
  typed.password.assign("backup-pw");
  dialogs.scripted[shell::DialogKind::BackupFilePassword].push_back(std::move(typed));

  bool done = false;
  // The tool runs on a thread of its own because this thread pumps the shell's window until the
  // unlock shows. done, sent and copyWasPrivate are read only after the joins.
  std::thread tool([&] { done = SendTemporaryUnlockFor(text::Utf8ToUtf16(m_personsBackup.string())); });
  const bool unlocked = pumpUntil([&] { return impl().m_lockState.load() == LOCK_STATE_PROVISIONAL; });
  tool.join();
  relayer.join();
  rootsocket::Close(relay);
  server->Stop();
  EXPECT_TRUE(unlocked);
  EXPECT_TRUE(done);
  EXPECT_EQ(impl().m_token.source, static_cast<DWORD>(TOKEN_SOURCE_BACKUP));
  ASSERT_FALSE(sent.empty());
  EXPECT_NE(sent, text::Utf8ToUtf16(m_personsBackup.string())) << "the person's own path is never sent";
  EXPECT_TRUE(copyWasPrivate) << "root's alone, in a folder of root's, until the program has read it";
  EXPECT_FALSE(std::filesystem::exists(text::Utf16ToUtf8(sent))) << "the copy is gone";
  EXPECT_TRUE(toolsCopies().empty());
}

TEST_F(TempUnlockTest, WhatThePersonMayNotReadIsRefusedThoughRootCould) {
  ASSERT_NO_FATAL_FAILURE(seatPerson());
  namespace fs = std::filesystem;
  const fs::path rootOnly = m_machine.path() / "roots.lvb";  // 0600 root's, in a folder the person passes through
  fs::copy_file(text::Utf16ToUtf8(m_backup), rootOnly);
  fs::permissions(rootOnly, fs::perms(0600));
  // The link belongs to the person, since lchown changes the link and not its target, but it
  // points at the root-only copy.
  const fs::path link = m_machine.path() / "home" / "link.lvb";
  fs::create_symlink(rootOnly, link);
  ASSERT_EQ(lchown(link.c_str(), m_person->uid(), m_person->gid()), 0);
  const fs::path notABackup = m_machine.path() / "home" / "other.lvb";
  // 512 bytes of 'x' that the person may read but that are no backup.
  std::ofstream(notABackup) << std::string(512, 'x');
  ASSERT_EQ(chown(notABackup.c_str(), m_person->uid(), m_person->gid()), 0);

  std::mutex lock;
  std::size_t messages = 0;
  // The count is guarded because the server's callback writes it while this thread reads it after
  // Stop.
  shell::ConsolePipeServer server(shell::ConsolePipeServer::DefaultPath(), [&](const shell::ConsolePipeMessage&) {
    std::lock_guard<std::mutex> guard(lock);
    ++messages;
  });
  ASSERT_TRUE(server.Start());
  // Four refusals: root's file, a link to it, a file that is no backup, and one that does not
  // exist. After each, the tool's folder must hold no leftover copy.
  for (const fs::path& path : {rootOnly, link, notABackup, m_machine.path() / "home" / "missing.lvb"}) {
    EXPECT_FALSE(SendTemporaryUnlockFor(text::Utf8ToUtf16(path.string()), 200)) << path;
    EXPECT_TRUE(toolsCopies().empty()) << path;
  }
  // Gives a late message 100 ms to arrive before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Stop();
  EXPECT_EQ(messages, 0u);
}

TEST_F(TempUnlockTest, APathTheProgramCannotTakeWholeIsNotSent) {
  std::mutex lock;
  std::vector<std::size_t> paths;
  shell::ConsolePipeServer server(shell::ConsolePipeServer::DefaultPath(), [&](const shell::ConsolePipeMessage& m) {
    std::lock_guard<std::mutex> guard(lock);
    paths.push_back(m.path.size());
  });
  ASSERT_TRUE(server.Start());
  // One code unit over the limit: "/" plus TEMP_UNLOCK_PATH_MAX letters is refused.
  EXPECT_FALSE(SendTemporaryUnlock(u"/" + std::u16string(TEMP_UNLOCK_PATH_MAX, u'a')));
  // "/" plus TEMP_UNLOCK_PATH_MAX - 1 letters is exactly TEMP_UNLOCK_PATH_MAX long, the longest
  // length accepted.
  EXPECT_TRUE(SendTemporaryUnlock(u"/" + std::u16string(TEMP_UNLOCK_PATH_MAX - 1, u'a')));
  // Polls up to 500 times at 10 ms, about five seconds, for the message to arrive.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (!paths.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  server.Stop();
  // Exactly one entry, of the full length, shows that the refused path never reached the server
  // and the accepted one was not cut short.
  EXPECT_EQ(paths, std::vector<std::size_t>{TEMP_UNLOCK_PATH_MAX}) << "the longest path arrives whole";
}

}  // namespace
}  // namespace lockvane::advtool
