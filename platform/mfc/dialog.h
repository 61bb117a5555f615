#pragma once
// A dialog built from a registered template on wxWidgets, shaped like the
// dialog class of the platform the system was written for: control numbers
// are window ids, controls sit at the template's pixel rects (no sizers),
// texts come from the string tables with the language offset, and a message
// map routes commands, notifications, timers and WM_USER+n messages.
//
// The class is the view. What a dialog decides lives in logic code without
// wx that drives it through these calls.
//
// Threads: every window lives on the UI thread (see ui_loop.h). DoModal may
// be called on any thread (see dialog_session.h); EndDialog too. Everything
// else is UI-thread only. A Dialog whose window exists is deleted on the UI
// thread; after DoModal returns the window is gone and any thread may delete
// the object.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/window.h>

#include "platform/mfc/dialog_session.h"
#include "platform/mfc/dialog_template.h"
#include "platform/mfc/popup_window.h"
#include "platform/mfc/win_messages.h"

class wxTimer;

namespace lockvane::mfc {

class Dialog;

// Row operations of list boxes and combo boxes; a custom list control
// implements it to be reachable through Control.
class ItemList {
 public:
  virtual ~ItemList() = default;
  virtual int AddString(std::u16string_view text) = 0;
  virtual void ResetContent() = 0;
  virtual int GetCount() const = 0;
  virtual int GetCurSel() const = 0;
  virtual void SetCurSel(int index) = 0;
  virtual void SetItemData(int index, std::uintptr_t data) = 0;
  virtual std::uintptr_t GetItemData(int index) const = 0;
  virtual std::u16string GetText(int index) const = 0;
  virtual int DeleteString(int index) = 0;
};

// One control of a dialog, addressed by its number.
class Control {
 public:
  Control(Dialog& owner, const ControlTemplate& spec, wxWindow* window);

  int GetDlgCtrlID() const { return m_spec.id; }
  ControlKind Kind() const { return m_spec.kind; }
  const ControlTemplate& Spec() const { return m_spec; }
  wxWindow* Window() const { return m_window; }

  void SetWindowText(std::u16string_view text);
  std::u16string GetWindowText() const;
  void ShowWindow(int command);
  BOOL IsWindowVisible() const;
  void EnableWindow(BOOL enable);
  BOOL IsWindowEnabled() const;
  // In the dialog's client coordinates.
  void MoveWindow(const Rect& rect);
  Rect GetWindowRect() const;
  void SetFocus();
  void Invalidate();

  // Check boxes and radio buttons.
  int GetCheck() const;
  void SetCheck(int state);

  // List boxes and combo boxes; harmless no-ops (LB_ERR) on other controls.
  int AddString(std::u16string_view text);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  void SetCurSel(int index);
  void SetItemData(int index, std::uintptr_t data);
  std::uintptr_t GetItemData(int index) const;
  std::u16string GetText(int index) const;
  int DeleteString(int index);

  // Edits.
  void SetLimitText(int characters);

  // Trees. Items are handles (0 for none, the root's children have parent
  // 0); each carries a text of data the dialog gives it. Images are indexes
  // into the list set by SetTreeImages (icon resources at 16 x 16).
  using TreeItem = std::uintptr_t;
  void SetTreeImages(const std::vector<int>& iconIds);
  void SetTreeTextColour(std::uint32_t colour);  // 0x00BBGGRR
  TreeItem InsertTreeItem(TreeItem parent, std::u16string_view text, int image, std::u16string_view data);
  TreeItem GetTreeChild(TreeItem item) const;  // first child
  TreeItem GetTreeNextSibling(TreeItem item) const;
  TreeItem GetTreeParent(TreeItem item) const;
  TreeItem GetTreeSelection() const;
  std::u16string GetTreeText(TreeItem item) const;
  std::u16string GetTreeData(TreeItem item) const;
  void ExpandTreeItem(TreeItem item);
  // Scrolls so that the item is the first visible one.
  void ScrollTreeItemToTop(TreeItem item);
  void SelectTreeItem(TreeItem item);
  // Sliders and progress bars: the range (both ends included) and the
  // position, kept inside the range.
  void SetRange(int minimum, int maximum);
  void SetPos(int position);
  int GetPos() const;

  // Pictures: replaces the shown bitmap, resizing the control to it.
  void SetBitmap(const wxBitmap& bitmap);

