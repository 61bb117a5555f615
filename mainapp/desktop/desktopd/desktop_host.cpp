#include "mainapp/desktop/desktopd/desktop_host.h"

#include <gtk/gtk.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/taskbar.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>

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
#include "platform/notifyarea/notification_service.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

// The logic of a window whose decisions are root's: it reports.
class DesktopHost::Forwarder final : public DialogLogic {
 public:
  Forwarder(DesktopHost& host, unsigned session, int templateId)
      : DialogLogic(templateId), m_host(host), m_session(session) {}
  void OnCommand(int id) override {
    m_host.reportFamily(m_session, m_host.carriesPasswords(m_session, id));
    m_host.send(EncodeEvent<&DesktopEvents::DialogCommand>(m_session, id));
  }
  void OnSelectionChange(int id) override {
    m_host.reportFamily(m_session, false);
    LogicDialogView* view = m_host.Dialog(m_session);
    m_host.send(EncodeEvent<&DesktopEvents::DialogSelection>(m_session, id, view != nullptr ? view->GetCurSel(id) : -1));
  }
  void OnEditChange(int id) override;
  void OnDoubleClick(int id) override {
    m_host.reportFamily(m_session, false);
    m_host.send(EncodeEvent<&DesktopEvents::DialogDoubleClick>(m_session, id));
  }
  void OnScroll(int id) override {
    LogicDialogView* view = m_host.Dialog(m_session);
    if (view != nullptr) m_host.send(EncodeEvent<&DesktopEvents::DialogScroll>(m_session, id, view->GetPos(id)));
  }
  void OnTreeExpanding(int id, TreeItem item) override { reportTree(id, item, true); }
  void OnTreeSelChanged(int id, TreeItem item) override { reportTree(id, item, false); }
  void OnMouseMove() override {
    // Only pop-ups care (the pointer over them keeps them up), and a few
    // times a second is enough for that.
    LogicDialogView* view = m_host.Dialog(m_session);
    if (view == nullptr || view->Template() == nullptr ||
        (view->Template()->style & (mfc::kPopup | mfc::kToolWindow)) == 0) {
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastMove < std::chrono::milliseconds(200)) return;
    m_lastMove = now;
    m_host.send(EncodeEvent<&DesktopEvents::DialogMouseMove>(m_session));
  }
  bool OnKey(int virtualKey) override;

 protected:
  void OnInitDialog() override {}

 private:
  void reportTree(int id, TreeItem item, bool expanding) {
    unsigned rootItem = 0;
    if (item != 0) {
      auto trees = m_host.m_trees.find(m_session);
      if (trees == m_host.m_trees.end()) return;
      auto items = trees->second.toRoot.find(id);
      if (items == trees->second.toRoot.end()) return;
      auto it = items->second.find(item);
      if (it == items->second.end()) return;
      rootItem = it->second;
    }
    if (expanding) {
      if (rootItem != 0) m_host.send(EncodeEvent<&DesktopEvents::DialogTreeExpanding>(m_session, id, rootItem));
    } else {
      m_host.send(EncodeEvent<&DesktopEvents::DialogTreeSelection>(m_session, id, rootItem));
    }
  }

  DesktopHost& m_host;
  unsigned m_session;
  std::chrono::steady_clock::time_point m_lastMove{};
};

struct DesktopHost::Window {
  std::unique_ptr<Forwarder> logic;
  // The pages' logic outlives the pages' windows, which go with the view.
  std::map<unsigned, std::unique_ptr<Forwarder>> pages;
  std::unique_ptr<LogicDialogView> view;
  unsigned owner = 0;
  bool shown = false;
  unsigned shownAt = 0;  // when root last showed it, as a count of showings
};

// Root's calls that DialogControls cannot carry, applied to the window of
// the session being served.
class DesktopHost::Target final : public DesktopWindow {
 public:
  explicit Target(DesktopHost& host) : m_host(host) {}
  unsigned session = 0;

