/*
 * Stands in for the desktop process on root's side. It keeps every open dialog, page and message
 * box in ordered maps keyed by one shared counter, and sends their calls through the Send callback
 * only while a desktop that said Hello is connected. Dialog events must pass reachable, which
 * requires every window from the session up to its top dialog to be present, not ending, visible
 * and not covered. They then pass through deliver, which counts the handler as busy, so EndDialog
 * only marks a dialog as ending and finish tears it down once no handler of it runs. A new Hello
 * replays everything still open, in opening order.
 */
#include "mainapp/desktop/desktop_proxy.h"

#include <algorithm>

#include <openssl/crypto.h>

#include "mainapp/desktop/desktop_messages.h"
#include "platform/mfc/dialog_template.h"
#include "platform/mfc/win_messages.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

namespace {

// The buttons a message box of `type` has.
bool BoxHasButton(unsigned type, int result) {
  // The low four bits choose the button set. A result the box cannot show is refused; for example,
  // IDOK is refused for an MB_YESNO box.
  switch (type & 0xF) {
    case MB_OK: return result == IDOK;
    case MB_OKCANCEL: return result == IDOK || result == IDCANCEL;
    case MB_ABORTRETRYIGNORE: return result == IDABORT || result == IDRETRY || result == IDIGNORE;
    case MB_YESNOCANCEL: return result == IDYES || result == IDNO || result == IDCANCEL;
    case MB_YESNO: return result == IDYES || result == IDNO;
    case MB_RETRYCANCEL: return result == IDRETRY || result == IDCANCEL;
    case MB_CANCELTRYCONTINUE: return result == IDCANCEL || result == IDTRYAGAIN || result == IDCONTINUE;
    default: return false;
  }
}

}  // namespace

DesktopProxy::DesktopProxy(Send send) : m_send(std::move(send)) {}

// The logics belong to their sessions, which end their dialogs first.
DesktopProxy::~DesktopProxy() = default;

bool DesktopProxy::send(const std::vector<std::uint8_t>& message) {
  // Messages are dropped, not queued, before a matching Hello or after Disconnected. Hello redraws
  // what was missed.
  return m_haveDesktop && m_send && m_send(message);
}

void DesktopProxy::fillHooks(unsigned session, RemoteDialogControls::Hooks& hooks) {
  // The hooks capture this, so the controls they are given must not outlive the proxy. createPage
  // ties new pages to this session.
  hooks.send = [this](const std::vector<std::uint8_t>& message) { return send(message); };
  hooks.createPage = [this, session](DialogLogic& page, int tabId) { return beginPage(session, page, tabId); };
  // Keeps a page's recorded shown state in step when its dialog shows or hides it. An unknown page
  // number is ignored.
  hooks.pageShown = [this](unsigned page, bool show) {
    auto it = m_dialogs.find(page);
    if (it != m_dialogs.end()) it->second.controls->SetShown(show);
  };
  // Answers with the last DisplayAreas report that passed its checks.
  hooks.displayAreas = [this](mfc::ScreenRect* taskbar, mfc::ScreenRect* workArea) {
    *taskbar = m_taskbar;
    *workArea = m_workArea;
  };
}

unsigned DesktopProxy::BeginDialog(DialogLogic& logic, unsigned ownerSession, RemoteDialogControls::Hooks hooks,
                                   bool show) {
  const mfc::DialogTemplate* spec = mfc::FindDialogTemplate(logic.templateId());
  // For a template id with no template, nothing is recorded, no message is sent and the answer is
  // 0.
  if (spec == nullptr) return 0;
  const unsigned session = m_next++;
  fillHooks(session, hooks);
  // The language is brought up to date before the open request, so the window loads its texts in
  // the current language.
  followLanguage();
  OpenDialog& open = m_dialogs[session];
  open.logic = &logic;
  open.owner = ownerSession;
  // Opened without show, a dialog counts as a pop-up: ActiveDialog passes it over, and a redraw
  // leaves its position to its replayed calls.
  open.popup = !show;
  open.gone = std::move(hooks.gone);
  open.controls = std::make_unique<RemoteDialogControls>(session, *spec, std::move(hooks));
  // Order matters here: the window opens hidden, InitDialog sets it up, and only then does
  // ShowDialog go out.
  send(EncodeRequest<&DesktopRequests::OpenDialog>(session, logic.templateId(), ownerSession));
  open.controls->SetPasswordCommands(logic.PasswordCommands());
  // deliver answers false if InitDialog ended the dialog and it was finished. The session number
  // is still returned in that case.
  const bool stays = deliver(session, [](DialogLogic& l, RemoteDialogControls& c) { l.InitDialog(c); });
  if (stays) {
    OpenDialog& still = m_dialogs.at(session);
    // A pop-up's logic may have shown or hidden it itself meanwhile.
    const bool shown = still.controls->LogicShow().value_or(show);
    still.controls->SetShown(shown);
    if (shown) send(EncodeRequest<&DesktopRequests::ShowDialog>(session));
  }
  return session;
}

