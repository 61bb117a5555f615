#pragma once
// The window of a dialog whose logic lives apart (mainapp/dialogs): builds
// the logic's template on the window layer, implements DialogControls over
// its controls and forwards commands and timers to the logic. Statics are
// transparent CMyStatic, icon buttons CMyButton.
#include <functional>
#include <map>
#include <memory>

#include "mainapp/dialogs/dialog_controls.h"
#include "mainapp/dialogs/dialog_logic.h"
#include "mainapp/dialogs/dialog_runner.h"
#include "platform/mfc/dialog.h"

namespace lockvane::mainapp {

// Texts the templates name load at the offset of the current language
// setting (g_language), read at every load so a change shows at the next
// window built.
void TemplateTextsFollowLanguageSetting();

class LogicDialogView final : public mfc::Dialog, public DialogControls {
 public:
  explicit LogicDialogView(DialogLogic& logic, mfc::Dialog* parent = nullptr);
  // The logic is told its window goes (the base class cannot reach it).
  ~LogicDialogView() override { DestroyWindow(); }

  // Closes the window with IDCANCEL once `abandoned` turns true (looked at
  // on the UI thread every 100 ms while the window is up).
  void SetAbandoned(std::function<bool()> abandoned) { m_abandoned = std::move(abandoned); }

  // DialogControls
  void SetCaption(std::u16string_view text) override;
  void EndDialog(int result) override;
  bool IsWindowVisible() override;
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
  void ShowDialogWindow(bool show) override;
  void MoveDialogWindow(int x, int y) override;
  void GetWindowSize(int* width, int* height) override;
  void SetWindowAlpha(int alpha) override;
  void SetRoundedWindow(int ellipse, std::uint32_t colour) override { SetRoundedFrame(ellipse, colour); }
  void GetTaskbar(mfc::ScreenRect* taskbar, mfc::ScreenRect* workArea) override;
  bool PlayAnimation(int id, int gifResource) override;
  ControlBox GetControlBox(int id) override;
  void SetRange(int id, int minimum, int maximum) override;
  void SetPos(int id, int position) override;
  int GetPos(int id) override;
  bool SetPicture(int id, const std::uint8_t* bmpFile, std::size_t size, int width, int height) override;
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
  int InsertTab(int id, int index, std::u16string_view text) override;
  void SetTabColour(int id, int index, std::uint32_t colour) override;
  bool CreatePage(DialogLogic& page, int tabId) override;
  void ShowPage(DialogLogic& page, bool show) override;
  // The window of a page made by CreatePage, or nullptr (UI thread; tests).
  LogicDialogView* PageView(const DialogLogic& page);
  LogicDialogView* PageView(int templateId);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override { m_logic.OnCommand(IDOK); }
  void OnCancel() override { m_logic.OnCommand(IDCANCEL); }
  void OnUnmappedCommand(int id, int code) override;
  BOOL PreTranslateKey(int virtualKey) override { return m_logic.bound() && m_logic.OnKey(virtualKey) ? TRUE : FALSE; }
  void OnDestroy() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  DialogLogic& m_logic;
  std::map<const DialogLogic*, std::unique_ptr<LogicDialogView>> m_pages;
  std::function<bool()> m_abandoned;
  bool m_busy = false;
};

// The real ModalRunner: a dialog session of LogicDialogView for the calling
// thread (see platform/mfc/dialog_session.h).
ModalRunner MakeModalRunner();

// The unmount workers' question (platform/prompter) answered by the
// unmount-retry dialog in a real window.
void InstallUnmountRetryView();

}  // namespace lockvane::mainapp
