/*
 * Checks the wire codec end to end. A CallTable numbers a small interface, PutCall encodes calls,
 * and Dispatch decodes them onto a recorder. Malformed messages, cut texts and fixed buffers are
 * tested against the Reader's limits.
 */
#include "platform/desktop/wire.h"

#include <gtest/gtest.h>

namespace lockvane::desktop {
namespace {

// A small interface to number: the table is all the wire knows of it.
class Sample {
 public:
  virtual ~Sample() = default;
  virtual void Text(int id, std::u16string_view text) = 0;
  virtual void Flags(bool a, unsigned b, char16_t c) = 0;
  virtual int Sum(int a, int b) = 0;
  virtual void Rows(const std::vector<std::u16string>& rows) = 0;
};

using SampleCalls = CallTable<&Sample::Text, &Sample::Flags, &Sample::Sum, &Sample::Rows>;

struct Recorder : Sample {
  void Text(int id, std::u16string_view text) override {
    lastId = id;
    lastText = text;
  }
  void Flags(bool a, unsigned b, char16_t c) override {
    flag = a;
    number = b;
    unit = c;
  }
  int Sum(int a, int b) override { return a + b; }
  void Rows(const std::vector<std::u16string>& r) override { rows = r; }
  int lastId = 0;
  std::u16string lastText;
  bool flag = false;
  unsigned number = 0;
  char16_t unit = 0;
  std::vector<std::u16string> rows;
};

TEST(Wire, EachMethodHasItsNumberAndItsArgumentsComeBackWhole) {
  static_assert(SampleCalls::IdOf<&Sample::Text>() == 0 && SampleCalls::IdOf<&Sample::Rows>() == 3);
  Recorder target;
  Writer w;
  // -7 travels as the u32 0xFFFFFFF9 and comes back through i32's cast. The key character is a
  // surrogate pair, sent as two units.
  SampleCalls::PutCall<&Sample::Text>(w, -7, std::u16string_view(u"caf\u00e9 \U0001F511"));
  Reader r(w.bytes());
  ASSERT_TRUE(SampleCalls::Dispatch(target, r));
  EXPECT_EQ(target.lastId, -7);
  EXPECT_EQ(target.lastText, u"caf\u00e9 \U0001F511");

  Writer flags;
  // These are the top of unsigned and a character sent as a single u16.
  SampleCalls::PutCall<&Sample::Flags>(flags, true, 0xFFFFFFFFu, u'\u2022');
  Reader rf(flags.bytes());
  ASSERT_TRUE(SampleCalls::Dispatch(target, rf));
  EXPECT_TRUE(target.flag);
  EXPECT_EQ(target.number, 0xFFFFFFFFu);
  EXPECT_EQ(target.unit, u'\u2022');

  Writer rows;
  // The empty middle row is a count of 0 with no units after it.
  SampleCalls::PutCall<&Sample::Rows>(rows, std::vector<std::u16string>{u"a", u"", u"ccc"});
  Reader rr(rows.bytes());
  ASSERT_TRUE(SampleCalls::Dispatch(target, rr));
  EXPECT_EQ(target.rows, (std::vector<std::u16string>{u"a", u"", u"ccc"}));
}

TEST(Wire, AResultGoesToTheReply) {
  Recorder target;
  Writer w;
  SampleCalls::PutCall<&Sample::Sum>(w, 40, 2);
  Reader r(w.bytes());
  Writer reply;
  // Sum returns int, so invoke Puts it as an i32 into reply; finished below shows the reply is
  // exactly those 4 bytes.
  ASSERT_TRUE(SampleCalls::Dispatch(target, r, &reply));
  Reader answer(reply.bytes());
  std::int32_t sum = 0;
  ASSERT_TRUE(answer.i32(sum));
  EXPECT_EQ(sum, 42);
  EXPECT_TRUE(answer.finished());
}

// Every message that is not exactly one call is refused and calls nothing.
TEST(Wire, ShortLongAndStrangeMessagesCallNothing) {
  Writer good;
  SampleCalls::PutCall<&Sample::Text>(good, 5, std::u16string_view(u"hello"));
  const std::vector<std::uint8_t> bytes = good.bytes();

  std::vector<std::vector<std::uint8_t>> bad;
  // Every prefix from 0 bytes up to one byte short of the whole message; each must run out in
  // take.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) bad.emplace_back(bytes.begin(), bytes.begin() + cut);
  auto longer = bytes;
  longer.push_back(0);
  // One trailing byte fails because invoke requires finished after the arguments.
  bad.push_back(longer);
  // Id 9 is at or above kSize 4, and 0xFFFF is 65535.
  bad.push_back({9, 0});                                   // no such method
  bad.push_back({0xFF, 0xFF});                             // nor this one
  // Id 1 is Flags; its bool byte is 2, which Get refuses because it is above 1.
  bad.push_back({1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0});        // a bool of 2
  // A text that claims more units than the limit, and one that claims more than there are.
  bad.push_back({0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  // Id 0, int 1, then a count of 16 units that needs 32 bytes where only 2 follow.
  bad.push_back({0, 0, 1, 0, 0, 0, 0x10, 0, 0, 0, 'a', 0});
  // A list that claims more rows than allowed.
  bad.push_back({3, 0, 0xFF, 0xFF, 0xFF, 0x7F});
  for (const auto& message : bad) {
    Recorder target;
    Reader r(message);
    EXPECT_FALSE(SampleCalls::Dispatch(target, r)) << message.size();
    // Fields stay at their defaults because invoke reads every argument before calling.
    EXPECT_EQ(target.lastId, 0);
    EXPECT_TRUE(target.rows.empty());
  }
}

TEST(Wire, ALongTextIsCutBeforeALoneLeadUnit) {
  std::u16string text(kMaxTextUnits - 1, u'x');
  // The lead unit sits at index 8191 and the trail at 8192. A cut to 8192 units would end on the
  // lead, so Writer drops it and leaves 8191.
  text += u"\U0001F511";  // the pair straddles the limit
  Writer w;
  w.text(text);
  Reader r(w.bytes());
  std::u16string back;
  ASSERT_TRUE(r.text(back));
  EXPECT_EQ(back.size(), kMaxTextUnits - 1);
  EXPECT_TRUE(r.finished());
}

TEST(Wire, TextIntoKeepsToItsBuffer) {
  Writer w;
  w.text(u"secret");
  // Seven slots hold the six units plus the NUL.
  char16_t out[7];
  std::size_t units = 0;
  Reader fits(w.bytes());
  ASSERT_TRUE(fits.textInto(out, 7, units));
  EXPECT_EQ(std::u16string(out), u"secret");
  EXPECT_EQ(units, 6u);
  Reader tooSmall(w.bytes());
  // Capacity 6 needs fewer than 6 units, so six fail.
  EXPECT_FALSE(tooSmall.textInto(out, 6, units));
}

}  // namespace
}  // namespace lockvane::desktop
