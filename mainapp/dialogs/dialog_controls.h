#pragma once
// What a dialog's logic asks of its window: the Win32 calls a dialog makes on
// itself and its controls, addressed by control number. The wx view
// implements it over real widgets; tests implement it over plain state. Every
// call comes on the thread that owns the window.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mfc/popup_window.h"

namespace lockvane::mainapp {

// How a static draws its text, for the few that differ from the default.
struct StaticLook {
  std::uint32_t colour = 0;   // 0x00BBGGRR
  bool hasColour = false;
  int pointSize = 0;          // 0: the dialog's font size
  bool italic = false;
  bool underline = false;
  bool link = false;          // hand cursor; a click sends the control's command
  std::u16string face;        // empty: the dialog's font
};

// Icon buttons: the icons by state (0 for none) and where the icon sits.
enum class IconAlignment { Left, Above, Fill };

// A tree item's handle; 0 is none (and, as a parent, the top level).
using TreeItem = std::uintptr_t;
// Where a control sits in the dialog's client area, in pixels.
struct ControlBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class DialogLogic;

// How an icon button draws itself, for the few that differ from the default.
struct ButtonLook {
  bool border = true;      // the raised frame under the mouse
  int hoverBackShade = 0;  // the hover background lightened by this much (1-255); 0 keeps it
  bool transparent = false;  // painted over the dialog's own background, in every state
};

class DialogControls {
 public:
  virtual ~DialogControls() = default;

  // The window.
  virtual void SetCaption(std::u16string_view text) = 0;
  virtual void EndDialog(int result) = 0;
  virtual bool IsWindowVisible() = 0;
  // Top-most and back, then the foreground: a dialog that opens while the
  // console window is hidden comes to the front.
  virtual void BringToFront() = 0;
  virtual void SetTimer(int id, unsigned milliseconds) = 0;
  virtual void KillTimer(int id) = 0;
  // Height of the client area in pixels; the width and position stay.
  virtual void SetClientHeight(int height) = 0;
  virtual void SetWaitCursor(bool busy) = 0;
  // A message box owned by this dialog, or by nothing when `owned` is false.
  virtual int MessageBox(std::u16string_view text, std::u16string_view caption, unsigned type, bool owned) = 0;
  // Runs `work` (writes to the disk, calls to another process) while every
  // window goes on answering, this one included: its handlers may be
  // entered meanwhile. Returns once `work` is done.
  virtual void RunBesideWindows(const std::function<void()>& work) { work(); }

  // Any control.
  virtual void SetText(int id, std::u16string_view text) = 0;
  virtual std::u16string GetText(int id) = 0;
  // The text of an edit that holds a secret, as at most `units` - 1 UTF-16
  // units and a NUL, without leaving copies behind. The units copied.
  virtual std::size_t GetSecretText(int id, char16_t* out, std::size_t units) = 0;
  virtual void Show(int id, bool show) = 0;
  virtual bool IsVisible(int id) = 0;
  virtual void Enable(int id, bool enable) = 0;
  virtual bool IsEnabled(int id) = 0;
  virtual void SetFocus(int id) = 0;
  // Client-area position in pixels; the size stays.
  virtual void MoveControl(int id, int x, int y) = 0;
  // An empty text removes the tip.
  virtual void SetToolTip(int id, std::u16string_view text) = 0;

  // Check boxes.
  virtual void SetCheck(int id, bool checked) = 0;
  virtual bool GetCheck(int id) = 0;
  // Edits: the most characters the user can type; the echo character of a
  // password edit (0 shows the text); whether the user can change it.
  virtual void LimitText(int id, int characters) = 0;
  virtual void SetPasswordChar(int id, char16_t echo) = 0;
  virtual void SetReadOnly(int id, bool readOnly) = 0;
  // Icon buttons and statics.
  virtual void SetIcons(int id, int hoverIcon, int normalIcon, int disabledIcon, IconAlignment alignment) = 0;
  virtual void SetLook(int id, const StaticLook& look) = 0;
  virtual void SetButtonLook(int id, const ButtonLook& look) = 0;

