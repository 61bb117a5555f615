// Start-up rules: one instance, the service account, language offsets.
#include "mainapp/shell/startup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/records/pc_settings.h"
#include "mainapp/shell/shell_text.h"
#include "platform/mfc/string_table.h"
#include "testsupport/temp_machine.h"
#include "platform/text/utf16.h"

namespace lockvane::shell {
namespace {

TEST(Startup, ASecondInstanceFindsTheLockTaken) {
  testing::TempMachine machine;
  const std::string path = SingleInstance::DefaultPath();
  {
    SingleInstance first(path);
    EXPECT_TRUE(first.held());
    EXPECT_FALSE(first.alreadyRunning());
    // Another process, as a second start would be.
    const pid_t child = ::fork();
    if (child == 0) {
      SingleInstance second(path);
      // It knows whom to name: the process that holds the lock.
      _exit(second.alreadyRunning() && second.holder() == ::getppid() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  SingleInstance again(path);
  EXPECT_TRUE(again.held());
}

// Whether the program runs, as another program sees it: only a held lock
// counts, and looking leaves the lock free for a program that starts.
TEST(Startup, AHeldLockIsSeenWithoutTakingIt) {
  testing::TempMachine machine;
  const std::string path = SingleInstance::DefaultPath();
  EXPECT_FALSE(SingleInstance::IsHeld(path)) << "no lock file yet";
  {
    SingleInstance program(path);
    ASSERT_TRUE(program.held());
    EXPECT_TRUE(SingleInstance::IsHeld(path));
  }
  EXPECT_FALSE(SingleInstance::IsHeld(path)) << "the file stays, the lock went with its program";
  EXPECT_FALSE(SingleInstance::IsHeld(machine.folder())) << "a folder is no lock";
  SingleInstance next(path);
  EXPECT_TRUE(next.held());
}

TEST(Startup, OnlyTheServiceAccountRuns) {
  struct Case {
    const char* name;
    bool allowed;
  } cases[] = {{"SYSTEM", true},       {"system", false},   {"SYSTEM ", false}, {"Administrator", false},
               {"", false},            {"SYSTEMX", false}};
  for (const auto& c : cases) EXPECT_EQ(IsServiceAccountName(c.name, 32), c.allowed) << c.name;
  // A name that does not fit the 32-unit buffer is not read whole.
  EXPECT_FALSE(IsServiceAccountName(std::string(32, 'S').c_str(), 32));
  EXPECT_EQ(IsServiceAccount(), ::getuid() == 0);
}

TEST(Startup, LanguageOffsets) {
  struct Case {
    DWORD language;
    int offset;
  } cases[] = {{1, 0}, {2, 2000}, {0, 1000}, {3, 1000}, {0xFFFFFFFF, 1000}};
  for (const auto& c : cases) EXPECT_EQ(LanguageStringOffset(c.language), c.offset) << c.language;

  static const mfc::StringEntry kEntries[] = {{2901, "zh-TW"}, {3901, "English"}, {4901, "zh-CN"}, {3902, "only English"}};
  mfc::AddStringTable(kEntries);
  const DWORD saved = g_language;
  g_language = 1;
  EXPECT_EQ(text::Utf16ToUtf8(ShellText(2901)), "zh-TW");
  g_language = 2;
  EXPECT_EQ(text::Utf16ToUtf8(ShellText(2901)), "zh-CN");
  g_language = 7;
  EXPECT_EQ(text::Utf16ToUtf8(ShellText(2901)), "English");
  // A missing number keeps the old text; another language's copy is not used.
  g_language = 2;
  std::u16string text = u"old";
  EXPECT_FALSE(LoadShellText(2902, text));
  EXPECT_EQ(text, u"old");
  g_language = 0;
  EXPECT_TRUE(LoadShellText(2902, text));
  EXPECT_EQ(text, u"only English");
  g_language = saved;
}

}  // namespace
}  // namespace lockvane::shell