unsigned DesktopProxy::beginPage(unsigned parentSession, DialogLogic& page, int tabId) {
  auto parent = m_dialogs.find(parentSession);
  const mfc::DialogTemplate* spec = mfc::FindDialogTemplate(page.templateId());
  // No page is made for a missing or ending parent, an unknown template or a logic already bound.
  // The answer 0 means nothing was made.
  if (parent == m_dialogs.end() || parent->second.ending || spec == nullptr || page.bound()) return 0;
  const unsigned session = m_next++;
  // The page is named in the parent's controls and page list, which replay and teardown follow.
  parent->second.controls->AddPage(page, session, tabId);
  parent->second.pages.push_back(session);
  // A page's boxes are its dialog's; it ends with its dialog and keeps no
  // timers of its own.
  RemoteDialogControls::Hooks hooks;
  hooks.messageBox = parent->second.controls->hooks().messageBox;
  fillHooks(session, hooks);
  OpenDialog& open = m_dialogs[session];
  open.logic = &page;
  open.owner = parentSession;
  // A nonzero parent is what marks a page for reachable, topOf, deliver, endPages and Hello.
  open.parent = parentSession;
  open.controls = std::make_unique<RemoteDialogControls>(session, *spec, std::move(hooks));
  // Made hidden, as the window layer makes it.
  open.controls->SetShown(false);
  open.controls->SetPage();
  open.controls->SetPasswordCommands(page.PasswordCommands());
  // If this InitDialog ended the top dialog, deliver has already finished it together with this
  // page.
  deliver(session, [](DialogLogic& l, RemoteDialogControls& c) { l.InitDialog(c); });
  return session;
}

bool DesktopProxy::reachable(unsigned session) const {
  // Walks from the session up through its parents, and every level must pass. For example, a shown
  // page inside a hidden dialog is unreachable.
  for (unsigned at = session; at != 0;) {
    auto it = m_dialogs.find(at);
    if (it == m_dialogs.end() || it->second.ending || !it->second.controls->IsWindowVisible()) return false;
    if (m_covered.count(at) != 0) return false;
    at = it->second.parent;
  }
  // Session 0 skips the loop and is refused here.
  return session != 0;
}

unsigned DesktopProxy::topOf(unsigned session) const {
  // Follows parent links to the dialog that has none. An unknown session comes back unchanged.
  for (auto it = m_dialogs.find(session); it != m_dialogs.end() && it->second.parent != 0;
       it = m_dialogs.find(session)) {
    session = it->second.parent;
  }
  return session;
}

void DesktopProxy::wipeSecrets(unsigned session) {
  auto it = m_dialogs.find(session);
  if (it == m_dialogs.end()) return;
  it->second.controls->WipeSecrets();
  // Iterates over a copy of the page list and recurses into pages of pages.
  for (unsigned page : std::vector<unsigned>(it->second.pages)) wipeSecrets(page);
}

bool DesktopProxy::deliver(unsigned session, const std::function<void(DialogLogic&, RemoteDialogControls&)>& work) {
  auto it = m_dialogs.find(session);
  if (it == m_dialogs.end() || it->second.ending) return false;
  // While this count is raised, EndDialog called from inside the handler only marks the dialog as
  // ending.
  ++it->second.busy;
  work(*it->second.logic, *it->second.controls);
  // Nothing of the dialog goes while one of its handlers runs.
  it = m_dialogs.find(session);
  --it->second.busy;
  // Ending a page's dialog marks the top one, so the teardown check is made at the top. It waits
  // until neither the top dialog nor any of its pages is busy, such as during a nested deliver
  // that is still unwinding.
  unsigned top = session;
  while (m_dialogs.at(top).parent != 0) top = m_dialogs.at(top).parent;
  if (m_dialogs.at(top).ending && !busy(top)) {
    finish(top);
    return false;
  }
  return true;
}

