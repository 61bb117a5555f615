#pragma once
// Dialogs laid out from tables, as a resource script describes them: control
// numbers become window ids, rects are pixels in the dialog's client area and
// texts are string numbers loaded with the language offset. Behaviours that
// compute from control rects read them from here, so templates use no sizers.
// This is data only; the window layer builds real windows from it.
#include <string_view>
#include <vector>

namespace lockvane::mfc {

enum class ControlKind {
  Static,       // plain text
  Link,         // text that acts on a click
  Picture,      // icon or bitmap resource, `imageId`
  Button,
  DefButton,    // the button Enter presses
  CheckBox,
  Radio,        // starts a group when it carries kGroup
  GroupBox,
  Edit,
  ComboBox,     // drop-down list, no typing
  ListBox,
  IconListBox,  // owner-drawn list of icon + text rows
  Tab,          // owner-drawn tabs
  Progress,
  Custom,       // drawn by the dialog itself
  Tree,         // folder tree: expand buttons and lines at the root, one selection
  Slider,       // a thumb on a track; moving it sends WM_HSCROLL (kVertical: WM_VSCROLL)
};

// Style bits of a control; zero is a visible, enabled, left-aligned control.
enum ControlStyle : unsigned {
  kHidden = 1u << 0,
  kDisabled = 1u << 1,
  kGroup = 1u << 2,
  kCenter = 1u << 3,
  kRight = 1u << 4,
  kMultiline = 1u << 5,
  kPassword = 1u << 6,   // Edit: shows bullets
  kReadOnly = 1u << 7,
  kNumber = 1u << 8,     // Edit: digits only
  kBold = 1u << 9,
  kUnderline = 1u << 10,
  kLarge = 1u << 11,     // a heading's larger font
  kBorder = 1u << 12,
  kTabStop = 1u << 13,   // Tab and Shift+Tab stop here, in template order
  kVertical = 1u << 14,  // Slider: a vertical track
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct ControlTemplate {
  int id = 0;          // window id; 0xFFFF (-1 in resource scripts) for statics nobody addresses
  ControlKind kind = ControlKind::Static;
  Rect rect;
  unsigned style = 0;  // ControlStyle bits
  int textId = 0;      // base string number, 0 for none
  int imageId = 0;     // icon or bitmap resource number, 0 for none
  int limit = 0;       // Edit: most characters, 0 for no limit
};

// Style bits of a dialog's window; zero is a framed window with a caption
// and a close box.
enum DialogStyle : unsigned {
  kPopup = 1u << 0,         // no caption, no frame
  kDragByClient = 1u << 1,  // dragged by any point that is not a control that answers the mouse
  kTopMost = 1u << 2,       // stays above ordinary windows
  kToolWindow = 1u << 3,    // a pop-up beside others: no taskbar entry (with kPopup: no frame)
};

struct DialogTemplate {
  int id = 0;          // template number
  int captionId = 0;   // base string number of the title, 0 for none
  int width = 0;       // client area in pixels
  int height = 0;
  std::vector<ControlTemplate> controls;
  unsigned style = 0;  // DialogStyle bits
};

// Templates register themselves at start-up (one file per dialog); a second
// registration of one number replaces the first.
void RegisterDialogTemplate(DialogTemplate dialogTemplate);
// nullptr when no template has that number.
const DialogTemplate* FindDialogTemplate(int id);
// The control of that id in the template, nullptr when absent.
const ControlTemplate* FindControl(const DialogTemplate& dialogTemplate, int controlId);

}  // namespace lockvane::mfc