  // Pop-up windows (modeless, shown and hidden many times): show or hide
  // the window itself, move it (screen pixels, the size stays), its size,
  // its opacity 0-255 (ignored where nothing can blend it), and the
  // taskbar and work area of its display.
  virtual void ShowDialogWindow(bool show) = 0;
  virtual void MoveDialogWindow(int x, int y) = 0;
  virtual void GetWindowSize(int* width, int* height) = 0;
  virtual void SetWindowAlpha(int alpha) = 0;
  // Round corners (the corners' ellipse diameter), filled with `colour`
  // (0x00BBGGRR) and outlined along the rounded edge.
  virtual void SetRoundedWindow(int ellipse, std::uint32_t colour) = 0;
  virtual void GetTaskbar(lockvane::mfc::ScreenRect* taskbar, lockvane::mfc::ScreenRect* workArea) = 0;
  // Moves the window 5 pixels beside the taskbar of its display
  // (PlaceBesideTaskbar), its size as it is. A window drawn by another
  // process is placed there, from the display it is drawn on.
  virtual void MoveBesideTaskbar() {
    lockvane::mfc::ScreenRect taskbar, workArea;
    GetTaskbar(&taskbar, &workArea);
    int width = 0, height = 0;
    GetWindowSize(&width, &height);
    const lockvane::mfc::ScreenPoint at = lockvane::mfc::PlaceBesideTaskbar(taskbar, workArea, width, height);
    MoveDialogWindow(at.x, at.y);
  }

  // Animated pictures: a GIF resource loaded and started; false when it
  // cannot be loaded.
  virtual bool PlayAnimation(int id, int gifResource) = 0;
  // Trees (see TreeItem): a list of icons for the items' images, the text
  // colour, and the items.
  virtual void SetTreeImages(int id, const std::vector<int>& iconIds) = 0;
  virtual void SetTreeTextColour(int id, std::uint32_t colour) = 0;
  virtual TreeItem InsertTreeItem(int id, TreeItem parent, std::u16string_view text, int image,
                                  std::u16string_view data) = 0;
  virtual TreeItem GetTreeChild(int id, TreeItem item) = 0;
  virtual TreeItem GetTreeNextSibling(int id, TreeItem item) = 0;
  virtual TreeItem GetTreeParent(int id, TreeItem item) = 0;
  virtual std::u16string GetTreeText(int id, TreeItem item) = 0;
  virtual std::u16string GetTreeData(int id, TreeItem item) = 0;
  virtual void ExpandTreeItem(int id, TreeItem item) = 0;
  virtual void ScrollTreeItemToTop(int id, TreeItem item) = 0;

  // Drop-down lists.
  virtual void ResetContent(int id) = 0;
  virtual int AddString(int id, std::u16string_view text, int itemData) = 0;
  virtual int GetCount(int id) = 0;
  virtual void SetCurSel(int id, int index) = 0;
  virtual int GetCurSel(int id) = 0;   // -1 when nothing is selected
  virtual int GetItemData(int id, int index) = 0;
  virtual std::u16string GetItemText(int id, int index) = 0;

  virtual ControlBox GetControlBox(int id) = 0;

  // Sliders and progress bars: the range (both ends included) and the
  // position, kept inside the range.
  virtual void SetRange(int id, int minimum, int maximum) = 0;
  virtual void SetPos(int id, int position) = 0;
  virtual int GetPos(int id) = 0;

  // Pictures: a whole BMP file in memory, shown at `width` x `height` pixels
  // (the control takes that size). False when it cannot be read.
  virtual bool SetPicture(int id, const std::uint8_t* bmpFile, std::size_t size, int width, int height) = 0;

  // Tab strips: a tab's text and its text colour (0x00BBGGRR); GetCurSel and
  // SetCurSel work on them as on lists. A click on a tab selects it and
  // reaches the logic as a command of the strip.
  virtual int InsertTab(int id, int index, std::u16string_view text) = 0;
  virtual void SetTabColour(int id, int index, std::uint32_t colour) = 0;

  // Property pages: `page` gets its template as a child window over the
  // page area of tab strip `tabId` (below its tabs), hidden, with controls
  // of its own; its logic is initialised there and its commands reach it.
  // The page's window goes with this dialog's. False when it cannot be made.
  virtual bool CreatePage(DialogLogic& page, int tabId) = 0;
  virtual void ShowPage(DialogLogic& page, bool show) = 0;
};

}  // namespace lockvane::mainapp
