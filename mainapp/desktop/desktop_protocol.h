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
  // Desktop to root.
  Event = 16,      // DesktopEvents
  Secret = 17,     // session number, control number, the text of a password edit (with IDOK only)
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
    &DialogControls::InsertTab, &DialogControls::SetTabColour>;

using MainCalls = desktop::CallTable<
    &shell::MainView::SetCaption, &shell::MainView::SetMayShow, &shell::MainView::ShowWindow,
    &shell::MainView::CenterWindow, &shell::MainView::BringToFront, &shell::MainView::EnableWindow,
    &shell::MainView::SetWaitCursor, &shell::MainView::SetControlText, &shell::MainView::ShowControl,
    &shell::MainView::EnableControl, &shell::MainView::SetTextColour, &shell::MainView::SetCheck,
    &shell::MainView::SetListItems, &shell::MainView::SetListHeight, &shell::MainView::SetListSelection,
    &shell::MainView::SetComboItems, &shell::MainView::SetComboSelection>;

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
    &DesktopEvents::MainToolTip, &DesktopEvents::NotificationAreaCreated>;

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
// The text of a password edit, sent with IDOK only; the caller wipes it.
std::vector<std::uint8_t> EncodeSecret(unsigned session, int id, std::u16string_view text);

}  // namespace lockvane::mainapp

// The codecs of the interfaces' own argument types.
namespace lockvane::mainapp {
void Put(desktop::Writer& w, const StaticLook& v);
bool Get(desktop::Reader& r, StaticLook& v);
void Put(desktop::Writer& w, const ButtonLook& v);
bool Get(desktop::Reader& r, ButtonLook& v);
}  // namespace lockvane::mainapp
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
