/*
 * Computes placement, icon choice, colours, hit zones and hover changes for owner-drawn buttons,
 * links and list rows from plain values. No function here touches a window or device context, so
 * each result depends only on its arguments.
 */
#include "mainapp/controls/control_logic.h"

#include <algorithm>

namespace lockvane::mainapp {

// Returns the image rect and shifts the caption rect in place. IconLeft with a caption, item
// {0,0,100,30}, m.x 4 and a 16x16 image: image.left 4, caption.left grows by 20, top (30-16)/2 =
// 7, so the image is {4,7,20,23}. IconFill keeps the whole item rect. Pressed moves the image by
// the pressed offsets.
PixelRect PlaceImage(ImageAlign align, bool hasCaption, const PixelRect& item, PixelRect& caption, bool pressed,
                     int imageWidth, int imageHeight, const ImageMargins& m) {
  PixelRect image = item;
  auto centreX = [&] { image.left = item.left + (item.width() - imageWidth) / 2; };
  auto centreY = [&] { image.top = item.top + (item.height() - imageHeight) / 2; };
  switch (align) {
    case ImageAlign::IconLeft:
      if (hasCaption) {
        image.left = item.left + m.x;
        caption.left += m.x + imageWidth;
      } else {
        centreX();
      }
      centreY();
      break;
    case ImageAlign::IconAbove:
      centreX();
      if (hasCaption) {
        image.top = m.y;
        caption.top += imageHeight + 3;
      } else {
        centreY();
      }
      break;
    case ImageAlign::IconRight:
      if (hasCaption) {
        caption.right = caption.right - (item.left + m.x + imageWidth);
        caption.left = m.x;
        image.left = item.width() - m.x - imageWidth;
        centreY();
      } else {
        centreX();
      }
      break;
    case ImageAlign::IconFill:
      break;
  }
  if (align != ImageAlign::IconFill) {
    image.right = image.left + imageWidth;
    image.bottom = image.top + imageHeight;
  }
  if (pressed) {
    image.left += m.pressedX;
    image.right += m.pressedX;
    image.top += m.pressedY;
    image.bottom += m.pressedY;
  }
  return image;
}

IconChoice ChooseIcon(const ButtonState& s, bool hasHover, bool hasNormal, bool hasDisabled) {
  // Without a hover icon the default IconChoice is returned.
  if (!hasHover) return {};
  // A disabled button with no disabled icon falls back to the Hover slot with the flag set.
  if (s.disabled) return hasDisabled ? IconChoice{IconSlot::Disabled, false} : IconChoice{IconSlot::Hover, true};
  if (hasNormal && !s.pressed && !s.hover) return {IconSlot::Normal, false};
  return {IconSlot::Hover, false};
}

// Adds one step to all three channels, cut so no channel passes 255. (250,100,0) with shade 20:
// step is min(20, 5, 20, 20) = 5, giving (255,105,5).
COLORREF LightenColor(COLORREF colour, int shade) {
  int channels[3] = {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
  int step = shade;
  for (int c : channels) step = std::min(step, c + shade > 255 ? 255 - c : shade);
  return RGB(channels[0] + step, channels[1] + step, channels[2] + step);
}

ColourPair StateColours(const ButtonState& s) {
  if (s.hover || s.pressed) return {HoverBack, HoverText};
  if (s.focused) return {FocusBack, FocusText};
  return {NormalBack, NormalText};
}

// Columns of the text's hit zone within width w. Center with w 100 and cx 31: 50-15 to 50+15, so
// 35 to 65; integer halves can trim a pixel. Any alignment other than Center or Right starts at 0.
HotZone ComputeHotZone(TextAlign align, int w, int cx) {
  switch (align) {
    case TextAlign::Center: return {w / 2 - cx / 2, w / 2 + cx / 2};
    case TextAlign::Right: return {w - cx, w};
    default: return {0, cx};
  }
}

// Half-open on both axes: the right and bottom edges fall outside.
bool InHotZone(const HotZone& zone, int textHeight, int x, int y) {
  return x >= zone.left && x < zone.right && y >= zone.top && y < zone.top + textHeight;
}

// With an image list the text starts 40 right and 10 down, and the icon is drawn only when the
// index is not -1.
RowLayout LayoutRow(const PixelRect& item, bool hasImageList, int imageIndex) {
  RowLayout row;
  row.iconX = item.left + 4;
  row.iconY = item.top;
  row.text = item;
  if (hasImageList) {
    row.text.left = item.left + 40;
    row.text.top = item.top + 10;
    row.drawIcon = imageIndex != -1;
  } else {
    row.text.top = item.top + 2;
  }
  return row;
}

RowBack RowBackground(bool selected, unsigned actions) {
  const unsigned entire = static_cast<unsigned>(DrawAction::DrawEntire);
  const unsigned select = static_cast<unsigned>(DrawAction::Select);
  // A selected row gets the selected fill on a whole-row or selection draw; an unselected one gets
  // the window fill only on a selection draw.
  if (selected && (actions & (entire | select))) return RowBack::Selected;
  if (!selected && (actions & select)) return RowBack::Window;
  return RowBack::Untouched;
}

RowText RowTextColour(bool selected, bool disabled) {
  if (selected) return RowText::Selected;
  return disabled ? RowText::Grey : RowText::Window;
}

// Clears the old hover row when the pointer moved to another row and the old one is in range, and
// frames the new row when in range. Hover 2, row 5, 4 rows: clear 2, frame nothing.
HoverChange MoveHover(int hoverRow, int row, int rowCount) {
  HoverChange change;
  bool hoverValid = hoverRow >= 0 && hoverRow < rowCount;
  bool rowValid = row >= 0 && row < rowCount;
  if (row != hoverRow && hoverValid) change.clear = hoverRow;
  if (rowValid) change.frame = row;
  return change;
}

// The lParam carries the colour value itself.
COLORREF TabTextColour(std::intptr_t lParam) { return static_cast<COLORREF>(lParam); }

}  // namespace lockvane::mainapp
