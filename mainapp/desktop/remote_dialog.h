#pragma once
// The root side of a dialog whose window the desktop process draws. The
// dialog's logic talks to it as to any window (DialogControls): what it sets
// travels to the desktop and is also kept here, so every getter answers from
// that copy and the desktop's reports (typed text, ticks, selections) without
// a round trip; root never waits on the desktop.
//
// A click the desktop reports reaches the logic only when the control is one
// the user could have clicked (in the template, one that sends commands, shown and enabled). The text
// of a password edit never travels while it is typed: the desktop sends it
// with a command whose handling reads it (the logic's PasswordCommands), the
// logic reads it during that command, and it is wiped afterwards. The calls that shaped the window are kept so that a new desktop
// can draw it again as it was (Replay), with what the user changed since and
// password edits empty. Pop-up windows, pictures (bounded in size), trees
// (numbered by root) and property pages (sessions of their own, made through
// DesktopProxy) travel too; timers stay on root.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mainapp/desktop/desktop_protocol.h"
#include "mainapp/dialogs/dialog_controls.h"
#include "platform/mfc/dialog_template.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

class RemoteDialogControls final : public DialogControls {
 public:
  struct Hooks {
    // Sends one message to the desktop; false when none is there (the
    // window is drawn again from Replay when one comes).
    std::function<bool(const std::vector<std::uint8_t>&)> send;
    // The logic ended the dialog.
    std::function<void(int result)> end;
    std::function<void(int id, unsigned milliseconds)> setTimer;
    std::function<void(int id)> killTimer;
    std::function<int(std::u16string_view text, std::u16string_view caption, unsigned type, bool owned)> messageBox;
    // Runs work while root's UI loop goes on (empty: in place).
    std::function<void(const std::function<void()>& work)> runBeside;
    // The window and its logic are done with (DesktopProxy calls it).
    std::function<void()> gone;
    // Filled in by DesktopProxy: a property page made (its session, 0 when
    // it cannot be), a page shown or hidden, and the display's taskbar and
    // work area as the desktop last reported them.
    std::function<unsigned(DialogLogic& page, int tabId)> createPage;
    std::function<void(unsigned page, bool show)> pageShown;
    std::function<void(mfc::ScreenRect* taskbar, mfc::ScreenRect* workArea)> displayAreas;
  };

  // Units of a password edit's text that can arrive, its NUL included.
  static constexpr std::size_t kSecretUnits = 129;

  RemoteDialogControls(unsigned session, const mfc::DialogTemplate& dialogTemplate, Hooks hooks);
  ~RemoteDialogControls() override;
  RemoteDialogControls(const RemoteDialogControls&) = delete;
  RemoteDialogControls& operator=(const RemoteDialogControls&) = delete;

  unsigned session() const { return m_session; }
  const Hooks& hooks() const { return m_hooks; }
  const mfc::DialogTemplate& dialogTemplate() const { return m_template; }

  // The window is up on the desktop (after ShowDialog, or ShowPage for a
  // page).
  void SetShown(bool shown) { m_shown = shown; }
  // Whether the logic showed or hid the window itself (ShowDialogWindow),
  // and which it did last.
  const std::optional<bool>& LogicShow() const { return m_logicShow; }
  // This window is a property page: it has no Enter, Esc or close box of
  // its own (its dialog's take them).
  void SetPage() { m_page = true; }
  // A page made by CreatePage: the call that makes it on the desktop is
  // sent and kept.
  void AddPage(DialogLogic& page, unsigned pageSession, int tabId);
  // The session of this dialog's page, 0 for a logic that is none of its.
  unsigned PageSession(const DialogLogic& page) const;