 private:
  ItemList* list() const;

  Dialog& m_owner;
  ControlTemplate m_spec;
  wxWindow* m_window;
  std::unique_ptr<ItemList> m_builtinList;
  int m_gaugeMinimum = 0;
};

// Makes the window of a control that a dialog binds to a class of its own
// (a custom control); `text` is the template's text, already loaded.
using ControlFactory =
    std::function<wxWindow*(wxWindow* parent, const ControlTemplate& spec, const std::u16string& text)>;

// The string-table offset of the current language, read whenever a dialog
// loads its texts. English (1000) until the program sets a source.
void SetTextOffsetSource(std::function<int()> source);
int TextOffset();
// Loads base + TextOffset() the way a dialog loads its texts.
std::u16string LoadDialogText(int base);

class Dialog {
 public:
  explicit Dialog(int templateId, Dialog* parent = nullptr);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  int TemplateId() const { return m_templateId; }
  const DialogTemplate* Template() const;

  // Modal run for the calling thread: IDOK, IDCANCEL or the value given to
  // EndDialog; -1 when the window cannot be made.
  int DoModal();
  // UI thread: makes the window modeless and hidden; OnInitDialog runs.
  BOOL Create(Dialog* parent = nullptr);
  // UI thread: makes the window a property page, a child window of `host`
  // at `at` in the host's client area (hidden, above the host's controls);
  // OnInitDialog runs. Its commands reach this object; Enter and Esc reach
  // the host. While shown, its tab stops follow the host's control
  // `afterId` in the host's Tab walk (0: after the last one). The page's
  // window goes with the host's at the latest.
  BOOL CreatePage(Dialog& host, const Rect& at, int afterId = 0);
  bool IsPage() const { return m_page != nullptr; }
  // Any thread: ends the modal run with `result`; a modeless dialog hides.
  // Called before DoModal, the dialog never opens and DoModal returns it.
  void EndDialog(int result);
  void DestroyWindow();
  bool HasWindow() const { return m_window != nullptr || m_page != nullptr; }

  // The handle threads send and post to; nullptr without a window.
  HWND GetSafeHwnd() const { return m_hwnd; }
  wxDialog* WxWindow() const { return m_window; }
  // The window the controls sit in: the dialog's, or a page's own.
  wxWindow* ClientWindow() const;
  Dialog* Parent() const { return m_parent; }

  // Message map; entries are usually added in the constructor.
  void MapCommand(int id, std::function<void()> handler);  // BN_CLICKED, STN_CLICKED, menu commands
  void MapNotify(int id, int code, std::function<void()> handler);
  void MapMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler);
  void MapTimer(UINT_PTR id, std::function<void()> handler);
  // Binds a control to a class of its own; before the window is made.
  void SetControlFactory(int id, ControlFactory factory);

  // Routes a command as a click or a notification would.
  void SendCommand(int id, int code = 0);
  // The tree item of the notification being handled (TVN_*), or 0.
  std::uintptr_t NotifyItem() const { return m_notifyItem; }

  // Controls.
  Control* GetDlgItem(int id);
  // The tab stop after (or before) `from` in template order that is shown
  // and enabled, wrapping round; from nullptr, the first (or last) one.
  // nullptr when the dialog has none.
  Control* GetNextDlgTabItem(Control* from, bool previous);
  // The control holding the keyboard focus, nullptr when none of them does.
  Control* FocusedControl();
  void SetDlgItemText(int id, std::u16string_view text);
  std::u16string GetDlgItemText(int id);
  std::vector<Control*> Controls();

  // The dialog's own window.
  void SetWindowText(std::u16string_view title);
  std::u16string GetWindowText() const;
  void ShowWindow(int command);
  BOOL IsWindowVisible() const;
  void EnableWindow(BOOL enable);
  BOOL IsWindowEnabled() const;
  void MoveWindow(int x, int y, int width, int height);
  Rect GetWindowRect() const;  // screen coordinates
  Rect GetClientRect() const;
  // Centred on the window it is kept above (see KeepAboveOwner), else on
  // the display.
  void CenterWindow();
  void BringWindowToTop();
  void SetForegroundWindow();
  void Invalidate();

  void SetTimer(UINT_PTR id, UINT milliseconds);
  void KillTimer(UINT_PTR id);