bool DesktopProxy::busy(unsigned session) const {
  auto it = m_dialogs.find(session);
  if (it == m_dialogs.end()) return false;
  if (it->second.busy > 0) return true;
  for (unsigned page : it->second.pages)
    if (busy(page)) return true;
  return false;
}

void DesktopProxy::EndDialog(unsigned session) {
  auto it = m_dialogs.find(session);
  if (it == m_dialogs.end() || it->second.ending) return;
  // Set first, so that Dialog, Logic and deliver refuse the session at once, even while the
  // teardown waits.
  it->second.ending = true;
  if (!busy(session)) {
    finish(session);
    return;
  }
  // Ended from a handler of its logic or of a page's: closed once the
  // handler returns, but gone from the screen now, as an ended dialog is.
  // The handler may go on with a window of its own (the set-up's welcome),
  // which the emptied dialog must not cover at a click.
  if (it->second.parent == 0 && it->second.controls->IsWindowVisible()) it->second.controls->ShowDialogWindow(false);
}

// A dialog's pages, and theirs, are told they go before it.
void DesktopProxy::endPages(unsigned session) {
  auto it = m_dialogs.find(session);
  if (it == m_dialogs.end()) return;
  // Copied because each page's Destroy and erase may change the map and this list.
  const std::vector<unsigned> pages = it->second.pages;
  for (unsigned page : pages) {
    auto p = m_dialogs.find(page);
    if (p == m_dialogs.end()) continue;
    // Marked before its own pages go and before Destroy, so calls made meanwhile find the page
    // ending.
    p->second.ending = true;
    endPages(page);
    p = m_dialogs.find(page);
    p->second.logic->Destroy();
    m_dialogs.erase(page);
  }
}

void DesktopProxy::finish(unsigned session) {
  auto it = m_dialogs.find(session);
  // Raised and never lowered. While Destroy runs, a deliver reached from it cannot find the top
  // dialog idle and finish it again. The record is erased at the end.
  ++it->second.busy;
  // Pages first: their logic may still talk to the dialog's. Their windows
  // go with the dialog's.
  endPages(session);
  it = m_dialogs.find(session);
  // The logic's last calls still reach the window.
  it->second.logic->Destroy();
  it = m_dialogs.find(session);
  // Only a top dialog asks for its window to be closed; page windows go with it.
  if (it->second.parent == 0) send(EncodeRequest<&DesktopRequests::CloseDialog>(session));
  // gone is moved out and called after the erase, so it finds the dialog already absent.
  std::function<void()> gone = std::move(it->second.gone);
  m_dialogs.erase(it);
  if (gone) gone();
}

void DesktopProxy::TimerFired(unsigned session, int id) {
  // deliver drops the timers of an ending or closed dialog.
  deliver(session, [id](DialogLogic& l, RemoteDialogControls&) { l.OnTimer(id); });
}

RemoteDialogControls* DesktopProxy::Dialog(unsigned session) {
  auto it = m_dialogs.find(session);
  // Every lookup treats an ending dialog as already closed.
  return it == m_dialogs.end() || it->second.ending ? nullptr : it->second.controls.get();
}

DialogLogic* DesktopProxy::Logic(unsigned session) {
  auto it = m_dialogs.find(session);
  return it == m_dialogs.end() || it->second.ending ? nullptr : it->second.logic;
}

std::vector<unsigned> DesktopProxy::OpenDialogs() const {
  std::vector<unsigned> out;
  for (const auto& [session, open] : m_dialogs)
    if (!open.ending) out.push_back(session);
  return out;
}

std::vector<unsigned> DesktopProxy::Handling() const {
  std::vector<unsigned> out;
  for (const auto& [session, open] : m_dialogs) {
    if (open.busy == 0) continue;
    const unsigned top = topOf(session);
    if (std::find(out.begin(), out.end(), top) == out.end()) out.push_back(top);
  }
  return out;
}

