#pragma once
// What the root program and the desktop process say to each other: the
// dialog controls, the console window and the tray icon as calls from root,
// the desktop's requests (open, show, close a window or a message box), and
// the user's events back. Each interface is one CallTable: a method added to
// DialogControls is one line in kDialogCalls here and one line in the root
// side's RemoteDialogControls.
//
// A message is one channel byte, then for a dialog call the session number,
// then the table's method number and arguments.
#include <cstdint>
#include <string>
#include <string_view>

#include "mainapp/dialogs/dialog_controls.h"
#include "mainapp/shell/main_view.h"
#include "mainapp/shell/tray_presenter.h"
#include "platform/desktop/wire.h"

namespace lockvane::mainapp {

constexpr unsigned kDesktopProtocolVersion = 1;

enum class Channel : std::uint8_t {
  // Root to desktop.
  Request = 1,     // DesktopRequests
  DialogCall = 2,  // session number, then DialogControls
  MainCall = 3,    // shell::MainView
  TrayCall = 4,    // shell::TrayPresenter
  WindowCall = 5,  // session number, then DesktopWindow
  // Desktop to root.
  Event = 16,      // DesktopEvents
  Secret = 17,     // session number, control number, the text of a password edit (with its commands only)
};

// The desktop's windows as root asks for them.
class DesktopRequests {
 public:
  virtual ~DesktopRequests() = default;
  // The string-table offset of the language the texts load in.
  virtual void SetLanguage(int textOffset) = 0;
  // A dialog's window from its template, hidden; `ownerSession` 0 for none.
  virtual void OpenDialog(unsigned session, int templateId, unsigned ownerSession) = 0;
  // Shown once the logic has set it up.
  virtual void ShowDialog(unsigned session) = 0;
  virtual void CloseDialog(unsigned session) = 0;
  // A message box owned by a dialog (ownerSession), by the console window or
  // by nothing; answered with DesktopEvents::BoxAnswer.
  virtual void OpenBox(unsigned box, unsigned ownerSession, bool ownedByMain, std::u16string_view text,
                       std::u16string_view caption, unsigned type) = 0;
  virtual void CloseBox(unsigned box) = 0;
  // The console window (template 1000), hidden until the shell shows it.
  virtual void CreateMainWindow() = 0;
  // The folder browser; answered with DesktopEvents::FolderChosen.
  virtual void ChooseFolder(unsigned box, std::u16string_view title, std::u16string_view prompt) = 0;
  // The tip of a console window's control, as asked (`has` false: none).
  virtual void SetMainToolTip(int id, bool has, std::u16string_view text) = 0;
};

// The largest picture (a whole BMP file) that travels: a QR code of the
// largest version at 24 bits a pixel fits with room to spare.
constexpr std::size_t kMaxPictureBytes = 192 * 1024;
// The largest side a picture is shown at.
constexpr int kMaxPictureSide = 4096;

struct PictureFile {
  std::vector<std::uint8_t> bytes;
};

// The calls of a dialog's window whose arguments cannot travel as
// DialogControls takes them: a picture's bytes, property pages as sessions
// of their own, tree items as root's numbers (the desktop maps them to its
// items).
class DesktopWindow {
 public:
  virtual ~DesktopWindow() = default;
  virtual void SetPicture(int id, const PictureFile& picture, int width, int height) = 0;
  // A page with its own session over tab strip `tabId`, hidden.
  virtual void CreatePage(unsigned page, int templateId, int tabId) = 0;
  virtual void ShowPage(unsigned page, bool show) = 0;
  virtual void InsertTreeItem(int id, unsigned item, unsigned parent, std::u16string_view text, int image,
                              std::u16string_view data) = 0;
  virtual void ExpandTreeItem(int id, unsigned item) = 0;
  virtual void ScrollTreeItemToTop(int id, unsigned item) = 0;
  // The commands that carry the window's password texts to root (IDOK
  // alone until this is called).
  virtual void SetPasswordCommands(const std::vector<int>& commands) = 0;
};

// What the user did, as the desktop reports it. Root checks each against
// what it drew: a click reaches only a control that is shown and enabled.
class DesktopEvents {
 public:
  virtual ~DesktopEvents() = default;
  virtual void Hello(unsigned version, bool trayAvailable) = 0;
  virtual void DialogCommand(unsigned session, int id) = 0;
  virtual void DialogSelection(unsigned session, int id, int index) = 0;
  // The text of an edit that holds no secret, after every change.
  virtual void DialogText(unsigned session, int id, std::u16string_view text) = 0;
  virtual void DialogCheck(unsigned session, int id, bool checked) = 0;
  virtual void BoxAnswer(unsigned box, int result) = 0;
  virtual void MainCommand(int id) = 0;
  virtual void MainListSelection(int index) = 0;
  virtual void MainListDoubleClick() = 0;
  virtual void MainComboSelection(int index) = 0;
  virtual void MainCheck(int id, bool checked) = 0;
  // shell::ShellKey as a number.
  virtual void MainKey(int key) = 0;
  virtual void MainClosed() = 0;
  // The console window's top-left on the screen, after it moved.
  virtual void MainMoved(int x, int y) = 0;
  // WM_LBUTTONUP or WM_RBUTTONUP on the icon; a menu choice.
  virtual void TrayMouse(unsigned message) = 0;
  virtual void TrayMenuCommand(int command) = 0;
  // The folder browser's answer: the folder, or nothing when cancelled.
  virtual void FolderChosen(unsigned box, bool chosen, std::u16string_view folder) = 0;
  // The pointer is over a control of the console window: its tip is asked.
  virtual void MainToolTip(int id) = 0;
  // A notification area came to the desktop, or came back ("TaskbarCreated").
  virtual void NotificationAreaCreated() {}
  // The dialogs' events below are DesktopProxy's alone; other readers
  // ignore them.
  // An edit's text changed (EN_CHANGE); a password edit's text stays on
  // the desktop and the report carries none.
  virtual void DialogEditChange(unsigned /*session*/, int /*id*/, std::u16string_view /*text*/) {}
  virtual void DialogDoubleClick(unsigned /*session*/, int /*id*/) {}
  // A slider moved to `position`.
  virtual void DialogScroll(unsigned /*session*/, int /*id*/, int /*position*/) {}
  // A tree's item (root's number) is about to expand, or became the
  // selected one (0: none).
  virtual void DialogTreeExpanding(unsigned /*session*/, int /*id*/, unsigned /*item*/) {}
  virtual void DialogTreeSelection(unsigned /*session*/, int /*id*/, unsigned /*item*/) {}
  // The pointer moved over the window (at most a few times a second).
  virtual void DialogMouseMove(unsigned /*session*/) {}
  // Enter or Esc, not acted on by the desktop: root asks the logic first
  // and otherwise does what the window would have done. `focusButton` is
  // the push button that has the focus (Enter presses it), 0 for none, -1
  // when a multi-line edit has it (Enter types a line there).
  virtual void DialogKey(unsigned /*session*/, int /*virtualKey*/, int /*focusButton*/) {}
  // The window's size once built, and its client area's.
  virtual void DialogWindow(unsigned /*session*/, int /*width*/, int /*height*/, int /*clientWidth*/,
                            int /*clientHeight*/) {}
  // The display's taskbar and work area (after Hello, and as windows open).
  virtual void DisplayAreas(const mfc::ScreenRect& /*taskbar*/, const mfc::ScreenRect& /*workArea*/) {}
  // Where a control of the console window lies, from the window's top-left
  // (as the window is built and when it changes size).
  virtual void MainControlPlace(int /*id*/, const mfc::ScreenRect& /*place*/) {}
  // Whether the session shows desktop notifications (after Hello, and when
  // its notification service comes or goes).
  virtual void NotificationService(bool /*present*/) {}
};

// The calls of a dialog's window that travel. The getters are answered on
// the root side from what it set and what the desktop reported; SetTimer,
// KillTimer, EndDialog, MessageBox and GetSecretText never travel as calls.
using DialogCalls = desktop::CallTable<
    &DialogControls::SetCaption, &DialogControls::BringToFront, &DialogControls::SetClientHeight,
    &DialogControls::SetWaitCursor, &DialogControls::SetText, &DialogControls::Show, &DialogControls::Enable,
    &DialogControls::SetFocus, &DialogControls::MoveControl, &DialogControls::SetToolTip, &DialogControls::SetCheck,
    &DialogControls::LimitText, &DialogControls::SetPasswordChar, &DialogControls::SetReadOnly,
    &DialogControls::SetIcons, &DialogControls::SetLook, &DialogControls::ResetContent, &DialogControls::AddString,
    &DialogControls::SetCurSel, &DialogControls::SetButtonLook, &DialogControls::SetRange, &DialogControls::SetPos,
    &DialogControls::InsertTab, &DialogControls::SetTabColour, &DialogControls::ShowDialogWindow,
    &DialogControls::MoveDialogWindow, &DialogControls::SetWindowAlpha, &DialogControls::SetRoundedWindow,
    &DialogControls::PlayAnimation, &DialogControls::SetTreeImages, &DialogControls::SetTreeTextColour,
    &DialogControls::MoveBesideTaskbar>;

using WindowCalls = desktop::CallTable<&DesktopWindow::SetPicture, &DesktopWindow::CreatePage, &DesktopWindow::ShowPage,
                                       &DesktopWindow::InsertTreeItem, &DesktopWindow::ExpandTreeItem,
                                       &DesktopWindow::ScrollTreeItemToTop, &DesktopWindow::SetPasswordCommands>;

using MainCalls = desktop::CallTable<
    &shell::MainView::SetCaption, &shell::MainView::SetMayShow, &shell::MainView::ShowWindow,
    &shell::MainView::CenterWindow, &shell::MainView::BringToFront, &shell::MainView::EnableWindow,
    &shell::MainView::SetWaitCursor, &shell::MainView::SetControlText, &shell::MainView::ShowControl,
    &shell::MainView::EnableControl, &shell::MainView::SetTextColour, &shell::MainView::SetCheck,
    &shell::MainView::SetListItems, &shell::MainView::SetListHeight, &shell::MainView::SetListSelection,
    &shell::MainView::SetComboItems, &shell::MainView::SetComboSelection, &shell::MainView::Minimize>;

using TrayCalls = desktop::CallTable<&shell::TrayPresenter::Add, &shell::TrayPresenter::Modify,
                                     &shell::TrayPresenter::Remove, &shell::TrayPresenter::SetMenu,
                                     &shell::TrayPresenter::PopupMenu>;

using RequestCalls = desktop::CallTable<&DesktopRequests::SetLanguage, &DesktopRequests::OpenDialog,
                                        &DesktopRequests::ShowDialog, &DesktopRequests::CloseDialog,
                                        &DesktopRequests::OpenBox, &DesktopRequests::CloseBox,
                                        &DesktopRequests::CreateMainWindow, &DesktopRequests::ChooseFolder,
                                        &DesktopRequests::SetMainToolTip>;

using EventCalls = desktop::CallTable<
    &DesktopEvents::Hello, &DesktopEvents::DialogCommand, &DesktopEvents::DialogSelection,
    &DesktopEvents::DialogText, &DesktopEvents::DialogCheck, &DesktopEvents::BoxAnswer, &DesktopEvents::MainCommand,
    &DesktopEvents::MainListSelection, &DesktopEvents::MainListDoubleClick, &DesktopEvents::MainComboSelection,
    &DesktopEvents::MainCheck, &DesktopEvents::MainKey, &DesktopEvents::MainClosed, &DesktopEvents::MainMoved,
    &DesktopEvents::TrayMouse, &DesktopEvents::TrayMenuCommand, &DesktopEvents::FolderChosen,
    &DesktopEvents::MainToolTip, &DesktopEvents::NotificationAreaCreated, &DesktopEvents::DialogEditChange,
    &DesktopEvents::DialogDoubleClick, &DesktopEvents::DialogScroll, &DesktopEvents::DialogTreeExpanding,
    &DesktopEvents::DialogTreeSelection, &DesktopEvents::DialogMouseMove, &DesktopEvents::DialogKey,
    &DesktopEvents::DialogWindow, &DesktopEvents::DisplayAreas, &DesktopEvents::MainControlPlace,
    &DesktopEvents::NotificationService>;

// One message of a table's call.
template <auto M, typename... T>
std::vector<std::uint8_t> EncodeRequest(const T&... args) {
  desktop::Writer w;
  w.u8(static_cast<std::uint8_t>(Channel::Request));
  RequestCalls::PutCall<M>(w, args...);
  return std::move(w.bytes());
}
template <auto M, typename... T>
std::vector<std::uint8_t> EncodeDialogCall(unsigned session, const T&... args) {
  desktop::Writer w;
  w.u8(static_cast<std::uint8_t>(Channel::DialogCall));
  w.u32(session);
  DialogCalls::PutCall<M>(w, args...);
  return std::move(w.bytes());
}
template <auto M, typename... T>
std::vector<std::uint8_t> EncodeWindowCall(unsigned session, const T&... args) {
  desktop::Writer w;
  w.u8(static_cast<std::uint8_t>(Channel::WindowCall));
  w.u32(session);
  WindowCalls::PutCall<M>(w, args...);
  return std::move(w.bytes());
}
// A picture's call in one buffer, so that no copy of the bytes is left
// behind by growing (a QR code may hold a secret); the caller wipes it.
std::vector<std::uint8_t> EncodePicture(unsigned session, int id, const std::uint8_t* bmp, std::size_t size, int width,
                                        int height);
template <auto M, typename... T>
std::vector<std::uint8_t> EncodeMainCall(const T&... args) {
  desktop::Writer w;
  w.u8(static_cast<std::uint8_t>(Channel::MainCall));
  MainCalls::PutCall<M>(w, args...);
  return std::move(w.bytes());
}
template <auto M, typename... T>
std::vector<std::uint8_t> EncodeTrayCall(const T&... args) {
  desktop::Writer w;
  w.u8(static_cast<std::uint8_t>(Channel::TrayCall));
  TrayCalls::PutCall<M>(w, args...);
  return std::move(w.bytes());
}
template <auto M, typename... T>
std::vector<std::uint8_t> EncodeEvent(const T&... args) {
  desktop::Writer w;
  w.u8(static_cast<std::uint8_t>(Channel::Event));
  EventCalls::PutCall<M>(w, args...);
  return std::move(w.bytes());
}
// The text of a password edit, sent only with a command that reads it; the
// caller wipes it.
std::vector<std::uint8_t> EncodeSecret(unsigned session, int id, std::u16string_view text);

}  // namespace lockvane::mainapp

