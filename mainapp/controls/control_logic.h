#pragma once
// What the custom controls decide, without a window: where a button's image
// and caption go, which icon and colours a state uses, a link's hot zone, and
// how a row of the icon list box is laid out and coloured. The wx controls
// (my_button, my_static, icon_list_box, my_tab_ctrl) only paint the result.
#include <cstdint>

namespace lockvane::mainapp {

using COLORREF = std::uint32_t;  // 0x00BBGGRR

constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const PixelRect&) const = default;
};

// ---- CMyButton

enum class ImageAlign { IconLeft = 0, IconAbove = 1, IconRight = 2, IconFill = 3 };
enum ButtonColor { HoverBack = 0, HoverText = 1, NormalBack = 2, NormalText = 3, FocusBack = 4, FocusText = 5 };

struct ButtonState {
  bool pressed = false;
  bool focused = false;
  bool disabled = false;
  bool hover = false;
};

struct ImageMargins {
  int x = 3;
  int y = 3;
  int pressedX = 1;
  int pressedY = 1;
};

// PlaceImage: the image rectangle for an image of that size, and the caption
// rectangle after the image took its room.
PixelRect PlaceImage(ImageAlign align, bool hasCaption, const PixelRect& item, PixelRect& caption, bool pressed,
                     int imageWidth, int imageHeight, const ImageMargins& margins = {});

// Which of the three icons a state draws, and whether it is drawn greyed.
enum class IconSlot { None, Hover, Normal, Disabled };
struct IconChoice {
  IconSlot slot = IconSlot::None;
  bool greyed = false;
};
IconChoice ChooseIcon(const ButtonState& state, bool hasHover, bool hasNormal, bool hasDisabled);

// LightenStateColor's step: the same amount on each channel, no more than
// the one with the least room can take.
COLORREF LightenColor(COLORREF colour, int shade);

// The (background, text) pair of a state: hover or pressed, else focused,
// else normal.
struct ColourPair {
  ButtonColor back;
  ButtonColor text;
};
ColourPair StateColours(const ButtonState& state);

// ---- CMyStatic

enum class TextAlign { Left, Center, Right };
struct HotZone {
  int left = 0;
  int right = 0;
  int top = 0;  // where the text is drawn from: a single line sits centred
};
HotZone ComputeHotZone(TextAlign align, int controlWidth, int textWidth);
// The hand cursor shows only inside the text: left <= x < right and
// top <= y < top + textHeight.
bool InHotZone(const HotZone& zone, int textHeight, int x, int y);

// ---- CIconListBox

constexpr int kIconRowHeight = 32;
constexpr COLORREF kSelectedRowBack = RGB(70, 160, 240);
constexpr COLORREF kSelectedRowText = RGB(250, 250, 250);
constexpr COLORREF kHoverFrame = RGB(128, 128, 128);

struct RowLayout {
  bool drawIcon = false;
  int iconX = 0;
  int iconY = 0;
  PixelRect text;
};
// The row's icon place and text rectangle; an image index of -1 draws no
// icon but the text keeps its place.
RowLayout LayoutRow(const PixelRect& item, bool hasImageList, int imageIndex);

enum class RowBack { Selected, Window, Untouched };
enum class DrawAction : unsigned { DrawEntire = 1, Select = 2, Focus = 4 };
RowBack RowBackground(bool selected, unsigned actions);
enum class RowText { Selected, Grey, Window };
RowText RowTextColour(bool selected, bool disabled);

// Hover frame bookkeeping: which row to clear and which to frame after a
// move onto `row` (-1: none).
struct HoverChange {
  int clear = -1;
  int frame = -1;
};
HoverChange MoveHover(int hoverRow, int row, int rowCount);

// ---- CMyTabCtrl

// A tab's text colour from its lParam (0 is black).
COLORREF TabTextColour(std::intptr_t lParam);

}  // namespace lockvane::mainapp
