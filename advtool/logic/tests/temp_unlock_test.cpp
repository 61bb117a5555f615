// The temporary unlock reaching a running main program over its console
// pipe: the shell's own pipe server and unlock code, with its prompts
// scripted, and a backup of a key made by lvmachine.
#include <gtest/gtest.h>

#include <filesystem>

#include "advtool/logic/console_client.h"
#include "advtool/logic/tests/support/scratch_key.h"
#include "advtool/logic/key_tokens.h"
#include "core/records/backup_file.h"
#include "core/records/token_store.h"
#include "core/state/lock_state.h"
#include "mainapp/shell/console_pipe.h"
#include "mainapp/shell/tests/shell_fakes.h"
#include "platform/text/utf16.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"

namespace lockvane::advtool {
namespace {

class TempUnlockTest : public shell::test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "the console pipe is root's";
    m_backup = text::Utf8ToUtf16(m_machine.folder() + "/key.lvb");
    ASSERT_NO_FATAL_FAILURE(
        test::MakeKeyWithPassword(m_machine.folder(), "a.img", 'K', "AAA111", "backup-pw", u"the hint", m_backup));
  }
  // The main program's pipe server, handing messages to the shell's window.
  std::unique_ptr<shell::ConsolePipeServer> startPipe() {
    auto server = std::make_unique<shell::ConsolePipeServer>(
        shell::ConsolePipeServer::DefaultPath(), [this](const shell::ConsolePipeMessage& message) {
          SendMessageW(window, shell::WM_SHELL_CONSOLE_PIPE, 0, reinterpret_cast<LPARAM>(&message));
        });
    EXPECT_TRUE(server->Start());
    return server;
  }

  testing::TempMachine m_machine;
  std::u16string m_backup;
};

TEST_F(TempUnlockTest, CodeNineUnlocksTheRunningProgramProvisionally) {
  EXPECT_FALSE(SendTemporaryUnlock(m_backup)) << "no main program runs yet";
  ASSERT_TRUE(pumpUntil([&] {
    return !impl().SessionOpen(shell::DialogKind::PluginPassword) && impl().m_lockState.load() == LOCK_STATE_LOCKED;
  }));
  auto server = startPipe();
  shell::DialogResult typed;
  typed.result = IDOK;
  typed.password.assign("backup-pw");
  dialogs.scripted[shell::DialogKind::BackupFilePassword].push_back(std::move(typed));
  ASSERT_TRUE(SendTemporaryUnlock(m_backup));
  ASSERT_TRUE(pumpUntil([&] { return impl().m_lockState.load() == LOCK_STATE_PROVISIONAL; }));
  EXPECT_TRUE(prompter.questions().empty());
  EXPECT_EQ(impl().m_token.source, static_cast<DWORD>(TOKEN_SOURCE_BACKUP));
  server->Stop();
}

TEST_F(TempUnlockTest, APathTheProgramCannotTakeWholeIsNotSent) {
  std::mutex lock;
  std::vector<std::size_t> paths;
  shell::ConsolePipeServer server(shell::ConsolePipeServer::DefaultPath(), [&](const shell::ConsolePipeMessage& m) {
    std::lock_guard<std::mutex> guard(lock);
    paths.push_back(m.path.size());
  });
  ASSERT_TRUE(server.Start());
  EXPECT_FALSE(SendTemporaryUnlock(u"/" + std::u16string(TEMP_UNLOCK_PATH_MAX, u'a')));
  EXPECT_TRUE(SendTemporaryUnlock(u"/" + std::u16string(TEMP_UNLOCK_PATH_MAX - 1, u'a')));
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (!paths.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  server.Stop();
  EXPECT_EQ(paths, std::vector<std::size_t>{TEMP_UNLOCK_PATH_MAX}) << "the longest path arrives whole";
}

}  // namespace
}  // namespace lockvane::advtool