// The codecs of the interfaces' own argument types.
namespace lockvane::mainapp {
void Put(desktop::Writer& w, const StaticLook& v);
bool Get(desktop::Reader& r, StaticLook& v);
void Put(desktop::Writer& w, const ButtonLook& v);
bool Get(desktop::Reader& r, ButtonLook& v);
// At most kMaxPictureBytes.
void Put(desktop::Writer& w, const PictureFile& v);
bool Get(desktop::Reader& r, PictureFile& v);
}  // namespace lockvane::mainapp
namespace lockvane::mfc {
void Put(desktop::Writer& w, const ScreenRect& v);
bool Get(desktop::Reader& r, ScreenRect& v);
}  // namespace lockvane::mfc
namespace lockvane::shell {
void Put(desktop::Writer& w, const ListItem& v);
bool Get(desktop::Reader& r, ListItem& v);
void Put(desktop::Writer& w, const TrayIconState& v);
bool Get(desktop::Reader& r, TrayIconState& v);
void Put(desktop::Writer& w, const TrayMenuItem& v);
bool Get(desktop::Reader& r, TrayMenuItem& v);
void Put(desktop::Writer& w, const TrayMenu& v);
bool Get(desktop::Reader& r, TrayMenu& v);
}  // namespace lockvane::shell