  // The desktop's reports. Each checks what it is told against what the
  // window holds and ignores the rest.
  bool AcceptsCommand(int id) const;
  void ReceiveText(int id, std::u16string_view text);
  void ReceiveCheck(int id, bool checked);
  bool ReceiveSelection(int id, int index);
  // An edit's change: false when there is no edit the user can type in.
  // The text is kept as ReceiveText keeps it; a password edit's report
  // carries none.
  bool ReceiveEditChange(int id, std::u16string_view text);
  // A slider the user can move, moved within its range.
  bool ReceiveScroll(int id, int position);
  bool AcceptsDoubleClick(int id) const;
  // An item of a tree the user can reach; `none` allows 0.
  bool AcceptsTreeItem(int id, unsigned item, bool none) const;
  // The user opened a tree's item: a new desktop opens it too.
  void KeepExpanded(int id, unsigned item);
  // What Enter or Esc does when the logic does not take the key: the
  // command the window would send, 0 for nothing.
  int KeyCommand(int virtualKey, int focusButton) const;
  // The window's size and its client area's, as the desktop built it.
  void ReceiveWindowSize(int width, int height, int clientWidth, int clientHeight);
  // The commands that bring the password texts (the logic's); the desktop
  // is told when they are other than IDOK alone.
  void SetPasswordCommands(std::vector<int> commands);
  bool TakesPasswordsWith(int command) const;
  // The text of a password edit, read from the message in place.
  bool ReceiveSecret(int id, desktop::Reader& reader);
  void WipeSecrets();
  bool IsSecretEdit(int id) const;
  // A tab strip reports its selection with the click on it.
  bool IsTabStrip(int id) const;

  // The calls that draw the window as it is now, in order.
  std::vector<std::vector<std::uint8_t>> Replay() const;

  // DialogControls
  void SetCaption(std::u16string_view text) override;
  void EndDialog(int result) override;
  bool IsWindowVisible() override { return m_shown; }
  void BringToFront() override;
  void SetTimer(int id, unsigned milliseconds) override;
  void KillTimer(int id) override;
  void SetClientHeight(int height) override;
  void SetWaitCursor(bool busy) override;
  int MessageBox(std::u16string_view text, std::u16string_view caption, unsigned type, bool owned) override;
  void RunBesideWindows(const std::function<void()>& work) override;
  void SetText(int id, std::u16string_view text) override;
  std::u16string GetText(int id) override;
  std::size_t GetSecretText(int id, char16_t* out, std::size_t units) override;
  void Show(int id, bool show) override;
  bool IsVisible(int id) override;
  void Enable(int id, bool enable) override;
  bool IsEnabled(int id) override;
  void SetFocus(int id) override;
  void MoveControl(int id, int x, int y) override;
  void SetToolTip(int id, std::u16string_view text) override;
  void SetCheck(int id, bool checked) override;
  bool GetCheck(int id) override;
  void LimitText(int id, int characters) override;
  void SetPasswordChar(int id, char16_t echo) override;
  void SetReadOnly(int id, bool readOnly) override;
  void SetIcons(int id, int hoverIcon, int normalIcon, int disabledIcon, IconAlignment alignment) override;
  void SetLook(int id, const StaticLook& look) override;
  void SetButtonLook(int id, const ButtonLook& look) override;
  void ResetContent(int id) override;
  int AddString(int id, std::u16string_view text, int itemData) override;
  int GetCount(int id) override;
  void SetCurSel(int id, int index) override;
  int GetCurSel(int id) override;
  int GetItemData(int id, int index) override;
  std::u16string GetItemText(int id, int index) override;
  ControlBox GetControlBox(int id) override;
  void SetRange(int id, int minimum, int maximum) override;
  void SetPos(int id, int position) override;
  int GetPos(int id) override;
  bool SetPicture(int id, const std::uint8_t* bmpFile, std::size_t size, int width, int height) override;
  int InsertTab(int id, int index, std::u16string_view text) override;
  void SetTabColour(int id, int index, std::uint32_t colour) override;
  bool CreatePage(DialogLogic& page, int tabId) override;
  void ShowPage(DialogLogic& page, bool show) override;
  // Pop-up windows: the size is the template's until the desktop reports
  // the built window's; the taskbar and work area are the desktop's last
  // report (a 1024 x 768 screen without a taskbar before any).
  void ShowDialogWindow(bool show) override;
  void MoveDialogWindow(int x, int y) override;
  // Only the desktop knows the display the window is on: it places the
  // window, and again when a new desktop draws it.
  void MoveBesideTaskbar() override;
  void GetWindowSize(int* width, int* height) override;
  void SetWindowAlpha(int alpha) override;
  void SetRoundedWindow(int ellipse, std::uint32_t colour) override;
  void GetTaskbar(lockvane::mfc::ScreenRect* taskbar, lockvane::mfc::ScreenRect* workArea) override;
  bool PlayAnimation(int id, int gifResource) override;
  // Trees: root numbers the items and keeps the tree, so the getters
  // answer here; the desktop maps the numbers to its items.
  void SetTreeImages(int id, const std::vector<int>& iconIds) override;
  void SetTreeTextColour(int id, std::uint32_t colour) override;
  TreeItem InsertTreeItem(int id, TreeItem parent, std::u16string_view text, int image,
                          std::u16string_view data) override;
  TreeItem GetTreeChild(int id, TreeItem item) override;
  TreeItem GetTreeNextSibling(int id, TreeItem item) override;
  TreeItem GetTreeParent(int id, TreeItem item) override;
  std::u16string GetTreeText(int id, TreeItem item) override;
  std::u16string GetTreeData(int id, TreeItem item) override;
  void ExpandTreeItem(int id, TreeItem item) override;
  void ScrollTreeItemToTop(int id, TreeItem item) override;