unsigned DesktopProxy::ActiveDialog() const {
  // Searches newest first. Numbers only grow, so the highest-numbered visible top-level dialog
  // that is not a pop-up counts as active; the answer is 0 when there is none.
  for (auto it = m_dialogs.rbegin(); it != m_dialogs.rend(); ++it) {
    const OpenDialog& open = it->second;
    if (open.parent == 0 && !open.ending && !open.popup && open.controls->IsWindowVisible()) return it->first;
  }
  return 0;
}

unsigned DesktopProxy::BeginBox(unsigned ownerSession, bool ownedByMain, std::u16string_view text,
                                std::u16string_view caption, unsigned type, std::function<void(int)> answered) {
  followLanguage();
  // Boxes share m_next with dialogs, so Hello can merge both in the order they opened.
  const unsigned box = m_next++;
  OpenBox& open = m_boxes[box];
  open.owner = ownerSession;
  open.ownedByMain = ownedByMain;
  // The text and caption are kept so the box can be redrawn on a later Hello.
  open.text = text;
  open.caption = caption;
  open.type = type;
  open.answered = std::move(answered);
  redrawBox(box, open);
  return box;
}

unsigned DesktopProxy::BeginFolder(std::u16string_view title, std::u16string_view prompt,
                                   std::function<void(bool, const std::u16string&)> answered) {
  followLanguage();
  const unsigned box = m_next++;
  OpenBox& open = m_boxes[box];
  // A folder browser reuses the box record: text holds the title, caption holds the prompt, and
  // chosen takes the place of answered.
  open.folder = true;
  open.text = title;
  open.caption = prompt;
  open.chosen = std::move(answered);
  redrawBox(box, open);
  return box;
}

void DesktopProxy::EndBox(unsigned box) {
  // A close request goes out only for a box still open, so an answered box is not closed twice.
  if (m_boxes.erase(box) != 0) send(EncodeRequest<&DesktopRequests::CloseBox>(box));
}

void DesktopProxy::SetLanguage(int textOffset) {
  // Recorded even with no desktop connected; Hello sends it again.
  m_textOffset = textOffset;
  send(EncodeRequest<&DesktopRequests::SetLanguage>(textOffset));
}

void DesktopProxy::followLanguage() {
  if (!m_languageSource) return;
  const int offset = m_languageSource();
  // A request is sent only on a change, so opening many windows does not repeat it.
  if (offset != m_textOffset) SetLanguage(offset);
}

void DesktopProxy::redrawDialog(unsigned session, const OpenDialog& open) {
  send(EncodeRequest<&DesktopRequests::OpenDialog>(session, open.logic->templateId(), open.owner));
  // Each replayed message is cleansed once sent, as the picture message is meant to be wiped after
  // use.
  for (auto& message : open.controls->Replay()) {
    send(message);
    OPENSSL_cleanse(message.data(), message.size());
  }
  replayPages(open);
  // A pop-up shows where its replayed calls put it; ShowDialog would centre it.
  if (open.controls->IsWindowVisible() && !open.popup) send(EncodeRequest<&DesktopRequests::ShowDialog>(session));
}

// The dialog's replay made its pages; what each page's logic set follows.
void DesktopProxy::replayPages(const OpenDialog& open) {
  for (unsigned page : open.pages) {
    auto it = m_dialogs.find(page);
    if (it == m_dialogs.end()) continue;
    for (auto& message : it->second.controls->Replay()) {
      send(message);
      OPENSSL_cleanse(message.data(), message.size());
    }
    replayPages(it->second);
  }
}

void DesktopProxy::redrawBox(unsigned box, const OpenBox& open) {
  if (open.folder) {
    send(EncodeRequest<&DesktopRequests::ChooseFolder>(box, std::u16string_view(open.text),
                                                       std::u16string_view(open.caption)));
    return;
  }
  send(EncodeRequest<&DesktopRequests::OpenBox>(box, open.owner, open.ownedByMain, std::u16string_view(open.text),
                                                std::u16string_view(open.caption), open.type));
}

