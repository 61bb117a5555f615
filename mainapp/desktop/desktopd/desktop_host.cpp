#include "mainapp/desktop/desktopd/desktop_host.h"

#include <gtk/gtk.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/dirdlg.h>
#include <wx/taskbar.h>
#include <wx/textctrl.h>

#include <openssl/crypto.h>

#include "mainapp/desktop/remote_dialog.h"
#include "mainapp/dialogs/dialog_logic.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/views/logic_dialog_view.h"
#include "mainapp/views/main_window_view.h"
#include "mainapp/views/tray_view.h"
#include "platform/desktop/desktop_link.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/dialog_session.h"
#include "platform/mfc/ui_loop.h"
#include "platform/mfc/wx_support.h"
#include "platform/notifyarea/notification_area.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

// The logic of a window whose decisions are root's: it reports.
class DesktopHost::Forwarder final : public DialogLogic {
 public:
  Forwarder(DesktopHost& host, unsigned session, int templateId)
      : DialogLogic(templateId), m_host(host), m_session(session) {}
  void OnCommand(int id) override {
    m_host.reportState(m_session, id == IDOK);
    m_host.send(EncodeEvent<&DesktopEvents::DialogCommand>(m_session, id));
  }
  void OnSelectionChange(int id) override {
    m_host.reportState(m_session, false);
    LogicDialogView* view = m_host.Dialog(m_session);
    m_host.send(EncodeEvent<&DesktopEvents::DialogSelection>(m_session, id, view != nullptr ? view->GetCurSel(id) : -1));
  }

 protected:
  void OnInitDialog() override {}

 private:
  DesktopHost& m_host;
  unsigned m_session;
};

struct DesktopHost::Window {
  std::unique_ptr<Forwarder> logic;
  std::unique_ptr<LogicDialogView> view;
  bool shown = false;
};

namespace {

// A password edit: its text shows as bullets.
bool IsSecretEdit(mfc::Control* control) {
  auto* edit = control != nullptr ? dynamic_cast<wxTextCtrl*>(control->Window()) : nullptr;
  if (edit == nullptr || edit->IsMultiLine()) return false;
  GtkWidget* widget = edit->GetHandle();
  return widget != nullptr && GTK_IS_ENTRY(widget) && !gtk_entry_get_visibility(GTK_ENTRY(widget));
}

}  // namespace

DesktopHost::DesktopHost(mfc::UiLoop& loop, ui::MessageBoxPresenter boxes)
    : m_loop(loop), m_boxPresenter(std::move(boxes)) {
  m_windows.requests = this;
  m_windows.dialog = [this](unsigned session) -> DialogControls* { return Dialog(session); };
}

DesktopHost::~DesktopHost() { Close(); }

void DesktopHost::send(const std::vector<std::uint8_t>& message) {
  std::lock_guard<std::mutex> lock(m_sendLock);
  if (m_fd >= 0 && !m_closing) desktop::SendMessage(m_fd, message, false);
}

void DesktopHost::Serve(int fd, std::function<void()> ended) {
  m_fd = fd;
  m_trayOwner = mfc::CreateUiMessageWindow(m_loop, [this](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == shell::WM_TRAY_ICON_NOTIFY) {
      send(EncodeEvent<&DesktopEvents::TrayMouse>(static_cast<unsigned>(lParam)));
    } else if (message == mfc::WM_COMMAND) {
      send(EncodeEvent<&DesktopEvents::TrayMenuCommand>(static_cast<int>(wParam & 0xFFFF)));
    }
    return 0;
  });
  m_tray = std::make_unique<TrayView>(m_trayOwner);
  m_windows.tray = m_tray.get();
  send(EncodeEvent<&DesktopEvents::Hello>(kDesktopProtocolVersion, wxTaskBarIcon::IsAvailable()));
  // A notification area that comes later, or comes back, is root's to hear of.
  m_notificationArea = std::make_unique<notifyarea::NotificationAreaWatcher>(
      [this] { send(EncodeEvent<&DesktopEvents::NotificationAreaCreated>()); });
  std::weak_ptr<std::atomic<bool>> alive = m_alive;
  m_reader = std::thread([this, fd, alive, ended = std::move(ended)] {
    for (;;) {
      auto message = desktop::ReceiveMessage(fd);
      if (!message) break;
      m_loop.Post([this, alive, ended, message = std::move(*message)] {
        auto still = alive.lock();
        if (!still || !*still) return;
        if (!ApplyRootMessage(message, m_windows) && ended) ended();
      });
    }
    m_loop.Post([alive, ended] {
      auto still = alive.lock();
      if (still && *still && ended) ended();
    });
  });
}

