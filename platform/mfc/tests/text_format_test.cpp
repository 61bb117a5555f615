/*
 * Checks FormatText against printf results for the conversions, flags and widths the texts use. It
 * also checks that a format which does not match its arguments prints nothing, or prints the
 * argument as text, instead of reading further.
 */
#include "platform/mfc/text_format.h"

#include <gtest/gtest.h>

#include <string>

namespace lockvane::mfc {
namespace {

TEST(TextFormat, SystemTextsFormatAsPrintfWould) {
  EXPECT_EQ(FormatText(u"Time Left Of Lock Hint: %d h %d min %d s ", 5, 0, 0),
            u"Time Left Of Lock Hint: 5 h 0 min 0 s ");
  EXPECT_EQ(FormatText(u"Safetybox [%c:] is failed to be locked.", 'K'),
            u"Safetybox [K:] is failed to be locked.");
  EXPECT_EQ(FormatText(u"%s [%c:]", std::u16string(u"\u4e2d\u6587"), u'E'), u"\u4e2d\u6587 [E:]");
  EXPECT_EQ(FormatText(u"%ls and %S", u"wide", "narrow \xc3\xa9"), u"wide and narrow \u00e9");
  // Zero padding goes after the minus sign, so -7 in width 4 gives -007, and %u of -1 prints the
  // low 32 bits as unsigned.
  EXPECT_EQ(FormatText(u"100%% [%02X] [%-4d] [%04d] [%5s] [%u]", 10, 7, -7, u"ab", -1),
            u"100% [0A] [7   ] [-007] [   ab] [4294967295]");
}

TEST(TextFormat, MismatchedTextsNeverReadPastTheirArguments) {
  struct Case {
    std::u16string format;
    std::u16string expected;
  } cases[] = {
      {u"[%s] [%d] [%s]", u"[x] [] []"},         // fewer arguments than conversions
      {u"%d%", u"x%"},                            // lone percent at the end
      {u"%q %s", u"%q x"},                        // unknown conversion is kept, uses nothing
      {u"%c", u"x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatText(c.format, u"x"), c.expected) << std::string(c.format.begin(), c.format.end());
  }
  // A conversion of the wrong kind prints the argument as it is: the number 42 under %s and the
  // text under %d.
  EXPECT_EQ(FormatText(u"%s and %d", 42, u"text"), u"42 and text");
  EXPECT_EQ(FormatText(u"%d", static_cast<const char16_t*>(nullptr)), u"");
}

}  // namespace
}  // namespace lockvane::mfc