// Only stops sending. Dialogs and boxes stay, so that a new Hello can redraw them.
void DesktopProxy::Disconnected() { m_haveDesktop = false; }

bool DesktopProxy::ReadMessage(const std::vector<std::uint8_t>& message) {
  // A text for a control that is not a password edit is dropped unread as well. Only a failure of
  // ReceiveSecret refuses the message.
  const bool read = ReadDesktopMessage(message, *this, [this](unsigned session, int id, desktop::Reader& reader) {
    RemoteDialogControls* controls = Dialog(session);
    // A secret for a window that is gone is dropped, not refused: the
    // user may have typed it as root closed the window.
    return controls == nullptr || !controls->IsSecretEdit(id) || controls->ReceiveSecret(id, reader);
  });
  return read;
}

void DesktopProxy::Hello(unsigned version, bool trayAvailable) {
  // A desktop with another protocol version is ignored and stays unconnected.
  if (version != kDesktopProtocolVersion) return;
  m_haveDesktop = true;
  m_trayAvailable = trayAvailable;
  m_notificationService = false;  // until the desktop says
  // Everything that is up, drawn again in the order it opened.
  if (m_languageSource) m_textOffset = m_languageSource();
  // Sent in every case, because a new desktop knows none of the earlier state.
  send(EncodeRequest<&DesktopRequests::SetLanguage>(m_textOffset));
  if (m_redrawMain) m_redrawMain();
  auto dialog = m_dialogs.begin();
  auto box = m_boxes.begin();
  while (dialog != m_dialogs.end() || box != m_boxes.end()) {
    // Merges the two maps by number, so whichever lower key opened first is redrawn first; for
    // example, dialog 3, box 4, dialog 5 are redrawn as 3, 4, 5. Pages and ending dialogs are
    // skipped here, and pages come back through replayPages.
    if (box == m_boxes.end() || (dialog != m_dialogs.end() && dialog->first < box->first)) {
      if (!dialog->second.ending && dialog->second.parent == 0) redrawDialog(dialog->first, dialog->second);
      ++dialog;
    } else {
      redrawBox(box->first, box->second);
      ++box;
    }
  }
}

void DesktopProxy::DialogCommand(unsigned session, int id) {
  RemoteDialogControls* controls = Dialog(session);
  if (controls == nullptr) return;
  // Password texts come only with a command that reads them, and go once
  // it is handled, wherever in the dialog they were typed.
  const unsigned top = topOf(session);
  // A command that does not carry passwords wipes them before its handler runs. After the handler
  // they are wiped in every case.
  if (!controls->TakesPasswordsWith(id)) wipeSecrets(top);
  // AcceptsCommand checks against what root drew, so a click on a hidden or disabled control
  // reaches nothing.
  if (reachable(session) && controls->AcceptsCommand(id)) {
    deliver(session, [id](DialogLogic& l, RemoteDialogControls&) { l.OnCommand(id); });
  }
  wipeSecrets(top);
}

void DesktopProxy::DialogSelection(unsigned session, int id, int index) {
  RemoteDialogControls* controls = Dialog(session);
  // A tab strip's selection is recorded but reaches no handler.
  if (controls != nullptr && reachable(session) && controls->ReceiveSelection(id, index) && !controls->IsTabStrip(id)) {
    deliver(session, [id](DialogLogic& l, RemoteDialogControls&) { l.OnSelectionChange(id); });
  }
}

// A window the user cannot see (a hidden page or pop-up) holds what root
// set: its reports change nothing.
void DesktopProxy::DialogText(unsigned session, int id, std::u16string_view text) {
  RemoteDialogControls* controls = Dialog(session);
  // Only the recorded text changes; no handler runs.
  if (controls != nullptr && reachable(session)) controls->ReceiveText(id, text);
}

void DesktopProxy::DialogCheck(unsigned session, int id, bool checked) {
  RemoteDialogControls* controls = Dialog(session);
  if (controls != nullptr && reachable(session)) controls->ReceiveCheck(id, checked);
}

void DesktopProxy::DialogEditChange(unsigned session, int id, std::u16string_view text) {
  RemoteDialogControls* controls = Dialog(session);
  if (controls != nullptr && reachable(session) && controls->ReceiveEditChange(id, text)) {
    deliver(session, [id](DialogLogic& l, RemoteDialogControls&) { l.OnEditChange(id); });
  }
}