  // A window with round corners (`ellipse` the corners' ellipse diameter,
  // as a rounded-rectangle region takes it) filled with `colour`
  // (0x00BBGGRR) and outlined along its rounded edge.
  void SetRoundedFrame(int ellipse, std::uint32_t colour);
  int RoundedFrameEllipse() const { return m_roundEllipse; }

  // Opacity 0-255 of the whole window where a compositor can blend it;
  // false (and nothing changes) where none can.
  bool SetTransparent(int alpha);
  // The display the window is on (or the first): its whole area and the part
  // panels leave free, in screen pixels.
  void GetDisplayAreas(ScreenRect* display, ScreenRect* workArea) const;

  void BeginWaitCursor();
  void EndWaitCursor();
  void EnableToolTips(BOOL enable = TRUE);

  // Icon resource of the title bar; bitmap resource stretched over the
  // client area (0 for none).
  void SetIcon(int iconId);
  void SetBackgroundBitmap(int bitmapId);
  // The background as painted, client-sized, for controls that draw over it;
  // invalid without a background bitmap.
  const wxBitmap& BackgroundPicture();

  static Dialog* FromWindow(wxWindow* window);
  // UI thread: the window of the dialog whose handle that is, or nullptr.
  static wxWindow* FromHwnd(HWND hwnd);

 protected:
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // Messages sent or posted to the handle (and WM_COMMAND and WM_TIMER);
  // the default runs the message map.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // A key pressed anywhere in the dialog, as a virtual-key code, before the
  // dialog's own keys (Enter, Esc) act; TRUE swallows it.
  virtual BOOL PreTranslateKey(int /*virtualKey*/) { return FALSE; }
  // A command no map entry took (and that is not IDOK or IDCANCEL).
  virtual void OnUnmappedCommand(int /*id*/, int /*code*/) {}
  // The window is about to go; its controls still exist.
  virtual void OnDestroy() {}
  // Tool tip of a control, asked when the pointer enters it.
  virtual std::optional<std::u16string> OnToolTipText(int /*id*/) { return std::nullopt; }

 private:
  friend class Control;
  friend class DialogFrame;
  friend class PagePanel;
  bool makeWindow(Dialog* parent);
  void buildControls(wxWindow* container);
  void onScroll(int id, int position, bool vertical);
  // The controls in Tab order: this dialog's, each shown page's after the
  // control it follows.
  std::vector<Control*> tabSequence();
  void destroyWindowNow();
  void dispatchCommand(int id, int code);
  void onKey(int virtualKey, bool shift, bool& handled);
  void moveFocus(bool previous);
  // Once a window is first shown: the control the code gave the focus to
  // while it was hidden, else the first tab stop.
  void applyInitialFocus();
  void onTimer(int id);
  void onClose();
  void paintBackground(wxWindow* target);
  std::shared_ptr<ModalSession> session();
  void dispatchTree(int id, int code, std::uintptr_t item);

  int m_templateId;
  Dialog* m_parent;
  wxDialog* m_window = nullptr;
  wxWindow* m_page = nullptr;   // a property page's window (m_window stays null)
  Dialog* m_host = nullptr;     // the dialog a page sits in
  int m_pageAfter = 0;          // the host's control the page's tab stops follow
  std::vector<Dialog*> m_pages; // pages made in this dialog, still with windows
  HWND m_hwnd = nullptr;
  int m_iconId = 0;
  int m_backgroundId = 0;
  wxBitmap m_background;      // the resource
  wxBitmap m_backgroundCache;  // stretched to the client size
  bool m_toolTips = false;
  int m_waitCursors = 0;
  std::map<std::pair<int, int>, std::function<void()>> m_commands;
  std::map<UINT, std::function<LRESULT(WPARAM, LPARAM)>> m_messages;
  std::map<UINT_PTR, std::function<void()>> m_timerHandlers;
  std::map<UINT_PTR, wxTimer*> m_timers;
  std::map<int, ControlFactory> m_factories;
  std::vector<std::unique_ptr<Control>> m_controls;
  Control* m_initialFocus = nullptr;
  bool m_focusApplied = false;

  std::mutex m_sessionLock;
  std::shared_ptr<ModalSession> m_session;
  bool m_modal = false;  // UI thread: the window belongs to a modal run
  std::uintptr_t m_notifyItem = 0;
  int m_roundEllipse = 0;
};

}  // namespace lockvane::mfc
