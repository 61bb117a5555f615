/*
 * Checks the window-free helpers behind the custom controls against numbers worked out by hand.
 * They cover where a button's icon and caption go, which icon and colours a button state picks, a
 * link's clickable zone, and how icon-list rows are laid out, coloured and given the hover frame.
 * Each helper is a plain function of its arguments, so most tests walk a table of cases and
 * compare the results.
 */
#include "mainapp/controls/control_logic.h"

#include <gtest/gtest.h>

namespace lockvane::mainapp {
namespace {

TEST(ButtonLogic, ImagePlacementByAlignment) {
  // A 100 x 40 item with a 32 x 32 image: centred, the image starts at (100 - 32) / 2 = 34 across
  // and (40 - 32) / 2 = 4 down, hence {34, 4, 66, 36}.
  const PixelRect item{0, 0, 100, 40};
  struct Case {
    ImageAlign align;
    bool caption;
    bool pressed;
    PixelRect image;
    PixelRect captionAfter;
  } cases[] = {
      {ImageAlign::IconLeft, false, false, {34, 4, 66, 36}, item},            // centred both ways
      {ImageAlign::IconLeft, true, false, {3, 4, 35, 36}, {35, 0, 100, 40}},  // caption moves right
      {ImageAlign::IconAbove, true, false, {34, 3, 66, 35}, {0, 35, 100, 40}},
      {ImageAlign::IconAbove, false, false, {34, 4, 66, 36}, item},
      {ImageAlign::IconRight, false, false, {34, 0, 66, 32}, item},           // keeps the item's top
      {ImageAlign::IconRight, true, false, {65, 4, 97, 36}, {3, 0, 65, 40}},
      {ImageAlign::IconFill, false, false, item, item},
      {ImageAlign::IconLeft, false, true, {35, 5, 67, 37}, item},             // pressed offset
  };
  for (const Case& c : cases) {
    // PlaceImage writes the caption's remaining area back through this argument, so it is reset to
    // the whole item for each case; the two 32s match the size of every expected image rect.
    PixelRect caption = item;
    PixelRect image = PlaceImage(c.align, c.caption, item, caption, c.pressed, 32, 32);
    EXPECT_EQ(image, c.image) << static_cast<int>(c.align) << c.caption;
    EXPECT_EQ(caption, c.captionAfter) << static_cast<int>(c.align) << c.caption;
  }
}

TEST(ButtonLogic, IconByState) {
  struct Case {
    ButtonState state;
    bool normal, disabled;
    IconSlot slot;
    bool greyed;
  } cases[] = {
      {{.disabled = true}, false, false, IconSlot::Hover, true},   // no disabled icon: hover greyed
      {{.disabled = true}, true, true, IconSlot::Disabled, false},
      {{}, false, false, IconSlot::Hover, false},                  // only a hover icon: always it
      {{}, true, false, IconSlot::Normal, false},
      {{.hover = true}, true, false, IconSlot::Hover, false},
      {{.pressed = true}, true, false, IconSlot::Hover, false},
  };
  for (const Case& c : cases) {
    // A hover icon exists in every case here, and the other flags say whether normal and disabled
    // icons exist; a disabled state without its own icon falls back to the greyed hover icon.
    IconChoice choice = ChooseIcon(c.state, true, c.normal, c.disabled);
    EXPECT_EQ(choice.slot, c.slot);
    EXPECT_EQ(choice.greyed, c.greyed);
  }
  // With no hover icon nothing is chosen, even though normal and disabled icons exist.
  EXPECT_EQ(ChooseIcon({}, false, true, true).slot, IconSlot::None);
}

TEST(ButtonLogic, LighteningAddsOneStepToEveryChannel) {
  EXPECT_EQ(LightenColor(RGB(0, 0, 0), 255), RGB(255, 255, 255));
  // The step is capped by the brightest channel's room below 255, so 255 - 200 = 55 is added to
  // every channel and 10 becomes 65; below, 240 leaves room for 15 and 236 for 19.
  EXPECT_EQ(LightenColor(RGB(10, 200, 30), 255), RGB(65, 255, 85));
  EXPECT_EQ(LightenColor(RGB(240, 240, 240), 20), RGB(255, 255, 255));
  EXPECT_EQ(LightenColor(RGB(100, 236, 50), 20), RGB(119, 255, 69));
  EXPECT_EQ(StateColours({.focused = true}).back, FocusBack);
  EXPECT_EQ(StateColours({.pressed = false, .focused = true, .hover = true}).text, HoverText);
}

TEST(StaticLogic, CentredLinkHotZone) {
  // 81-pixel text centred in 200 pixels gives a zone from 60 to 140; 16 is the line height, and
  // both axes include their start and exclude their end.
  HotZone zone = ComputeHotZone(TextAlign::Center, 200, 81);
  EXPECT_EQ(zone.left, 60);
  EXPECT_EQ(zone.right, 140);
  EXPECT_TRUE(InHotZone(zone, 16, 60, 0));
  EXPECT_TRUE(InHotZone(zone, 16, 139, 15));
  EXPECT_FALSE(InHotZone(zone, 16, 140, 5));
  EXPECT_FALSE(InHotZone(zone, 16, 59, 5));
  EXPECT_FALSE(InHotZone(zone, 16, 100, 16));
  // A single line centred in a taller control: the zone is where it is drawn.
  zone.top = 4;
  EXPECT_FALSE(InHotZone(zone, 16, 100, 3));
  EXPECT_TRUE(InHotZone(zone, 16, 100, 4));
  EXPECT_TRUE(InHotZone(zone, 16, 100, 19));
  EXPECT_FALSE(InHotZone(zone, 16, 100, 20));
  EXPECT_EQ(ComputeHotZone(TextAlign::Right, 200, 81).left, 119);
  EXPECT_EQ(ComputeHotZone(TextAlign::Left, 200, 81).right, 81);
}

TEST(IconListLogic, RowsLayOutAndColourAsDrawn) {
  // An icon index of -1 draws no icon, yet the text still starts 40 in and 10 below the row's top
  // of 64; a list without images puts the text only 2 down.
  RowLayout row = LayoutRow({0, 64, 300, 96}, true, -1);
  EXPECT_FALSE(row.drawIcon);
  EXPECT_EQ(row.text.left, 40);  // the text keeps its place without an icon
  EXPECT_EQ(row.text.top, 74);
  row = LayoutRow({0, 64, 300, 96}, true, 3);
  EXPECT_TRUE(row.drawIcon);
  EXPECT_EQ(row.iconX, 4);
  EXPECT_EQ(row.iconY, 64);
  EXPECT_EQ(LayoutRow({0, 0, 300, 32}, false, 0).text.top, 2);

  const unsigned entire = static_cast<unsigned>(DrawAction::DrawEntire);
  const unsigned select = static_cast<unsigned>(DrawAction::Select);
  const unsigned focus = static_cast<unsigned>(DrawAction::Focus);
  // Only a selected row on a full redraw gets the selection fill, and an unselected row on a
  // selection change gets the window fill; the other two cases leave the background alone.
  EXPECT_EQ(RowBackground(true, entire), RowBack::Selected);
  EXPECT_EQ(RowBackground(false, select), RowBack::Window);
  EXPECT_EQ(RowBackground(false, entire), RowBack::Untouched);
  EXPECT_EQ(RowBackground(true, focus), RowBack::Untouched);
  EXPECT_EQ(RowTextColour(true, true), RowText::Selected);
  EXPECT_EQ(RowTextColour(false, true), RowText::Grey);
}

TEST(IconListLogic, HoverFrameMovesFromRowToRow) {
  // MoveHover gives the row to clear and the row to frame; -1 means nothing to clear, and staying
  // on one row reframes it without clearing.
  HoverChange change = MoveHover(2, 3, 5);
  EXPECT_EQ(change.clear, 2);
  EXPECT_EQ(change.frame, 3);
  change = MoveHover(-1, 0, 5);
  EXPECT_EQ(change.clear, -1);
  EXPECT_EQ(change.frame, 0);
  change = MoveHover(3, 3, 5);  // same row: framed again, nothing cleared
  EXPECT_EQ(change.clear, -1);
  EXPECT_EQ(change.frame, 3);
  EXPECT_EQ(TabTextColour(0), RGB(0, 0, 0));
  EXPECT_EQ(TabTextColour(RGB(128, 128, 128)), RGB(128, 128, 128));
}

}  // namespace
}  // namespace lockvane::mainapp