void DesktopProxy::DialogDoubleClick(unsigned session, int id) {
  RemoteDialogControls* controls = Dialog(session);
  if (controls != nullptr && reachable(session) && controls->AcceptsDoubleClick(id)) {
    deliver(session, [id](DialogLogic& l, RemoteDialogControls&) { l.OnDoubleClick(id); });
  }
}

void DesktopProxy::DialogScroll(unsigned session, int id, int position) {
  RemoteDialogControls* controls = Dialog(session);
  if (controls != nullptr && reachable(session) && controls->ReceiveScroll(id, position)) {
    deliver(session, [id](DialogLogic& l, RemoteDialogControls&) { l.OnScroll(id); });
  }
}

void DesktopProxy::DialogTreeExpanding(unsigned session, int id, unsigned item) {
  RemoteDialogControls* controls = Dialog(session);
  if (controls != nullptr && reachable(session) && controls->AcceptsTreeItem(id, item, false)) {
    // The item is recorded as expanded before the logic's handler runs.
    controls->KeepExpanded(id, item);
    deliver(session, [id, item](DialogLogic& l, RemoteDialogControls&) { l.OnTreeExpanding(id, item); });
  }
}

void DesktopProxy::DialogTreeSelection(unsigned session, int id, unsigned item) {
  RemoteDialogControls* controls = Dialog(session);
  if (controls != nullptr && reachable(session) && controls->AcceptsTreeItem(id, item, true)) {
    deliver(session, [id, item](DialogLogic& l, RemoteDialogControls&) { l.OnTreeSelChanged(id, item); });
  }
}

void DesktopProxy::DialogMouseMove(unsigned session) {
  if (reachable(session)) deliver(session, [](DialogLogic& l, RemoteDialogControls&) { l.OnMouseMove(); });
}

void DesktopProxy::DialogKey(unsigned session, int virtualKey, int focusButton) {
  // Any other key, or any key for a dialog that is gone or unreachable, only wipes the dialog's
  // password texts.
  if (Dialog(session) == nullptr || !reachable(session) ||
      (virtualKey != mfc::VK_RETURN && virtualKey != mfc::VK_ESCAPE)) {
    wipeSecrets(topOf(session));
    return;
  }
  // The logic first; what it leaves, the window would have done.
  bool taken = false;
  deliver(session, [&taken, virtualKey](DialogLogic& l, RemoteDialogControls&) { taken = l.OnKey(virtualKey); });
  RemoteDialogControls* controls = Dialog(session);
  // KeyCommand gives the command the window itself would have issued for the key, or 0 for none.
  int command = controls != nullptr && !taken ? controls->KeyCommand(virtualKey, focusButton) : 0;
  unsigned target = session;
  // The focused push button may sit on a page shown in the window.
  if (controls != nullptr && !taken && command == 0 && virtualKey == mfc::VK_RETURN && focusButton > 0)
    target = pageTakingEnter(session, focusButton, &command);
  // The command goes through DialogCommand, so it gets the same checks and password handling as a
  // click.
  if (command != 0) {
    DialogCommand(target, command);
  } else {
    wipeSecrets(topOf(session));
  }
}

unsigned DesktopProxy::pageTakingEnter(unsigned session, int focusButton, int* command) {
  auto it = m_dialogs.find(session);
  if (it == m_dialogs.end()) return 0;
  // Searches depth-first over reachable pages. The first page, or page of a page, whose Enter on
  // that button yields a command wins.
  for (unsigned page : std::vector<unsigned>(it->second.pages)) {
    RemoteDialogControls* controls = Dialog(page);
    if (controls == nullptr || !reachable(page)) continue;
    *command = controls->KeyCommand(mfc::VK_RETURN, focusButton);
    if (*command != 0) return page;
    if (unsigned inner = pageTakingEnter(page, focusButton, command)) return inner;
  }
  *command = 0;
  return 0;
}

void DesktopProxy::DialogWindow(unsigned session, int width, int height, int clientWidth, int clientHeight) {
  if (RemoteDialogControls* controls = Dialog(session))
    controls->ReceiveWindowSize(width, height, clientWidth, clientHeight);
}

