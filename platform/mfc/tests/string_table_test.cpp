/*
 * Checks that texts are looked up by number plus a language offset, with no fallback to another
 * language, and that registered dialog templates and their controls are found by number.
 */
#include "platform/mfc/dialog_template.h"
#include "platform/mfc/string_table.h"

#include <gtest/gtest.h>

namespace lockvane::mfc {
namespace {

const StringEntry kTexts[] = {
    {3001, "\xe4\xb8\xad"},  // a Chinese copy
    {4001, "English"},
    {4002, "Only English"},
};

TEST(StringTable, MissingNumberKeepsTheOldTextInEveryLanguage) {
  // The offset is added to the number. 3001 + 0 finds 3001, 3002 + 2000 looks for the absent 5002
  // and fails, and 3002 + 1000 finds 4002.
  AddStringTable(kTexts);
  std::u16string text = u"old";
  EXPECT_FALSE(LoadString(9999, text));
  EXPECT_EQ(text, u"old");

  EXPECT_TRUE(LoadText(3001, 0, text));
  EXPECT_EQ(text, u"\u4e2d");

  // No copy in the chosen language: the English one is not shown instead.
  text = u"old";
  EXPECT_FALSE(LoadText(3002, 2000, text));
  EXPECT_EQ(text, u"old");
  EXPECT_TRUE(LoadText(3002, 1000, text));
  EXPECT_EQ(text, u"Only English");
}

TEST(DialogTemplate, RegisteredTemplatesAreFoundByNumberAndControl) {
  RegisterDialogTemplate({77, 0, 200, 100, {{1, ControlKind::DefButton, {10, 10, 80, 28}, 0, 4001}}});
  const DialogTemplate* found = FindDialogTemplate(77);
  ASSERT_NE(found, nullptr);
  ASSERT_NE(FindControl(*found, 1), nullptr);
  EXPECT_EQ(FindControl(*found, 1)->rect.width, 80);
  EXPECT_EQ(FindControl(*found, 2), nullptr);
  EXPECT_EQ(FindDialogTemplate(78), nullptr);
}

}  // namespace
}  // namespace lockvane::mfc