void DesktopHost::Close() {
  if (m_closing.exchange(true)) return;
  *m_alive = false;
  m_notificationArea.reset();
  if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
  if (m_reader.joinable()) m_reader.join();
  // The boxes up close (only this desktop's: a test may host root's side
  // in the same process).
  std::vector<std::thread::id> askers;
  for (BoxThread& box : m_boxes) askers.push_back(box.thread.get_id());
  for (BoxThread& box : m_boxes) {
    while (!*box.done) {
      mfc::ModalSession::EndAllAskedBy(askers, IDCANCEL);
      m_loop.RunUntil([&box, until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20)] {
        return *box.done || std::chrono::steady_clock::now() >= until;
      });
    }
    box.thread.join();
  }
  m_boxes.clear();
  m_dialogs.clear();
  if (m_tray) m_tray->Remove();
  m_tray.reset();
  if (m_main) m_main->DestroyWindow();
  m_main.reset();
  if (m_trayOwner != nullptr) window::CloseMessageWindow(m_trayOwner);
  m_trayOwner = nullptr;
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

LogicDialogView* DesktopHost::Dialog(unsigned session) {
  auto it = m_dialogs.find(session);
  return it == m_dialogs.end() ? nullptr : it->second->view.get();
}

void DesktopHost::SetLanguage(int textOffset) {
  if (textOffset < 0 || textOffset > 100000) return;
  mfc::SetTextOffsetSource([textOffset] { return textOffset; });
}

void DesktopHost::OpenDialog(unsigned session, int templateId, unsigned ownerSession) {
  if (mfc::FindDialogTemplate(templateId) == nullptr) return;
  m_dialogs.erase(session);
  auto window = std::make_unique<Window>();
  window->logic = std::make_unique<Forwarder>(*this, session, templateId);
  window->view = std::make_unique<LogicDialogView>(*window->logic, Dialog(ownerSession));
  if (!window->view->Create()) return;
  m_dialogs[session] = std::move(window);
}

void DesktopHost::ShowDialog(unsigned session) {
  auto it = m_dialogs.find(session);
  if (it == m_dialogs.end()) return;
  LogicDialogView& view = *it->second->view;
  if (!it->second->shown) view.CenterWindow();
  it->second->shown = true;
  view.ShowWindow(mfc::SW_SHOW);
  view.BringToFront();
  applyOwnerState();
}

void DesktopHost::CloseDialog(unsigned session) {
  m_dialogs.erase(session);
  applyOwnerState();
}

// The console window takes no clicks while a prompt is up, as the owner of
// a modal dialog.
void DesktopHost::applyOwnerState() {
  if (!m_main || !m_main->HasWindow()) return;
  bool prompt = false;
  for (const auto& [session, window] : m_dialogs) prompt = prompt || window->shown;
  m_main->Dialog::EnableWindow(prompt ? FALSE : TRUE);
}

void DesktopHost::OpenBox(unsigned box, unsigned ownerSession, bool ownedByMain, std::u16string_view text,
                          std::u16string_view caption, unsigned type) {
  HWND owner = nullptr;
  if (LogicDialogView* view = Dialog(ownerSession)) {
    owner = view->GetSafeHwnd();
  } else if (ownedByMain && m_main) {
    owner = m_main->GetSafeHwnd();
  }
  // The box runs as a session for a helper thread: the UI thread goes on
  // applying root's calls while it is up.
  std::erase_if(m_boxes, [](BoxThread& b) {
    if (!*b.done) return false;
    b.thread.join();
    return true;
  });
  std::weak_ptr<std::atomic<bool>> alive = m_alive;
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, alive, done, box, owner, t = std::u16string(text), c = std::u16string(caption), type] {
    const int result = m_boxPresenter ? m_boxPresenter(ui::MessageBoxRequest{owner, t, c, type})
                                      : MessageBoxW(owner, t.c_str(), c.c_str(), type);
    auto still = alive.lock();
    if (still && *still) send(EncodeEvent<&DesktopEvents::BoxAnswer>(box, result));
    *done = true;
  });
  m_boxes.push_back({std::move(thread), std::move(done)});
}

void DesktopHost::CloseBox(unsigned /*box*/) {
  // Root closes a box only once it was answered, or as it ends (Close).
}