void DesktopProxy::DisplayAreas(const mfc::ScreenRect& taskbar, const mfc::ScreenRect& workArea) {
  // A report is refused if any edge of either rect reaches 1<<20 (1,048,576) from the origin, or
  // if the work area is empty.
  constexpr int kFar = 1 << 20;
  auto sane = [](const mfc::ScreenRect& r) {
    return r.left > -kFar && r.top > -kFar && r.right < kFar && r.bottom < kFar;
  };
  // A work area the windows can go in; a taskbar, if any, beside it.
  if (workArea.empty() || !sane(workArea) || !sane(taskbar)) return;
  // A refused report keeps the previous areas, and an empty taskbar is stored as a default rect.
  m_workArea = workArea;
  m_taskbar = taskbar.empty() ? mfc::ScreenRect{} : taskbar;
  m_displayKnown = true;
}

void DesktopProxy::BoxAnswer(unsigned box, int result) {
  auto it = m_boxes.find(box);
  // Refused in these cases: an unknown or already answered box, a folder browser, or a result the
  // box has no button for.
  if (it == m_boxes.end() || it->second.folder || !BoxHasButton(it->second.type, result)) return;
  // Moved out and erased before the call, so a callback that opens or ends boxes already finds
  // this one gone.
  std::function<void(int)> answered = std::move(it->second.answered);
  m_boxes.erase(it);
  if (answered) answered(result);
}

void DesktopProxy::FolderChosen(unsigned box, bool chosen, std::u16string_view folder) {
  auto it = m_boxes.find(box);
  // Only a folder the user could have picked: a full path.
  if (it == m_boxes.end() || !it->second.folder || (chosen && (folder.empty() || folder[0] != u'/'))) return;
  // A cancelled answer passes an empty string, whatever folder text came with it.
  auto answered = std::move(it->second.chosen);
  m_boxes.erase(it);
  if (answered) answered(chosen, chosen ? std::u16string(folder) : std::u16string());
}

void DesktopProxy::MainToolTip(int id) {
  // Console window and tray events go on unchecked to m_mainEvents when it is set.
  if (m_mainEvents) m_mainEvents->MainToolTip(id);
}

void DesktopProxy::MainCommand(int id) {
  if (m_mainEvents) m_mainEvents->MainCommand(id);
}
void DesktopProxy::MainListSelection(int index) {
  if (m_mainEvents) m_mainEvents->MainListSelection(index);
}
void DesktopProxy::MainListDoubleClick() {
  if (m_mainEvents) m_mainEvents->MainListDoubleClick();
}
void DesktopProxy::MainComboSelection(int index) {
  if (m_mainEvents) m_mainEvents->MainComboSelection(index);
}
void DesktopProxy::MainCheck(int id, bool checked) {
  if (m_mainEvents) m_mainEvents->MainCheck(id, checked);
}
void DesktopProxy::MainKey(int key) {
  if (m_mainEvents) m_mainEvents->MainKey(key);
}
void DesktopProxy::MainClosed() {
  if (m_mainEvents) m_mainEvents->MainClosed();
}
void DesktopProxy::MainMoved(int x, int y) {
  if (m_mainEvents) m_mainEvents->MainMoved(x, y);
}
void DesktopProxy::MainControlPlace(int id, const mfc::ScreenRect& place) {
  if (m_mainEvents) m_mainEvents->MainControlPlace(id, place);
}
void DesktopProxy::TrayMouse(unsigned message) {
  if (m_mainEvents) m_mainEvents->TrayMouse(message);
}
void DesktopProxy::TrayMenuCommand(int command) {
  if (m_mainEvents) m_mainEvents->TrayMenuCommand(command);
}
void DesktopProxy::NotificationService(bool present) {
  // A report from a desktop that has not said Hello is ignored.
  if (m_haveDesktop) m_notificationService = present;
}

void DesktopProxy::NotificationAreaCreated() {
  if (!m_haveDesktop) return;
  // A notification area appearing makes the tray usable again, whatever Hello reported.
  m_trayAvailable = true;
  if (m_mainEvents) m_mainEvents->NotificationAreaCreated();
}

}  // namespace lockvane::mainapp