 private:
  struct State {
    mfc::ControlKind kind = mfc::ControlKind::Static;
    std::u16string text;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    bool secret = false;
    bool readOnly = false;
    bool clickable = false;  // a click on it sends a command
    int limit = 0;
    ControlBox box;
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    std::vector<std::pair<std::u16string, int>> items;
    int selection = -1;
    // Trees.
    struct Node {
      unsigned parent = 0;
      std::u16string text;
      std::u16string data;
      std::vector<unsigned> children;
    };
    std::map<unsigned, Node> tree;
    std::vector<unsigned> topLevel;
  };
  struct Secret {
    ~Secret();
    std::array<char16_t, kSecretUnits> units{};
    std::size_t length = 0;
  };
  // A call kept for Replay: the later call of the same method on the same
  // control replaces it (list rows add up until the list is emptied).
  struct Kept {
    std::uint16_t method;
    int control;
    std::vector<std::uint8_t> message;
  };

  State* find(int id);
  const State* find(int id) const;
  template <auto M, typename... T>
  void call(bool keep, int control, const T&... args);
  template <auto M, typename... T>
  void windowCall(int control, const T&... args);
  void keep(std::uint16_t method, int control, std::vector<std::uint8_t> message, bool replaces);
  // The kept call is dropped (and wiped): Replay leaves it out.
  void forget(std::uint16_t method, int control);
  const State::Node* node(int id, TreeItem item) const;

  unsigned m_session;
  const mfc::DialogTemplate& m_template;
  Hooks m_hooks;
  bool m_shown = false;
  bool m_page = false;
  std::optional<bool> m_logicShow;
  int m_clientWidth = 0;
  int m_clientHeight = 0;
  int m_frameWidth = 0;   // the window's size less its client area's
  int m_frameHeight = 0;
  unsigned m_nextTreeItem = 1;
  std::map<const DialogLogic*, unsigned> m_pages;
  std::map<int, State> m_controls;
  std::map<int, std::unique_ptr<Secret>> m_secrets;
  std::vector<int> m_passwordCommands{IDOK};
  std::vector<Kept> m_kept;
};

}  // namespace lockvane::mainapp