void DesktopHost::CreateMainWindow() {
  if (m_main) return;
  m_main = std::make_unique<MainWindowView>();
  MainWindowEvents events;
  events.command = [this](int id) { send(EncodeEvent<&DesktopEvents::MainCommand>(id)); };
  events.listSelChange = [this] { send(EncodeEvent<&DesktopEvents::MainListSelection>(m_main->GetListSelection())); };
  events.listDoubleClick = [this] { send(EncodeEvent<&DesktopEvents::MainListDoubleClick>()); };
  events.letterComboChanged = [this] {
    send(EncodeEvent<&DesktopEvents::MainComboSelection>(m_main->GetComboSelection()));
  };
  events.autoMountClicked = [this] {
    send(EncodeEvent<&DesktopEvents::MainCheck>(shell::IDC_AUTOMOUNT_CHECK, m_main->IsChecked(shell::IDC_AUTOMOUNT_CHECK)));
  };
  events.key = [this](shell::ShellKey key) {
    send(EncodeEvent<&DesktopEvents::MainKey>(static_cast<int>(key)));
    // F5 is the shell's (a refresh); Enter and Esc never close the window.
    return key == shell::ShellKey::F5;
  };
  // A tip is root's to say: the one root gave last shows now, and root is
  // asked again; its answer shows at once.
  events.toolTip = [this](int id) -> std::optional<std::u16string> {
    send(EncodeEvent<&DesktopEvents::MainToolTip>(id));
    auto it = m_tips.find(id);
    return it == m_tips.end() ? std::nullopt : it->second;
  };
  m_main->SetEvents(std::move(events));
  if (!m_main->Create()) {
    m_main.reset();
    return;
  }
  m_windows.main = m_main.get();
  applyOwnerState();
}

void DesktopHost::ChooseFolder(unsigned box, std::u16string_view title, std::u16string_view prompt) {
  // Asked while root's calls go on arriving: the browser opens from the
  // loop, not from inside the request.
  std::weak_ptr<std::atomic<bool>> alive = m_alive;
  m_loop.Post([this, alive, box, t = std::u16string(title), p = std::u16string(prompt)] {
    auto still = alive.lock();
    if (!still || !*still) return;
    wxDirDialog dialog(nullptr, mfc::ToWx(p.empty() ? t : p), wxEmptyString, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    const bool chosen = dialog.ShowModal() == wxID_OK;
    still = alive.lock();
    if (!still || !*still) return;
    const std::u16string folder = chosen ? mfc::FromWx(dialog.GetPath()) : std::u16string();
    send(EncodeEvent<&DesktopEvents::FolderChosen>(box, chosen, std::u16string_view(folder)));
  });
}

void DesktopHost::SetMainToolTip(int id, bool has, std::u16string_view text) {
  m_tips[id] = has ? std::optional<std::u16string>(std::u16string(text)) : std::nullopt;
  mfc::Control* control = m_main ? m_main->GetDlgItem(id) : nullptr;
  if (control == nullptr) return;
  if (has) {
    control->Window()->SetToolTip(mfc::ToWx(text));
  } else {
    control->Window()->UnsetToolTip();
  }
}

void DesktopHost::reportState(unsigned session, bool withSecrets) {
  LogicDialogView* view = Dialog(session);
  if (view == nullptr || view->Template() == nullptr) return;
  for (const mfc::ControlTemplate& c : view->Template()->controls) {
    if (c.id == 0xFFFF) continue;
    if (c.kind == mfc::ControlKind::CheckBox || c.kind == mfc::ControlKind::Radio) {
      send(EncodeEvent<&DesktopEvents::DialogCheck>(session, c.id, view->GetCheck(c.id)));
    } else if (c.kind == mfc::ControlKind::Edit) {
      if (!IsSecretEdit(view->GetDlgItem(c.id))) {
        send(EncodeEvent<&DesktopEvents::DialogText>(session, c.id, std::u16string_view(view->GetText(c.id))));
      } else if (withSecrets) {
        char16_t typed[RemoteDialogControls::kSecretUnits];
        const std::size_t n = view->GetSecretText(c.id, typed, RemoteDialogControls::kSecretUnits);
        std::vector<std::uint8_t> message = EncodeSecret(session, c.id, std::u16string_view(typed, n));
        OPENSSL_cleanse(typed, sizeof typed);
        send(message);
        OPENSSL_cleanse(message.data(), message.size());
      }
    }
  }
}

}  // namespace lockvane::mainapp
