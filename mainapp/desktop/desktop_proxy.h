#pragma once
// The root program's side of the desktop: every dialog and message box it
// has open there, what it sends, and the reading of what comes back. A
// report the windows could not have produced (an unknown session, a click on
// a hidden or disabled control, a selection past the list's end) is
// ignored; a message that does not read at all makes ReadMessage answer
// false, and the caller drops that desktop. When a new desktop comes, Redraw
// draws every window again as it was, and a message box that was up is
// asked again.
//
// Root UI thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "mainapp/desktop/desktop_protocol.h"
#include "mainapp/desktop/remote_dialog.h"
#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::mainapp {

class DesktopProxy final : public DesktopEvents {
 public:
  using Send = std::function<bool(const std::vector<std::uint8_t>&)>;
  explicit DesktopProxy(Send send);
  ~DesktopProxy() override;

  // Opens the logic's window on the desktop, binds the logic to it
  // (InitDialog) and shows it; a pop-up made with `show` false stays hidden
  // until its logic shows it (ShowDialogWindow). The hooks DesktopProxy
  // serves (send, pages, display areas) are filled in here. 0 when the
  // template is unknown.
  unsigned BeginDialog(DialogLogic& logic, unsigned ownerSession, RemoteDialogControls::Hooks hooks,
                       bool show = true);
  // The logic is told its window goes (Destroy), the window closes and
  // `hooks.gone` is called. Asked while the dialog's own logic handles an
  // event, all of it waits until the handler returns.
  void EndDialog(unsigned session);
  // A timer the logic set (root keeps them) expired.
  void TimerFired(unsigned session, int id);
  // The number the next dialog will get, for hooks that need it early.
  unsigned NextSession() const { return m_next; }
  RemoteDialogControls* Dialog(unsigned session);
  DialogLogic* Logic(unsigned session);
  // The dialog sessions that are open, oldest first (tests).
  std::vector<unsigned> OpenDialogs() const;
  // The dialog a new one opens over, as a program's windows are owned by
  // the one last opened: the newest shown dialog that is not a pop-up; 0
  // for none.
  unsigned ActiveDialog() const;
  // A window that a modal one its program runs on the UI thread covers (a
  // nested run from one of its handlers): the user's reports for it and its
  // pages are ignored until it is uncovered, as the window layer ignores a
  // disabled owner. Counted: each Cover needs its Uncover.
  void Cover(unsigned session) { ++m_covered[session]; }
  void Uncover(unsigned session) {
    if (auto it = m_covered.find(session); it != m_covered.end() && --it->second <= 0) m_covered.erase(it);
  }
  // The dialogs one of whose handlers (or their pages') is on the stack now:
  // a window such a handler runs waits over them.
  std::vector<unsigned> Handling() const;

  // A message box; `answered` gets the user's button once.
  unsigned BeginBox(unsigned ownerSession, bool ownedByMain, std::u16string_view text, std::u16string_view caption,
                    unsigned type, std::function<void(int)> answered);
  void EndBox(unsigned box);
  // The folder browser, as a box; `answered` gets the folder (empty when
  // the user cancelled) once.
  unsigned BeginFolder(std::u16string_view title, std::u16string_view prompt,
                       std::function<void(bool chosen, const std::u16string& folder)> answered);

  void SetLanguage(int textOffset);
  // Where the program's language is read (a text offset): the desktop is
  // told of a change before the next window or box it draws.
  void SetLanguageSource(std::function<int()> source) { m_languageSource = std::move(source); }
  // What the desktop reported in its Hello.
  bool TrayAvailable() const { return m_trayAvailable; }
  // Whether the desktop's session shows desktop notifications.
  bool NotificationsShown() const { return m_notificationService; }
  bool HaveDesktop() const { return m_haveDesktop; }
  // The desktop has said where its taskbar and work area are (it does so
  // right after its Hello); until then a window asking for them gets a
  // default screen. Pop-ups beside the taskbar are placed by the desktop.
  bool DisplayKnown() const { return m_displayKnown; }

  // The console window and tray icon's events, and their redrawing.
  void SetMainEvents(DesktopEvents* events) { m_mainEvents = events; }
  void SetRedrawMain(std::function<void()> redraw) { m_redrawMain = std::move(redraw); }

  // A desktop connected (it says Hello first) or went away.
  void Disconnected();

  // One message from the desktop; false when it does not read.
  bool ReadMessage(const std::vector<std::uint8_t>& message);

