/*
 * Checks the tool's start-up helpers: the mode taken from the command line, the language chosen
 * from a language id, and which Data and Backup folders the tool offers. The folder cases build
 * folders in a scratch machine and record the install path with lvmachine. They also check
 * lvmachine's own report of that path.
 */
#include "advtool/logic/tool_startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text/utf16.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"

namespace lockvane::advtool {
namespace {

TEST(ToolStartup, OnlyASingleArgumentCountsInAnyCase) {
  EXPECT_EQ(ParseToolArguments({}), ToolMode::kNormal);
  EXPECT_EQ(ParseToolArguments({"-tEMPuNLOCK"}), ToolMode::kTempUnlock);
  EXPECT_EQ(ParseToolArguments({"-UPDATEOFFICIAL"}), ToolMode::kUpdateOfficial);
  // Two arguments give the normal mode even when the first one matches.
  EXPECT_EQ(ParseToolArguments({"-UpdateOfficial", "x"}), ToolMode::kNormal);
  EXPECT_EQ(ParseToolArguments({"-other"}), ToolMode::kNormal);
}

TEST(ToolStartup, LanguageOfTheUser) {
  EXPECT_EQ(LanguageFromLangId(1028), 1u);
  for (unsigned id : {2052u, 3076u, 4100u, 5124u}) EXPECT_EQ(LanguageFromLangId(id), 2u) << id;
  EXPECT_EQ(LanguageFromLangId(1033), 0u);
}

TEST(ToolStartup, DefaultFoldersBesideTheTool) {
  testing::TempMachine machine;
  const std::u16string tool = text::Utf8ToUtf16(machine.folder() + "/tool/");
  std::filesystem::create_directories(machine.folder() + "/tool/Data");
  EXPECT_EQ(GetDefaultFolder(0, tool), tool + u"Data");
  // No Backup folder exists anywhere here, so the answer is empty.
  EXPECT_EQ(GetDefaultFolder(1, tool), u"");
}

// The machine's install path (the main program's folder, as the machine
// preparation records it) comes before the tool's own folder: the key's
// backups the main program made are found there.
TEST(ToolStartup, DefaultFoldersUnderTheInstallPathFirst) {
  testing::TempMachine machine;
  const std::string program = machine.makeFolder("Program Files/Lockvane");
  const std::u16string tool = text::Utf8ToUtf16(machine.folder() + "/tool/");
  std::filesystem::create_directories(machine.folder() + "/tool/Data");
  std::filesystem::create_directories(machine.folder() + "/tool/Backup");
  std::string out;
  ASSERT_EQ(testing::RunShell(std::string(LVMACHINE) + " install-path '" + program + "' 2>&1", &out), 0) << out;
  // Without its own Data folder yet, the tool's is next.
  EXPECT_EQ(GetDefaultFolder(0, tool), tool + u"Data");
  // Once the program's Data folder exists it wins over the tool's. Its Backup folder is still
  // missing, so the tool's Backup is used next.
  std::filesystem::create_directories(program + "/Data");
  EXPECT_EQ(GetDefaultFolder(0, tool), text::Utf8ToUtf16(program + "/Data"));
  EXPECT_EQ(GetDefaultFolder(1, tool), tool + u"Backup");
  // Asked without a path, lvmachine prints the path it recorded, and a relative path is refused.
  ASSERT_EQ(testing::RunShell(std::string(LVMACHINE) + " install-path 2>&1", &out), 0) << out;
  EXPECT_EQ(out, program + "\n");
  EXPECT_NE(testing::RunShell(std::string(LVMACHINE) + " install-path relative/folder 2>&1", &out), 0);
}

}  // namespace
}  // namespace lockvane::advtool