  void SetPicture(int id, const PictureFile& picture, int width, int height) override {
    LogicDialogView* view = m_host.Dialog(session);
    if (view != nullptr && width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide) {
      view->SetPicture(id, picture.bytes.data(), picture.bytes.size(), width, height);
    }
    // The picture may be a secret's QR code: what it was read into goes.
    auto& bytes = const_cast<std::vector<std::uint8_t>&>(picture.bytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
  }
  void CreatePage(unsigned page, int templateId, int tabId) override {
    LogicDialogView* view = m_host.Dialog(session);
    Window* top = m_host.topWindow(session);
    if (view == nullptr || top == nullptr || page == 0 || m_host.m_dialogs.count(page) != 0 ||
        m_host.m_pageOwner.count(page) != 0 || mfc::FindDialogTemplate(templateId) == nullptr) {
      return;
    }
    auto logic = std::make_unique<Forwarder>(m_host, page, templateId);
    Forwarder& raw = *logic;
    top->pages[page] = std::move(logic);
    m_host.m_pageOwner[page] = session;
    if (!view->CreatePage(raw, tabId)) {
      m_host.m_pageOwner.erase(page);
      top->pages.erase(page);
    }
  }
  void ShowPage(unsigned page, bool show) override {
    auto owner = m_host.m_pageOwner.find(page);
    Window* top = m_host.topWindow(session);
    LogicDialogView* view = m_host.Dialog(session);
    if (owner == m_host.m_pageOwner.end() || owner->second != session || top == nullptr || view == nullptr) return;
    auto logic = top->pages.find(page);
    if (logic != top->pages.end()) view->ShowPage(*logic->second, show);
  }
  void InsertTreeItem(int id, unsigned item, unsigned parent, std::u16string_view text, int image,
                      std::u16string_view data) override {
    LogicDialogView* view = m_host.Dialog(session);
    if (view == nullptr || item == 0) return;
    Trees& trees = m_host.m_trees[session];
    auto& toLocal = trees.toLocal[id];
    if (toLocal.count(item) != 0) return;
    TreeItem above = 0;
    if (parent != 0) {
      auto it = toLocal.find(parent);
      if (it == toLocal.end()) return;
      above = it->second;
    }
    const TreeItem local = view->InsertTreeItem(id, above, text, image, data);
    if (local == 0) return;
    toLocal[item] = local;
    trees.toRoot[id][local] = item;
  }
  void ExpandTreeItem(int id, unsigned item) override {
    if (const TreeItem local = find(id, item)) m_host.Dialog(session)->ExpandTreeItem(id, local);
  }
  void ScrollTreeItemToTop(int id, unsigned item) override {
    if (const TreeItem local = find(id, item)) m_host.Dialog(session)->ScrollTreeItemToTop(id, local);
  }
  void SetPasswordCommands(const std::vector<int>& commands) override {
    // A window has a few buttons; more is not root's window.
    if (commands.size() <= 64) m_host.m_passwordCommands[session] = commands;
  }

 private:
  TreeItem find(int id, unsigned item) {
    if (m_host.Dialog(session) == nullptr) return 0;
    auto trees = m_host.m_trees.find(session);
    if (trees == m_host.m_trees.end()) return 0;
    auto items = trees->second.toLocal.find(id);
    if (items == trees->second.toLocal.end()) return 0;
    auto it = items->second.find(item);
    return it == items->second.end() ? 0 : it->second;
  }

  DesktopHost& m_host;
};

namespace {

// A password edit: its text shows as bullets.
bool IsSecretEdit(mfc::Control* control) {
  auto* edit = control != nullptr ? dynamic_cast<wxTextCtrl*>(control->Window()) : nullptr;
  if (edit == nullptr || edit->IsMultiLine()) return false;
  GtkWidget* widget = edit->GetHandle();
  return widget != nullptr && GTK_IS_ENTRY(widget) && !gtk_entry_get_visibility(GTK_ENTRY(widget));
}

// A pop-up beside others (tips, notices): its logic places it, and it
// leaves the console window alone.
bool IsToolWindow(const LogicDialogView& view) {
  return view.Template() != nullptr && (view.Template()->style & mfc::kToolWindow) != 0;
}

// A tip beside the console's controls: it belongs to the console window and
// stays above it. Top-most pop-ups (notices beside the tray) belong to none.
bool IsConsoleTip(const LogicDialogView& view) {
  return IsToolWindow(view) && (view.Template()->style & mfc::kTopMost) == 0;
}

// Root shows or raises the console window.
bool RaisesMainWindow(const std::vector<std::uint8_t>& message) {
  desktop::Reader r(message);
  std::uint8_t channel = 0;
  std::uint16_t method = 0;
  return r.u8(channel) && channel == static_cast<std::uint8_t>(Channel::MainCall) && r.u16(method) &&
         (method == MainCalls::IdOf<&shell::MainView::BringToFront>() ||
          method == MainCalls::IdOf<&shell::MainView::ShowWindow>());
}

}  // namespace

void DesktopHost::Forwarder::OnEditChange(int id) {
  // Root's own SetText: root knows the text.
  if (m_host.m_applying) return;
  LogicDialogView* view = m_host.Dialog(m_session);
  if (view == nullptr) return;
  // A password edit's text stays here until OK.
  const bool secret = IsSecretEdit(view->GetDlgItem(id));
  const std::u16string text = secret ? std::u16string() : view->GetText(id);
  m_host.send(EncodeEvent<&DesktopEvents::DialogEditChange>(m_session, id, std::u16string_view(text)));
}

bool DesktopHost::Forwarder::OnKey(int virtualKey) {
  if (virtualKey != mfc::VK_RETURN && virtualKey != mfc::VK_ESCAPE) return false;
  LogicDialogView* view = m_host.Dialog(m_session);
  if (view == nullptr) return false;
  // What the window would do with it, for root to do when the logic does
  // not take the key: Enter types a line in a multi-line edit, presses a
  // focused push button, else the default button.
  int focusButton = 0;
  wxWindow* focus = wxWindow::FindFocus();
  if (auto* text = dynamic_cast<wxTextCtrl*>(focus); text != nullptr && text->IsMultiLine()) {
    focusButton = -1;
  } else if (auto* button = dynamic_cast<wxButton*>(focus); button != nullptr && button->GetId() > 0) {
    focusButton = button->GetId();
  }
  int command = IDCANCEL;
  if (virtualKey == mfc::VK_RETURN) {
    command = focusButton > 0 ? focusButton : IDOK;
    if (focusButton == 0 && view->Template() != nullptr) {
      for (const mfc::ControlTemplate& c : view->Template()->controls)
        if (c.kind == mfc::ControlKind::DefButton) command = c.id;
    }
    if (focusButton < 0) command = 0;
  }
  m_host.reportFamily(m_session, command != 0 && m_host.carriesPasswords(m_session, command));
  m_host.send(EncodeEvent<&DesktopEvents::DialogKey>(m_session, virtualKey, focusButton));
  // The new line is typed here; root only hears of the key.
  return focusButton >= 0;
}

DesktopHost::DesktopHost(mfc::UiLoop& loop, ui::MessageBoxPresenter boxes)
    : m_loop(loop), m_boxPresenter(std::move(boxes)) {
  m_windows.requests = this;
  m_windows.dialog = [this](unsigned session) -> DialogControls* { return Dialog(session); };
  m_target = std::make_unique<Target>(*this);
  m_windows.window = [this](unsigned session) -> DesktopWindow* {
    if (Dialog(session) == nullptr) return nullptr;
    m_target->session = session;
    return m_target.get();
  };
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
  reportDisplay(nullptr);
  // A notification area that comes later, or comes back, is root's to hear of.
  m_notificationArea = std::make_unique<notifyarea::NotificationAreaWatcher>(
      [this] { send(EncodeEvent<&DesktopEvents::NotificationAreaCreated>()); });
  // Without a notification service root shows its notices in its own pop-up.
  m_notificationService = std::make_unique<notifyarea::NotificationServiceWatcher>(
      [this](bool present) { send(EncodeEvent<&DesktopEvents::NotificationService>(present)); });
  send(EncodeEvent<&DesktopEvents::NotificationService>(m_notificationService->Present()));
  std::weak_ptr<std::atomic<bool>> alive = m_alive;
  m_reader = std::thread([this, fd, alive, ended = std::move(ended)] {
    for (;;) {
      auto message = desktop::ReceiveMessage(fd);
      if (!message) break;
      m_loop.Post([this, alive, ended, message = std::move(*message)]() mutable {
        auto still = alive.lock();
        if (!still || !*still) return;
        m_applying = true;
        const bool applied = ApplyRootMessage(message, m_windows);
        m_applying = false;
        if (applied && RaisesMainWindow(message)) {
          raisePopups();
          passFrontToPrompt();
        }
        // Root may have shown or hidden a window some prompt stands over.
        if (applied) {
          for (const auto& [session, window] : m_dialogs)
            if (window->shown) keepAbove(*window);
        }
        // A picture may be a secret's QR code.
        OPENSSL_cleanse(message.data(), message.size());
        if (!applied && ended) ended();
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
  m_notificationService.reset();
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
  m_pageOwner.clear();
  m_trees.clear();
  m_passwordCommands.clear();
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
  if (it != m_dialogs.end()) return it->second->view.get();
  auto owner = m_pageOwner.find(session);
  if (owner == m_pageOwner.end()) return nullptr;
  LogicDialogView* host = Dialog(owner->second);
  Window* top = topWindow(session);
  if (host == nullptr || top == nullptr) return nullptr;
  auto page = top->pages.find(session);
  return page == top->pages.end() ? nullptr : host->PageView(*page->second);
}

DesktopHost::Window* DesktopHost::topWindow(unsigned session) {
  // Pages nest only as deep as windows were made: the walk ends.
  for (std::size_t depth = 0; depth <= m_pageOwner.size(); ++depth) {
    auto it = m_dialogs.find(session);
    if (it != m_dialogs.end()) return it->second.get();
    auto owner = m_pageOwner.find(session);
    if (owner == m_pageOwner.end()) return nullptr;
    session = owner->second;
  }
  return nullptr;
}

bool DesktopHost::carriesPasswords(unsigned session, int command) const {
  auto it = m_passwordCommands.find(session);
  if (it == m_passwordCommands.end()) return command == IDOK;
  return std::find(it->second.begin(), it->second.end(), command) != it->second.end();
}

// The pages of a dialog that closes, and their trees.
void DesktopHost::forgetPages(unsigned session) {
  m_trees.erase(session);
  m_passwordCommands.erase(session);
  std::vector<unsigned> pages;
  for (const auto& [page, owner] : m_pageOwner)
    if (owner == session) pages.push_back(page);
  for (unsigned page : pages) {
    m_pageOwner.erase(page);
    forgetPages(page);
  }
}

void DesktopHost::reportDisplay(LogicDialogView* view) {
  mfc::ScreenRect display, work;
  if (view != nullptr) {
    view->GetDisplayAreas(&display, &work);
  } else {
    const wxDisplay screen(0u);
    const wxRect g = screen.GetGeometry();
    const wxRect w = screen.GetClientArea();
    display = {g.x, g.y, g.x + g.width, g.y + g.height};
    work = {w.x, w.y, w.x + w.width, w.y + w.height};
  }
  send(EncodeEvent<&DesktopEvents::DisplayAreas>(mfc::TaskbarRect(display, work), work));
}

void DesktopHost::reportWindow(unsigned session) {
  LogicDialogView* view = Dialog(session);
  if (view == nullptr || view->WxWindow() == nullptr) return;
  const wxSize outer = view->WxWindow()->GetSize();
  const wxSize client = view->WxWindow()->GetClientSize();
  send(EncodeEvent<&DesktopEvents::DialogWindow>(session, outer.x, outer.y, client.x, client.y));
  reportDisplay(view);
}

void DesktopHost::SetLanguage(int textOffset) {
  if (textOffset < 0 || textOffset > 100000) return;
  mfc::SetTextOffsetSource([textOffset] { return textOffset; });
}

void DesktopHost::OpenDialog(unsigned session, int templateId, unsigned ownerSession) {
  if (mfc::FindDialogTemplate(templateId) == nullptr || m_pageOwner.count(session) != 0) return;
  m_dialogs.erase(session);
  forgetPages(session);
  auto window = std::make_unique<Window>();
  window->logic = std::make_unique<Forwarder>(*this, session, templateId);
  // Above its owner, but not its child: root may close the owner first.
  window->view = std::make_unique<LogicDialogView>(*window->logic);
  if (!window->view->Create()) return;
  if (LogicDialogView* owner = Dialog(ownerSession)) {
    window->owner = ownerSession;
    mfc::KeepAboveOwner(window->view->WxWindow(), owner->WxWindow());
  } else if (IsConsoleTip(*window->view) && m_main && m_main->HasWindow()) {
    mfc::KeepAboveOwner(window->view->WxWindow(), m_main->WxWindow());
  }
  m_dialogs[session] = std::move(window);
  reportWindow(session);
}

void DesktopHost::ShowDialog(unsigned session) {
  auto it = m_dialogs.find(session);
  if (it == m_dialogs.end()) return;
  LogicDialogView& view = *it->second->view;
  keepAbove(*it->second);
  // Over the window it belongs to.
  if (!it->second->shown && !IsToolWindow(view)) view.CenterWindow();
  it->second->shown = true;
  it->second->shownAt = ++m_shownCount;
  view.ShowWindow(mfc::SW_SHOW);
  view.BringToFront();
  applyOwnerState();
}

// A prompt stays above the nearest of its owners that is up: a dialog whose
// owner hides while it runs (the options window under its password
// dialogs) stays above the console then. A prompt of no dialog belongs to
// the console window while that is up, which takes no clicks meanwhile
// (applyOwnerState).
void DesktopHost::keepAbove(Window& window) {
  LogicDialogView& view = *window.view;
  if (!view.HasWindow() || IsToolWindow(view)) return;
  wxWindow* above = nullptr;
  unsigned owner = window.owner;
  for (std::size_t depth = 0; owner != 0 && above == nullptr && depth <= m_dialogs.size(); ++depth) {
    auto it = m_dialogs.find(owner);
    if (it == m_dialogs.end()) break;
    LogicDialogView& up = *it->second->view;
    if (up.HasWindow() && up.IsWindowVisible()) above = up.WxWindow();
    owner = it->second->owner;
  }
  const bool console = above == nullptr && m_main && m_main->HasWindow() && m_main->IsWindowVisible();
  if (console) above = m_main->WxWindow();
  if (mfc::OwnerOf(view.WxWindow()) != above) mfc::KeepAboveOwner(view.WxWindow(), above, console);
}

mfc::Dialog* DesktopHost::frontWindow() {
  Window* front = nullptr;
  for (const auto& [session, window] : m_dialogs) {
    LogicDialogView& view = *window->view;
    if (!window->shown || IsToolWindow(view) || !view.HasWindow() || !view.IsWindowVisible()) continue;
    if (front == nullptr || window->shownAt > front->shownAt) front = window.get();
  }
  if (front != nullptr) return front->view.get();
  return m_main && m_main->HasWindow() && m_main->IsWindowVisible() ? m_main.get() : nullptr;
}

void DesktopHost::CloseDialog(unsigned session) {
  if (m_dialogs.count(session) == 0) return;
  m_dialogs.erase(session);
  forgetPages(session);
  applyOwnerState();
}

// The console window takes no clicks while a prompt is up, as the owner of
// a modal dialog.
void DesktopHost::applyOwnerState() {
  if (!m_main || !m_main->HasWindow()) return;
  bool prompt = false;
  for (const auto& [session, window] : m_dialogs) prompt = prompt || (window->shown && !IsToolWindow(*window->view));
  m_main->Dialog::EnableWindow(prompt ? FALSE : TRUE);
}

void DesktopHost::OpenBox(unsigned box, unsigned ownerSession, bool ownedByMain, std::u16string_view text,
                          std::u16string_view caption, unsigned type) {
  HWND owner = nullptr;
  if (LogicDialogView* view = Dialog(ownerSession)) {
    owner = view->GetSafeHwnd();
  } else if (ownedByMain && m_main) {
    owner = m_main->GetSafeHwnd();
  } else if (mfc::Dialog* front = frontWindow()) {
    // A box root gave no owner is asked by whatever the person sees last
    // of the program: it stays above that.
    owner = front->GetSafeHwnd();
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
  // The answer goes to root from the UI thread as the button is pressed,
  // ahead of the next click: sent from the box's thread once it wakes, it
  // could come after a click on the window the box held, which root drops
  // while it still waits for the box.
  auto told = std::make_shared<std::atomic<bool>>(false);
  ui::MessageBoxRequest request{owner, std::u16string(text), std::u16string(caption), type,
                                [this, alive, told, box](int result) {
                                  auto still = alive.lock();
                                  if (!still || !*still || told->exchange(true)) return;
                                  send(EncodeEvent<&DesktopEvents::BoxAnswer>(box, result));
                                }};
  std::thread thread([this, done, request = std::move(request)]() {
    const int result = m_boxPresenter ? m_boxPresenter(request) : ui::PresentMessageBox(request);
    request.answered(result);  // a box that ended without a button (root's close)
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
  wxWindow* window = m_main->WxWindow();
  // Every change of place the display reports: the window manager's
  // placing and moving of its frame too, which the toolkit's own move
  // events miss.
  g_signal_connect(window->GetHandle(), "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventConfigure*, gpointer host) -> gboolean {
                     static_cast<DesktopHost*>(host)->reportMainPlace(false);
                     return FALSE;
                   }),
                   this);
  window->Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
    e.Skip();
    if (e.IsShown()) reportMainPlace(true);
  });
  reportMainPlace(true);
  // The tips made before the console window belong to it too.
  for (const auto& [session, open] : m_dialogs)
    if (open->owner == 0 && IsConsoleTip(*open->view)) mfc::KeepAboveOwner(open->view->WxWindow(), window);
  applyOwnerState();
}

// The tips and pop-ups stay above the console window they point into, as
// a window manager keeps a window above the one it belongs to.
void DesktopHost::raisePopups() {
  for (const auto& [session, window] : m_dialogs) {
    LogicDialogView* view = window->view.get();
    if (view != nullptr && view->HasWindow() && IsToolWindow(*view) && view->IsWindowVisible()) {
      view->WxWindow()->Raise();
    }
  }
}

// The console brought to the front while a prompt holds it (the show's
// bring-to-front, due a moment later, comes after the person opened a dialog
// and clicked in it): the prompt keeps the keyboard, as the console takes
// none then.
void DesktopHost::passFrontToPrompt() {
  if (!m_main || !m_main->HasWindow() || !m_main->IsWindowVisible()) return;
  mfc::Dialog* front = frontWindow();
  if (front == nullptr || front == m_main.get()) return;
  front->BringWindowToTop();
  front->SetForegroundWindow();
}

void DesktopHost::reportMainPlace(bool controls) {
  if (!m_main || !m_main->HasWindow()) return;
  wxWindow* window = m_main->WxWindow();
  if (window->IsShown()) {
    // The client area's origin, wherever the window manager's frame put
    // it: the controls are placed from it, and so are the tips beside them.
    const wxPoint at = window->ClientToScreen(wxPoint(0, 0));
    if (controls || at != m_mainAt) send(EncodeEvent<&DesktopEvents::MainMoved>(at.x, at.y));
    m_mainAt = at;
  }
  if (!controls || m_main->Template() == nullptr) return;
  for (const mfc::ControlTemplate& c : m_main->Template()->controls) {
    mfc::Control* control = c.id > 0 && c.id != 0xFFFF ? m_main->GetDlgItem(c.id) : nullptr;
    if (control == nullptr) continue;
    // In the client area, as the window was built.
    const wxRect r = control->Window()->GetRect();
    const mfc::ScreenRect place{r.x, r.y, r.x + r.width, r.y + r.height};
    send(EncodeEvent<&DesktopEvents::MainControlPlace>(c.id, place));
  }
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

void DesktopHost::reportFamily(unsigned session, bool withSecrets) {
  unsigned top = session;
  for (auto owner = m_pageOwner.find(top); owner != m_pageOwner.end(); owner = m_pageOwner.find(top)) {
    top = owner->second;
  }
  std::function<void(unsigned)> report = [&](unsigned at) {
    reportState(at, withSecrets);
    for (const auto& [page, owner] : m_pageOwner)
      if (owner == at) report(page);
  };
  report(top);
}

void DesktopHost::reportState(unsigned session, bool withSecrets) {
  LogicDialogView* view = Dialog(session);
  if (view == nullptr || view->Template() == nullptr) return;
  for (const mfc::ControlTemplate& c : view->Template()->controls) {
    if (c.id == 0xFFFF) continue;
    if (c.kind == mfc::ControlKind::CheckBox || c.kind == mfc::ControlKind::Radio) {
      send(EncodeEvent<&DesktopEvents::DialogCheck>(session, c.id, view->GetCheck(c.id)));
    } else if (c.kind == mfc::ControlKind::Tab) {
      send(EncodeEvent<&DesktopEvents::DialogSelection>(session, c.id, view->GetCurSel(c.id)));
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
