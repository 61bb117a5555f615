// The root side of a dialog the desktop draws: its construction, the calls
// kept for drawing it again (Replay), and the calls on the window itself
// (caption, timers, size, place, pages). The rest reads by concern:
// remote_dialog_reports.cpp (what the desktop reports, checked),
// remote_dialog_mirror.cpp (the controls' copy kept here),
// remote_dialog_passwords.cpp (password edits) and remote_dialog_tree.cpp.
#include "mainapp/desktop/remote_dialog.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "mainapp/desktop/remote_dialog_calls.h"
#include "mainapp/dialogs/dialog_logic.h"
#include "platform/mfc/win_messages.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

// Builds root's copy of each control from the template, which find and Replay rely on. Controls
// with id 0xFFFF get no entry, so find returns null for them; two controls sharing an id share one
// entry, with the later one's fields winning. The client size starts as the template's width and
// height and stays so until the desktop reports a size.
RemoteDialogControls::RemoteDialogControls(unsigned session, const mfc::DialogTemplate& dialogTemplate, Hooks hooks)
    : m_session(session),
      m_template(dialogTemplate),
      m_hooks(std::move(hooks)),
      m_clientWidth(dialogTemplate.width),
      m_clientHeight(dialogTemplate.height) {
  for (const mfc::ControlTemplate& c : dialogTemplate.controls) {
    if (c.id == 0xFFFF) continue;
    State& s = m_controls[c.id];
    s.kind = c.kind;
    s.visible = (c.style & mfc::kHidden) == 0;
    s.enabled = (c.style & mfc::kDisabled) == 0;
    s.secret = c.kind == mfc::ControlKind::Edit && (c.style & mfc::kPassword) != 0;
    s.readOnly = (c.style & mfc::kReadOnly) != 0;
    s.limit = c.limit;
    s.box = {c.rect.x, c.rect.y, c.rect.width, c.rect.height};
    // Only buttons, default buttons, check boxes, radios, links and tabs count as clickable.
    s.clickable = c.kind == mfc::ControlKind::Button || c.kind == mfc::ControlKind::DefButton ||
                  c.kind == mfc::ControlKind::CheckBox || c.kind == mfc::ControlKind::Radio ||
                  c.kind == mfc::ControlKind::Link || c.kind == mfc::ControlKind::Tab;
  }
}

// Secrets and every kept message are wiped here, before their memory is freed.
RemoteDialogControls::~RemoteDialogControls() {
  WipeSecrets();
  // A picture may show a secret (an exported key's QR code).
  for (Kept& k : m_kept) OPENSSL_cleanse(k.message.data(), k.message.size());
}

// Null for any id the template did not give, so a report naming an unknown control can be turned
// away.
RemoteDialogControls::State* RemoteDialogControls::find(int id) {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : &it->second;
}

const RemoteDialogControls::State* RemoteDialogControls::find(int id) const {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : &it->second;
}

// With `replaces`, earlier messages of the same method and control are wiped and dropped first, so
// Replay sends only the newest. Without it, messages pile up in the order they were kept.
void RemoteDialogControls::keep(std::uint16_t method, int control, std::vector<std::uint8_t> message, bool replaces) {
  if (replaces) forget(method, control);
  m_kept.push_back({method, control, std::move(message)});
}

// Bytes are cleansed before the erase, so no removed buffer still holds the message when it is
// freed.
void RemoteDialogControls::forget(std::uint16_t method, int control) {
  for (Kept& k : m_kept) {
    if (k.control == control && k.method == method) OPENSSL_cleanse(k.message.data(), k.message.size());
  }
  std::erase_if(m_kept, [&](const Kept& k) { return k.control == control && k.method == method; });
}

// Kept messages come first, in the order they were kept. Then each control's current state
// follows, in id order, so what the user changed wins over what a kept message set. The reserve
// counts one message per kept call and at most one per control.
std::vector<std::vector<std::uint8_t>> RemoteDialogControls::Replay() const {
  std::vector<std::vector<std::uint8_t>> out;
  out.reserve(m_kept.size() + m_controls.size());
  for (const Kept& k : m_kept) out.push_back(k.message);
  // Then what the user changed since root last set it: ticks, typed texts
  // (never a password's), choices and slider positions.
  for (const auto& [id, s] : m_controls) {
    switch (s.kind) {
      case mfc::ControlKind::CheckBox:
      case mfc::ControlKind::Radio:
        out.push_back(EncodeDialogCall<&DialogControls::SetCheck>(m_session, id, s.checked));
        break;
      case mfc::ControlKind::Edit:
        // A password edit's text is never resent; the user types it again.
        if (!s.secret)
          out.push_back(EncodeDialogCall<&DialogControls::SetText>(m_session, id, std::u16string_view(s.text)));
        break;
      case mfc::ControlKind::ComboBox:
      case mfc::ControlKind::ListBox:
      case mfc::ControlKind::IconListBox:
      case mfc::ControlKind::Tab:
        // A list with no items gets no selection, since no index could be valid.
        if (!s.items.empty()) out.push_back(EncodeDialogCall<&DialogControls::SetCurSel>(m_session, id, s.selection));
        break;
      case mfc::ControlKind::Slider:
        out.push_back(EncodeDialogCall<&DialogControls::SetPos>(m_session, id, s.position));
        break;
      default:
        break;
    }
  }
  return out;
}

// A report with any side outside 0..kMaxWindowSide, or with a client larger than its window, is
// ignored as a whole. Example: a 420×300 window around a 400×270 client gives a 20×30 frame, and
// GetWindowSize then returns the client plus that frame.
void RemoteDialogControls::ReceiveWindowSize(int width, int height, int clientWidth, int clientHeight) {
  auto sane = [](int v) { return v >= 0 && v <= kMaxWindowSide; };
  if (!sane(width) || !sane(height) || !sane(clientWidth) || !sane(clientHeight)) return;
  if (width < clientWidth || height < clientHeight) return;
  m_frameWidth = width - clientWidth;
  m_frameHeight = height - clientHeight;
  m_clientWidth = clientWidth;
  m_clientHeight = clientHeight;
}

