#include "advtool/logic/tool_startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text/utf16.h"
#include "testsupport/temp_machine.h"

namespace lockvane::advtool {
namespace {

TEST(ToolStartup, OnlyASingleArgumentCountsInAnyCase) {
  EXPECT_EQ(ParseToolArguments({}), ToolMode::kNormal);
  EXPECT_EQ(ParseToolArguments({"-tEMPuNLOCK"}), ToolMode::kTempUnlock);
  EXPECT_EQ(ParseToolArguments({"-UPDATEOFFICIAL"}), ToolMode::kUpdateOfficial);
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
  EXPECT_EQ(GetDefaultFolder(1, tool), u"");
}

}  // namespace
}  // namespace lockvane::advtool
