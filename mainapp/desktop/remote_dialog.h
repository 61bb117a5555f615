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
// with IDOK, the logic reads it during that command, and it is wiped
// afterwards. The calls that shaped the window are kept so that a new desktop
// can draw it again as it was (Replay), password edits empty.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mainapp/desktop/desktop_protocol.h"
#include "mainapp/dialogs/dialog_controls.h"
#include "platform/mfc/dialog_template.h"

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
    // The window and its logic are done with (DesktopProxy calls it).
    std::function<void()> gone;
  };

  // Units of a password edit's text that can arrive, its NUL included.
  static constexpr std::size_t kSecretUnits = 129;

  RemoteDialogControls(unsigned session, const mfc::DialogTemplate& dialogTemplate, Hooks hooks);
  ~RemoteDialogControls() override;

  unsigned session() const { return m_session; }
  const mfc::DialogTemplate& dialogTemplate() const { return m_template; }

  // The window is up on the desktop (after ShowDialog).
  void SetShown(bool shown) { m_shown = shown; }

  // The desktop's reports. Each checks what it is told against what the
  // window holds and ignores the rest.
  bool AcceptsCommand(int id) const;
  void ReceiveText(int id, std::u16string_view text);
  void ReceiveCheck(int id, bool checked);
  bool ReceiveSelection(int id, int index);
  // The text of a password edit, read from the message in place.
  bool ReceiveSecret(int id, desktop::Reader& reader);
  void WipeSecrets();
  bool IsSecretEdit(int id) const;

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
  // Pictures and property pages are not drawn through the desktop yet.
  bool SetPicture(int id, const std::uint8_t* bmpFile, std::size_t size, int width, int height) override;
  int InsertTab(int id, int index, std::u16string_view text) override;
  void SetTabColour(int id, int index, std::uint32_t colour) override;
  bool CreatePage(DialogLogic& page, int tabId) override;
  void ShowPage(DialogLogic& page, bool show) override;
  // Pop-up windows and tree controls are not drawn through the desktop yet.
  void ShowDialogWindow(bool) override {}
  void MoveDialogWindow(int, int) override {}
  void GetWindowSize(int* width, int* height) override {
    if (width != nullptr) *width = m_template.width;
    if (height != nullptr) *height = m_template.height;
  }
  void SetWindowAlpha(int) override {}
  void SetRoundedWindow(int, std::uint32_t) override {}
  void GetTaskbar(lockvane::mfc::ScreenRect* taskbar, lockvane::mfc::ScreenRect* workArea) override {
    if (taskbar != nullptr) *taskbar = {};
    if (workArea != nullptr) *workArea = {};
  }
  bool PlayAnimation(int, int) override { return false; }
  void SetTreeImages(int, const std::vector<int>&) override {}
  void SetTreeTextColour(int, std::uint32_t) override {}
  TreeItem InsertTreeItem(int, TreeItem, std::u16string_view, int, std::u16string_view) override { return 0; }
  TreeItem GetTreeChild(int, TreeItem) override { return 0; }
  TreeItem GetTreeNextSibling(int, TreeItem) override { return 0; }
  TreeItem GetTreeParent(int, TreeItem) override { return 0; }
  std::u16string GetTreeText(int, TreeItem) override { return {}; }
  std::u16string GetTreeData(int, TreeItem) override { return {}; }
  void ExpandTreeItem(int, TreeItem) override {}
  void ScrollTreeItemToTop(int, TreeItem) override {}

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

  unsigned m_session;
  const mfc::DialogTemplate& m_template;
  Hooks m_hooks;
  bool m_shown = false;
  std::map<int, State> m_controls;
  std::map<int, std::unique_ptr<Secret>> m_secrets;
  std::vector<Kept> m_kept;
};

}  // namespace lockvane::mainapp