// The page's session is both recorded for PageSession and passed, as an int, as the key of the
// window call.
void RemoteDialogControls::AddPage(DialogLogic& page, unsigned pageSession, int tabId) {
  m_pages[&page] = pageSession;
  windowCall<&DesktopWindow::CreatePage>(static_cast<int>(pageSession), pageSession, page.templateId(), tabId);
}

// 0 for any page never added to this dialog.
unsigned RemoteDialogControls::PageSession(const DialogLogic& page) const {
  auto it = m_pages.find(&page);
  return it == m_pages.end() ? 0 : it->second;
}

void RemoteDialogControls::SetCaption(std::u16string_view text) {
  call<&DialogControls::SetCaption>(true, kWindow, text);
}

// Without the hook, EndDialog does nothing.
void RemoteDialogControls::EndDialog(int result) {
  if (m_hooks.end) m_hooks.end(result);
}

void RemoteDialogControls::BringToFront() { call<&DialogControls::BringToFront>(false, kWindow); }

void RemoteDialogControls::SetTimer(int id, unsigned milliseconds) {
  if (m_hooks.setTimer) m_hooks.setTimer(id, milliseconds);
}

void RemoteDialogControls::KillTimer(int id) {
  if (m_hooks.killTimer) m_hooks.killTimer(id);
}

// A height out of range is still sent to the desktop, but the mirror keeps its old height.
void RemoteDialogControls::SetClientHeight(int height) {
  if (height >= 0 && height <= kMaxWindowSide) m_clientHeight = height;
  call<&DialogControls::SetClientHeight>(true, kWindow, height);
}

void RemoteDialogControls::SetWaitCursor(bool busy) { call<&DialogControls::SetWaitCursor>(true, kWindow, busy); }

// Without a hook there is no box to show, so the answer is IDCANCEL.
int RemoteDialogControls::MessageBox(std::u16string_view text, std::u16string_view caption, unsigned type,
                                     bool owned) {
  return m_hooks.messageBox ? m_hooks.messageBox(text, caption, type, owned) : IDCANCEL;
}

// Without the hook, the work runs at once on the calling thread.
void RemoteDialogControls::RunBesideWindows(const std::function<void()>& work) {
  if (m_hooks.runBeside) {
    m_hooks.runBeside(work);
  } else {
    work();
  }
}

// A page already added returns true without being created twice. It fails when `tabId` is not a
// tab of this template or no hook can create it; a hook result of 0 also counts as failure.
bool RemoteDialogControls::CreatePage(DialogLogic& page, int tabId) {
  if (m_pages.count(&page) != 0) return true;
  const State* s = find(tabId);
  if (s == nullptr || s->kind != mfc::ControlKind::Tab || !m_hooks.createPage) return false;
  return m_hooks.createPage(page, tabId) != 0;
}

void RemoteDialogControls::ShowPage(DialogLogic& page, bool show) {
  // Only a page of this dialog.
  const unsigned pageSession = PageSession(page);
  if (pageSession == 0) return;
  windowCall<&DesktopWindow::ShowPage>(static_cast<int>(pageSession), pageSession, show);
  if (m_hooks.pageShown) m_hooks.pageShown(pageSession, show);
}

// Both flags take the logic's choice, so the window's shown state and the logic's wish agree here.
void RemoteDialogControls::ShowDialogWindow(bool show) {
  m_shown = show;
  m_logicShow = show;
  call<&DialogControls::ShowDialogWindow>(true, kWindow, show);
}

// A place given and one beside the taskbar replace each other.
void RemoteDialogControls::MoveDialogWindow(int x, int y) {
  // Only the newest kind of placement survives for Replay.
  forget(DialogCalls::IdOf<&DialogControls::MoveBesideTaskbar>(), kWindow);
  call<&DialogControls::MoveDialogWindow>(true, kWindow, x, y);
}

void RemoteDialogControls::MoveBesideTaskbar() {
  forget(DialogCalls::IdOf<&DialogControls::MoveDialogWindow>(), kWindow);
  call<&DialogControls::MoveBesideTaskbar>(true, kWindow);
}

void RemoteDialogControls::GetWindowSize(int* width, int* height) {
  if (width != nullptr) *width = m_clientWidth + m_frameWidth;
  if (height != nullptr) *height = m_clientHeight + m_frameHeight;
}

void RemoteDialogControls::SetWindowAlpha(int alpha) {
  // Alpha is clamped to a byte: 300 is sent as 255 and -5 as 0.
  call<&DialogControls::SetWindowAlpha>(true, kWindow, std::clamp(alpha, 0, 255));
}

void RemoteDialogControls::SetRoundedWindow(int ellipse, std::uint32_t colour) {
  call<&DialogControls::SetRoundedWindow>(true, kWindow, ellipse, colour);
}

// Without the hook, or when it leaves them unset, the taskbar stays default-built and the work
// area is 1024×768 at the origin.
void RemoteDialogControls::GetTaskbar(lockvane::mfc::ScreenRect* taskbar, lockvane::mfc::ScreenRect* workArea) {
  mfc::ScreenRect bar;
  mfc::ScreenRect work{0, 0, 1024, 768};
  if (m_hooks.displayAreas) m_hooks.displayAreas(&bar, &work);
  if (taskbar != nullptr) *taskbar = bar;
  if (workArea != nullptr) *workArea = work;
}

}  // namespace lockvane::mainapp
