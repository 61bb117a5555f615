// The tool's tables: every text in the three languages, with the same
// conversions in the same order as the English one.
#include "advtool/strings/advtool_strings.h"

#include <gtest/gtest.h>

#include <map>

namespace lockvane::advtool {
namespace {

// Collects the letter after each '%', skipping any digit width, so "%5d of %s" gives "ds" and "%%"
// gives "%"; a '%' followed only by digits or at the very end adds nothing.
std::string conversions(const char* text) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    if (*p != '%') continue;
    ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == 0) break;
    out += *p;
  }
  return out;
}

TEST(AdvancedToolStrings, EveryTextInEveryLanguageWithTheSameConversions) {
  std::map<int, const char*> table;
  for (const auto& e : AdvancedToolStrings()) {
    EXPECT_TRUE(table.emplace(e.id, e.text).second) << "twice: " << e.id;
  }
  // For each base number the English entry at +1000 sets the expected letters, which may only be
  // d, s, c or %; the +0 and +2000 entries must exist, be non-empty and carry the same letters in
  // the same order.
  for (int base : AdvancedToolTextNumbers()) {
    ASSERT_TRUE(table.count(base + 1000)) << "English " << base;
    const std::string english = conversions(table[base + 1000]);
    for (const auto& p : english) EXPECT_NE(std::string("dsc%").find(p), std::string::npos) << base;
    for (int offset : {0, 2000}) {
      ASSERT_TRUE(table.count(base + offset)) << "language +" << offset << " lacks " << base;
      EXPECT_EQ(conversions(table[base + offset]), english) << base << " +" << offset;
      EXPECT_NE(std::string(table[base + offset]), "") << base;
    }
  }
  // Three entries per base with no duplicate ids means the tables hold nothing besides the listed
  // texts.
  EXPECT_EQ(table.size(), AdvancedToolTextNumbers().size() * 3);
}

TEST(AdvancedToolStrings, LanguageOffsetsAndLoading) {
  RegisterAdvancedToolStrings();
  EXPECT_EQ(ToolLanguageOffset(0), 1000);
  EXPECT_EQ(ToolLanguageOffset(1), 0);
  EXPECT_EQ(ToolLanguageOffset(2), 2000);
  // A language number other than 1 or 2 falls back to English.
  EXPECT_EQ(ToolLanguageOffset(7), 1000);
  const DWORD saved = g_toolLanguage;
  g_toolLanguage = 0;
  EXPECT_EQ(ToolText(2019), u"Exit");
  g_toolLanguage = 2;
  EXPECT_EQ(ToolText(2052), u"取消");
  g_toolLanguage = saved;
}

}  // namespace
}  // namespace lockvane::advtool
