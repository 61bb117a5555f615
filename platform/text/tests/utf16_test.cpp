/*
 * Tests the UTF-8 and UTF-16 conversions and helpers. It covers round trips, including a four-byte
 * sequence that must become a surrogate pair, and U+FFFD for malformed input in both directions.
 * It also covers bounded length, ASCII-only case folding and NUL-terminated copying into fixed
 * fields.
 */
#include "platform/text/utf16.h"

#include <gtest/gtest.h>

using namespace lockvane::text;

TEST(Utf16, RoundTripsAcrossPlanes) {
  const std::string samples[] = {"", "abc", "安全盒", "Ünïcödé", "\xF0\x9F\x94\x91 key"};
  for (const auto& s : samples) EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s) << s;
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x94\x91"), std::u16string(u"\xD83D\xDD11"));
}

TEST(Utf16, BadInputBecomesReplacementCharacter) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  const Case cases[] = {
      {"\xFF", u"\xFFFD"},            // not a lead byte
      {"a\xC3", u"a\xFFFD"},          // cut short
      {"\xC0\x80", u"\xFFFD"},        // overlong NUL
      {"\xED\xA0\x80", u"\xFFFD"},    // encoded surrogate
      {"\xE4\xB8x", u"\xFFFDx"},      // continuation missing
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out);
  // A lone high surrogate has no pair to decode, so it becomes the UTF-8 form of U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(Utf16, LengthStopsAtMax) {
  const char16_t noNul[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(U16Length(noNul, 3), 3u);
  // The count stops at the NUL after two units even though the limit is 33; a null pointer counts
  // as zero.
  EXPECT_EQ(U16Length(u"ab", 33), 2u);
  EXPECT_EQ(U16Length(nullptr), 0u);
}

TEST(Utf16, CompareFoldsAsciiOnly) {
  EXPECT_TRUE(U16EqualsNoCase(u"SOFTWARE\\Quelmar", u"software\\quelmar"));
  EXPECT_FALSE(U16EqualsNoCase(u"abc", u"abcd"));
  EXPECT_LT(U16CompareNoCase(u"A", u"b"), 0);
  EXPECT_FALSE(U16EqualsNoCase(u"\x00C4", u"\x00E4"));
}

TEST(Utf16, CopyToFieldAlwaysLeavesNul) {
  char16_t field[4];
  EXPECT_TRUE(U16CopyToField(field, 4, u"abc"));
  EXPECT_EQ(std::u16string(field), u"abc");
  EXPECT_FALSE(U16CopyToField(field, 4, u"abcdef"));
  // After the failed copy, the field still holds a NUL-terminated abc.
  EXPECT_EQ(std::u16string(field), u"abc");
}
