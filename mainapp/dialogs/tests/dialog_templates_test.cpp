// Every template of the main program's dialogs: registered by number, its
// texts present in English, and laid out tidily (inside the window, on the
// 4-pixel half grid, with margins, and no two shown controls on top of each
// other).
#include "mainapp/dialogs/templates/dialog_templates.h"

#include <gtest/gtest.h>

#include <set>

#include "mainapp/dialogs/templates/layout.h"
#include "mainapp/strings/main_program_strings.h"
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {
namespace {

using lockvane::mfc::ControlKind;
using lockvane::mfc::ControlTemplate;
using lockvane::mfc::DialogTemplate;

// Each number is a registered template that becomes one instance of the parametrised tests below.
const int kTemplateIds[] = {1100, 2810, 2000, 196, 1700, 2890, 237, 1400, 1300, 1600,
                             1200, 1216, 1217, 2840, 2710, 2860, 2870};

class DialogTemplatesTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    RegisterMainProgramStrings();
    RegisterMainProgramDialogs();
    // Registration happens before the lookup. The ASSERT stops just this instance when the number
    // has no template.
    t = lockvane::mfc::FindDialogTemplate(GetParam());
    ASSERT_NE(t, nullptr);
  }
  const DialogTemplate* t = nullptr;
};

// Rectangles are half-open, so touching edges do not count: a control at x 16 with width 40 ends
// at 56, and one starting at 56 is clear of it.
bool Overlap(const lockvane::mfc::Rect& a, const lockvane::mfc::Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// A background picture covering the whole window, or a frame around others.
bool Behind(const ControlTemplate& c, const DialogTemplate& t) {
  // Group boxes always count as behind. A picture counts only when its size equals the window's
  // exactly.
  return c.kind == ControlKind::GroupBox ||
         (c.kind == ControlKind::Picture && c.rect.width == t.width && c.rect.height == t.height);
}

TEST_P(DialogTemplatesTest, EveryTextNumberHasAnEnglishText) {
  // A zero text number means the caption or control has no text, so it is not looked up.
  if (t->captionId != 0) {
    EXPECT_FALSE(LoadMainText(t->captionId, 0).empty()) << t->captionId;
  }
  for (const ControlTemplate& c : t->controls) {
    if (c.textId != 0) {
      EXPECT_FALSE(LoadMainText(c.textId, 0).empty()) << "control " << c.id << " text " << c.textId;
    }
  }
}

TEST_P(DialogTemplatesTest, ControlNumbersAreUnique) {
  std::set<int> ids;
  for (const ControlTemplate& c : t->controls) {
    // Controls with the kUnaddressed number may repeat, since nothing refers to them.
    if (c.id != kUnaddressed) {
      EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    }
  }
}

TEST_P(DialogTemplatesTest, ControlsSitOnTheGridInsideTheMargins) {
  for (const ControlTemplate& c : t->controls) {
    const auto& r = c.rect;
    EXPECT_GT(r.width, 0) << c.id;
    EXPECT_GT(r.height, 0) << c.id;
    for (int v : {r.x, r.y, r.width, r.height}) {
      // A control 2 high skips all four grid checks, its position too. Otherwise x 18 fails, since
      // 18 % 4 is 2.
      if (r.height != 2) {  // etched lines are 2 high
        EXPECT_EQ(v % 4, 0) << "control " << c.id;
      }
    }
    // Only full-window pictures skip the margins. Group boxes still have to keep them.
    if (Behind(c, *t) && c.kind == ControlKind::Picture) continue;
    EXPECT_GE(r.x, 16) << c.id;
    EXPECT_GE(r.y, 12) << c.id;
    // Right and bottom keep 16 clear. In a window 300 wide, a control's right edge may reach 284
    // at most.
    EXPECT_LE(r.x + r.width, t->width - 16) << c.id;
    EXPECT_LE(r.y + r.height, t->height - 16) << c.id;
  }
}

TEST_P(DialogTemplatesTest, ShownControlsDoNotOverlap) {
  for (std::size_t i = 0; i < t->controls.size(); ++i) {
    for (std::size_t j = i + 1; j < t->controls.size(); ++j) {
      const ControlTemplate& a = t->controls[i];
      const ControlTemplate& b = t->controls[j];
      // If either control is hidden, the pair is skipped.
      if ((a.style | b.style) & lockvane::mfc::kHidden) continue;
      if (Behind(a, *t) || Behind(b, *t)) continue;
      EXPECT_FALSE(Overlap(a.rect, b.rect)) << a.id << " and " << b.id;
    }
  }
}

TEST_P(DialogTemplatesTest, ButtonsOfARowShareTheirTopAndHeight) {
  std::vector<const ControlTemplate*> buttons;
  for (const ControlTemplate& c : t->controls) {
    if (c.kind == ControlKind::Button || c.kind == ControlKind::DefButton) buttons.push_back(&c);
  }
  // Buttons side by side (their heights meet) form a row.
  for (const ControlTemplate* a : buttons) {
    for (const ControlTemplate* b : buttons) {
      // Two buttons share a row when their vertical spans overlap. Buttons under 28 high are left
      // out of the check.
      const bool sameRow = a->rect.y < b->rect.y + b->rect.height && b->rect.y < a->rect.y + a->rect.height;
      if (a == b || !sameRow || a->rect.height < 28 || b->rect.height < 28) continue;
      EXPECT_EQ(a->rect.y, b->rect.y) << a->id << " and " << b->id;
      EXPECT_EQ(a->rect.height, b->rect.height) << a->id << " and " << b->id;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(MainProgram, DialogTemplatesTest, ::testing::ValuesIn(kTemplateIds));

TEST(DialogTemplates, AnEditThatTakesAPasswordIsLimitedTo32) {
  RegisterMainProgramDialogs();
  for (int id : kTemplateIds) {
    for (const ControlTemplate& c : lockvane::mfc::FindDialogTemplate(id)->controls) {
      // Only edits with the password style are checked, and each must hold exactly 32 characters.
      if (c.kind == ControlKind::Edit && (c.style & lockvane::mfc::kPassword) != 0) {
        EXPECT_EQ(c.limit, 32) << id << " " << c.id;
      }
    }
  }
}

}  // namespace
}  // namespace lockvane::mainapp