  // DesktopEvents
  void Hello(unsigned version, bool trayAvailable) override;
  void DialogCommand(unsigned session, int id) override;
  void DialogSelection(unsigned session, int id, int index) override;
  void DialogText(unsigned session, int id, std::u16string_view text) override;
  void DialogCheck(unsigned session, int id, bool checked) override;
  void BoxAnswer(unsigned box, int result) override;
  void MainCommand(int id) override;
  void MainListSelection(int index) override;
  void MainListDoubleClick() override;
  void MainComboSelection(int index) override;
  void MainCheck(int id, bool checked) override;
  void MainKey(int key) override;
  void MainClosed() override;
  void MainMoved(int x, int y) override;
  void TrayMouse(unsigned message) override;
  void TrayMenuCommand(int command) override;
  void FolderChosen(unsigned box, bool chosen, std::u16string_view folder) override;
  void MainToolTip(int id) override;
  void NotificationAreaCreated() override;
  void NotificationService(bool present) override;
  void DialogEditChange(unsigned session, int id, std::u16string_view text) override;
  void DialogDoubleClick(unsigned session, int id) override;
  void DialogScroll(unsigned session, int id, int position) override;
  void DialogTreeExpanding(unsigned session, int id, unsigned item) override;
  void DialogTreeSelection(unsigned session, int id, unsigned item) override;
  void DialogMouseMove(unsigned session) override;
  void DialogKey(unsigned session, int virtualKey, int focusButton) override;
  void DialogWindow(unsigned session, int width, int height, int clientWidth, int clientHeight) override;
  void DisplayAreas(const mfc::ScreenRect& taskbar, const mfc::ScreenRect& workArea) override;
  void MainControlPlace(int id, const mfc::ScreenRect& place) override;

 private:
  struct OpenDialog {
    DialogLogic* logic = nullptr;
    unsigned owner = 0;
    std::unique_ptr<RemoteDialogControls> controls;
    unsigned parent = 0;          // a property page: the dialog that hosts it
    std::vector<unsigned> pages;  // its pages, in the order made
    bool ending = false;
    int busy = 0;  // handlers of its logic on the stack
    std::function<void()> gone;
    // Made hidden: its logic places and shows it, and a redraw replays that.
    bool popup = false;
  };
  struct OpenBox {
    unsigned owner = 0;
    bool ownedByMain = false;
    std::u16string text;
    std::u16string caption;
    unsigned type = 0;
    std::function<void(int)> answered;
    bool folder = false;  // the folder browser: text is the title, caption the prompt
    std::function<void(bool, const std::u16string&)> chosen;
  };
  void redrawDialog(unsigned session, const OpenDialog& open);
  void replayPages(const OpenDialog& open);
  unsigned beginPage(unsigned parentSession, DialogLogic& page, int tabId);
  // The shown page of `session` (or of its pages) whose push button
  // `focusButton` takes Enter, with the command in `command`; 0 for none.
  unsigned pageTakingEnter(unsigned session, int focusButton, int* command);
  void fillHooks(unsigned session, RemoteDialogControls::Hooks& hooks);
  // The window and every dialog or page around it are up: only then can
  // the user have done anything in it.
  bool reachable(unsigned session) const;
  // The dialog and its pages forget the password texts they were sent.
  void wipeSecrets(unsigned session);
  // The dialog a page belongs to (itself for a dialog).
  unsigned topOf(unsigned session) const;
  void redrawBox(unsigned box, const OpenBox& open);
  // Runs the logic's handler with the dialog marked busy; an end asked for
  // meanwhile happens after it. False when the dialog is gone afterwards.
  bool deliver(unsigned session, const std::function<void(DialogLogic&, RemoteDialogControls&)>& work);
  void finish(unsigned session);
  // A handler of the dialog's logic or of one of its pages' is running.
  bool busy(unsigned session) const;
  void endPages(unsigned session);
  bool send(const std::vector<std::uint8_t>& message);

  Send m_send;
  unsigned m_next = 1;
  int m_textOffset = 1000;
  std::function<int()> m_languageSource;
  void followLanguage();
  std::map<unsigned, int> m_covered;
  bool m_haveDesktop = false;
  bool m_trayAvailable = false;
  bool m_notificationService = false;
  std::map<unsigned, OpenDialog> m_dialogs;
  std::map<unsigned, OpenBox> m_boxes;
  mfc::ScreenRect m_taskbar;
  mfc::ScreenRect m_workArea{0, 0, 1024, 768};
  bool m_displayKnown = false;
  DesktopEvents* m_mainEvents = nullptr;
  std::function<void()> m_redrawMain;
};

}  // namespace lockvane::mainapp
