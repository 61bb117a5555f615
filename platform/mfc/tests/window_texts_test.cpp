/*
 * Checks that the window-text table holds each number from kFirstWindowText to kLastWindowText at
 * offsets 0, 1000 and 2000 exactly once, each with non-empty text. It also checks that WindowText
 * picks a language by its offset.
 */
#include "platform/mfc/window_texts.h"

#include <gtest/gtest.h>

#include <set>

namespace lockvane::mfc {
namespace {

TEST(WindowTexts, EveryNumberInEveryLanguageAndNothingElse) {
  std::set<int> expected;
  for (int offset : {0, 1000, 2000})
    for (int base = kFirstWindowText; base <= kLastWindowText; ++base) expected.insert(base + offset);
  std::set<int> found;
  for (const StringEntry& entry : WindowTexts()) {
    EXPECT_TRUE(found.insert(entry.id).second) << "twice: " << entry.id;
    EXPECT_NE(entry.text[0], '\0') << entry.id;
  }
  EXPECT_EQ(found, expected);
}

TEST(WindowTexts, EachLanguageByItsOffsetAndEnglishForAnyOther) {
  const struct {
    int base;
    int offset;
    const char16_t* text;
  } cases[] = {
      {kTextYes, 1000, u"&Yes"},          {kTextYes, 0, u"是(&Y)"},        {kTextCancel, 2000, u"取消"},
      {kTextMessageCaption, 0, u"訊息"},  {kTextMessageCaption, 2000, u"消息"},
      {kTextDocumentsFolder, 2000, u"文档"}, {kTextDesktopFolder, 1000, u"Desktop"},
      {kTextOk, 3000, u"OK"},             {kTextOk, -1, u"OK"},
  };
  // Offsets 3000 and -1 have no table of their own and give the offset-1000 text. A number past
  // kLastWindowText gives an empty text.
  for (const auto& c : cases) EXPECT_EQ(WindowText(c.base, c.offset), c.text) << c.base << "+" << c.offset;
  EXPECT_EQ(WindowText(kLastWindowText + 1, 1000), u"");
}

}  // namespace
}  // namespace lockvane::mfc
