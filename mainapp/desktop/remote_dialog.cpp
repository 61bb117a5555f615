#include "mainapp/desktop/remote_dialog.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <climits>

#include "mainapp/dialogs/dialog_logic.h"
#include "platform/mfc/win_messages.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

namespace {
constexpr int kWindow = INT_MIN;  // the key of calls on the window itself
// Kept calls of the window table are numbered after the dialog table's.
constexpr std::uint16_t kWindowMethod = 0x8000;
// A size the desktop reports is believed up to this.
constexpr int kMaxWindowSide = 16384;
}  // namespace

RemoteDialogControls::Secret::~Secret() { OPENSSL_cleanse(units.data(), sizeof units); }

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
    s.clickable = c.kind == mfc::ControlKind::Button || c.kind == mfc::ControlKind::DefButton ||
                  c.kind == mfc::ControlKind::CheckBox || c.kind == mfc::ControlKind::Radio ||
                  c.kind == mfc::ControlKind::Link || c.kind == mfc::ControlKind::Tab;
  }
}

RemoteDialogControls::~RemoteDialogControls() {
  WipeSecrets();
  // A picture may show a secret (an exported key's QR code).
  for (Kept& k : m_kept) OPENSSL_cleanse(k.message.data(), k.message.size());
}

RemoteDialogControls::State* RemoteDialogControls::find(int id) {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : &it->second;
}

const RemoteDialogControls::State* RemoteDialogControls::find(int id) const {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : &it->second;
}

template <auto M, typename... T>
void RemoteDialogControls::call(bool keep, int control, const T&... args) {
  std::vector<std::uint8_t> message = EncodeDialogCall<M>(m_session, args...);
  if (m_hooks.send) m_hooks.send(message);
  if (!keep) return;
  constexpr std::uint16_t method = DialogCalls::IdOf<M>();
  constexpr std::uint16_t addString = DialogCalls::IdOf<&DialogControls::AddString>();
  constexpr std::uint16_t resetContent = DialogCalls::IdOf<&DialogControls::ResetContent>();
  constexpr std::uint16_t setCurSel = DialogCalls::IdOf<&DialogControls::SetCurSel>();
  if (method == resetContent) {
    std::erase_if(m_kept, [&](const Kept& k) {
      return k.control == control && (k.method == addString || k.method == resetContent || k.method == setCurSel);
    });
  }
  // List rows and tabs add up.
  const bool replaces = method != resetContent && method != addString &&
                        method != DialogCalls::IdOf<&DialogControls::InsertTab>() &&
                        method != DialogCalls::IdOf<&DialogControls::SetTabColour>();
  this->keep(method, control, std::move(message), replaces);
}

template <auto M, typename... T>
void RemoteDialogControls::windowCall(int control, const T&... args) {
  std::vector<std::uint8_t> message = EncodeWindowCall<M>(m_session, args...);
  if (m_hooks.send) m_hooks.send(message);
  // Pages and tree items add up; the rest replaces.
  constexpr bool addsUp = desktop::detail::kSameMethod<M, &DesktopWindow::CreatePage> ||
                          desktop::detail::kSameMethod<M, &DesktopWindow::InsertTreeItem> ||
                          desktop::detail::kSameMethod<M, &DesktopWindow::ExpandTreeItem>;
  keep(static_cast<std::uint16_t>(kWindowMethod + WindowCalls::IdOf<M>()), control, std::move(message), !addsUp);
}

void RemoteDialogControls::keep(std::uint16_t method, int control, std::vector<std::uint8_t> message, bool replaces) {
  if (replaces) {
    for (Kept& k : m_kept) {
      if (k.control == control && k.method == method) OPENSSL_cleanse(k.message.data(), k.message.size());
    }
    std::erase_if(m_kept, [&](const Kept& k) { return k.control == control && k.method == method; });
  }
  m_kept.push_back({method, control, std::move(message)});
}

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
        if (!s.secret)
          out.push_back(EncodeDialogCall<&DialogControls::SetText>(m_session, id, std::u16string_view(s.text)));
        break;
      case mfc::ControlKind::ComboBox:
      case mfc::ControlKind::ListBox:
      case mfc::ControlKind::IconListBox:
      case mfc::ControlKind::Tab:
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

bool RemoteDialogControls::AcceptsCommand(int id) const {
  // Esc and the close box are always there; Enter presses OK unless the
  // dialog's OK button is hidden or disabled. A page has none of them: they
  // are its dialog's.
  const State* s = find(id);
  if (s == nullptr) return !m_page && (id == IDOK || id == IDCANCEL);
  if (id == IDCANCEL) return true;
  return s->clickable && s->visible && s->enabled;
}

bool RemoteDialogControls::ReceiveEditChange(int id, std::u16string_view text) {
  // Only typing changes an edit's text as the window reports it.
  const State* s = find(id);
  if (s == nullptr || s->kind != mfc::ControlKind::Edit || !s->visible || !s->enabled || s->readOnly) return false;
  if (!s->secret) ReceiveText(id, text);
  return true;
}

bool RemoteDialogControls::ReceiveScroll(int id, int position) {
  State* s = find(id);
  if (s == nullptr || s->kind != mfc::ControlKind::Slider || !s->visible || !s->enabled) return false;
  if (position < s->minimum || position > s->maximum) return false;
  s->position = position;
  return true;
}

bool RemoteDialogControls::AcceptsDoubleClick(int id) const {
  const State* s = find(id);
  return s != nullptr && (s->kind == mfc::ControlKind::ListBox || s->kind == mfc::ControlKind::IconListBox) &&
         s->visible && s->enabled;
}

bool RemoteDialogControls::AcceptsTreeItem(int id, unsigned item, bool none) const {
  const State* s = find(id);
  if (s == nullptr || s->kind != mfc::ControlKind::Tree || !s->visible || !s->enabled) return false;
  return item == 0 ? none : s->tree.count(item) != 0;
}

void RemoteDialogControls::KeepExpanded(int id, unsigned item) {
  if (node(id, item) == nullptr) return;
  keep(static_cast<std::uint16_t>(kWindowMethod + WindowCalls::IdOf<&DesktopWindow::ExpandTreeItem>()), id,
       EncodeWindowCall<&DesktopWindow::ExpandTreeItem>(m_session, id, item), false);
}

int RemoteDialogControls::KeyCommand(int virtualKey, int focusButton) const {
  if (virtualKey == mfc::VK_ESCAPE) return IDCANCEL;
  if (virtualKey != mfc::VK_RETURN || focusButton < 0) return 0;
  if (focusButton > 0) {
    // Only a push button takes Enter for itself.
    const State* s = find(focusButton);
    const bool push = s != nullptr && (s->kind == mfc::ControlKind::Button || s->kind == mfc::ControlKind::DefButton);
    return push && AcceptsCommand(focusButton) ? focusButton : 0;
  }
  for (const mfc::ControlTemplate& c : m_template.controls) {
    if (c.kind != mfc::ControlKind::DefButton) continue;
    const State* s = find(c.id);
    return s != nullptr && s->enabled ? c.id : 0;
  }
  return IDOK;
}

void RemoteDialogControls::ReceiveWindowSize(int width, int height, int clientWidth, int clientHeight) {
  auto sane = [](int v) { return v >= 0 && v <= kMaxWindowSide; };
  if (!sane(width) || !sane(height) || !sane(clientWidth) || !sane(clientHeight)) return;
  if (width < clientWidth || height < clientHeight) return;
  m_frameWidth = width - clientWidth;
  m_frameHeight = height - clientHeight;
  m_clientWidth = clientWidth;
  m_clientHeight = clientHeight;
}

void RemoteDialogControls::AddPage(DialogLogic& page, unsigned pageSession, int tabId) {
  m_pages[&page] = pageSession;
  windowCall<&DesktopWindow::CreatePage>(static_cast<int>(pageSession), pageSession, page.templateId(), tabId);
}

unsigned RemoteDialogControls::PageSession(const DialogLogic& page) const {
  auto it = m_pages.find(&page);
  return it == m_pages.end() ? 0 : it->second;
}

bool RemoteDialogControls::IsTabStrip(int id) const {
  const State* s = find(id);
  return s != nullptr && s->kind == mfc::ControlKind::Tab;
}

bool RemoteDialogControls::IsSecretEdit(int id) const {
  const State* s = find(id);
  return s != nullptr && s->secret;
}

void RemoteDialogControls::ReceiveText(int id, std::u16string_view text) {
  // Nobody types into an edit they cannot see or use.
  State* s = find(id);
  if (s == nullptr || s->kind != mfc::ControlKind::Edit || s->secret || s->readOnly || !s->visible || !s->enabled)
    return;
  std::u16string typed(text);
  if (s->limit > 0 && typed.size() > static_cast<std::size_t>(s->limit)) typed.resize(static_cast<std::size_t>(s->limit));
  s->text = std::move(typed);
}

void RemoteDialogControls::ReceiveCheck(int id, bool checked) {
  State* s = find(id);
  if (s == nullptr || (s->kind != mfc::ControlKind::CheckBox && s->kind != mfc::ControlKind::Radio)) return;
  if (!s->visible || !s->enabled) return;
  s->checked = checked;
}

bool RemoteDialogControls::ReceiveSelection(int id, int index) {
  State* s = find(id);
  if (s == nullptr || (s->kind != mfc::ControlKind::ComboBox && s->kind != mfc::ControlKind::ListBox &&
                       s->kind != mfc::ControlKind::IconListBox && s->kind != mfc::ControlKind::Tab)) {
    return false;
  }
  if (!s->visible || !s->enabled) return false;
  if (index < -1 || index >= static_cast<int>(s->items.size())) return false;
  s->selection = index;
  return true;
}

bool RemoteDialogControls::ReceiveSecret(int id, desktop::Reader& reader) {
  State* s = find(id);
  if (s == nullptr || !s->secret) return false;
  auto secret = std::make_unique<Secret>();
  std::size_t length = 0;
  if (!reader.textInto(secret->units.data(), secret->units.size(), length) || !reader.finished()) return false;
  secret->length = length;
  // Typed into a password edit the user cannot see or use: dropped.
  if (!s->visible || !s->enabled) return true;
  m_secrets[id] = std::move(secret);
  return true;
}

void RemoteDialogControls::WipeSecrets() { m_secrets.clear(); }

void RemoteDialogControls::SetPasswordCommands(std::vector<int> commands) {
  if (commands == m_passwordCommands) return;
  m_passwordCommands = std::move(commands);
  windowCall<&DesktopWindow::SetPasswordCommands>(kWindow, m_passwordCommands);
}

bool RemoteDialogControls::TakesPasswordsWith(int command) const {
  return std::find(m_passwordCommands.begin(), m_passwordCommands.end(), command) != m_passwordCommands.end();
}

void RemoteDialogControls::SetCaption(std::u16string_view text) {
  call<&DialogControls::SetCaption>(true, kWindow, text);
}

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

void RemoteDialogControls::SetClientHeight(int height) {
  if (height >= 0 && height <= kMaxWindowSide) m_clientHeight = height;
  call<&DialogControls::SetClientHeight>(true, kWindow, height);
}

void RemoteDialogControls::SetWaitCursor(bool busy) { call<&DialogControls::SetWaitCursor>(true, kWindow, busy); }

int RemoteDialogControls::MessageBox(std::u16string_view text, std::u16string_view caption, unsigned type,
                                     bool owned) {
  return m_hooks.messageBox ? m_hooks.messageBox(text, caption, type, owned) : IDCANCEL;
}

void RemoteDialogControls::SetText(int id, std::u16string_view text) {
  if (State* s = find(id)) {
    if (s->secret) {
      // Root only ever empties a password edit.
      m_secrets.erase(id);
    } else {
      s->text = text;
    }
  }
  call<&DialogControls::SetText>(true, id, id, text);
}

std::u16string RemoteDialogControls::GetText(int id) {
  const State* s = find(id);
  return s != nullptr && !s->secret ? s->text : std::u16string();
}

std::size_t RemoteDialogControls::GetSecretText(int id, char16_t* out, std::size_t units) {
  if (units == 0) return 0;
  out[0] = 0;
  const State* s = find(id);
  if (s == nullptr) return 0;
  const char16_t* from = nullptr;
  std::size_t length = 0;
  if (s->secret) {
    auto it = m_secrets.find(id);
    if (it == m_secrets.end()) return 0;
    from = it->second->units.data();
    length = it->second->length;
  } else {
    from = s->text.data();
    length = s->text.size();
  }
  const std::size_t n = std::min(length, units - 1);
  std::copy(from, from + n, out);
  out[n] = 0;
  return n;
}

void RemoteDialogControls::Show(int id, bool show) {
  if (State* s = find(id)) s->visible = show;
  call<&DialogControls::Show>(true, id, id, show);
}

bool RemoteDialogControls::IsVisible(int id) {
  const State* s = find(id);
  return s != nullptr && s->visible;
}

void RemoteDialogControls::Enable(int id, bool enable) {
  if (State* s = find(id)) s->enabled = enable;
  call<&DialogControls::Enable>(true, id, id, enable);
}

bool RemoteDialogControls::IsEnabled(int id) {
  const State* s = find(id);
  return s != nullptr && s->enabled;
}

void RemoteDialogControls::SetFocus(int id) { call<&DialogControls::SetFocus>(true, kWindow, id); }

void RemoteDialogControls::MoveControl(int id, int x, int y) {
  if (State* s = find(id)) {
    s->box.x = x;
    s->box.y = y;
  }
  call<&DialogControls::MoveControl>(true, id, id, x, y);
}

void RemoteDialogControls::SetToolTip(int id, std::u16string_view text) {
  call<&DialogControls::SetToolTip>(true, id, id, text);
}

void RemoteDialogControls::SetCheck(int id, bool checked) {
  if (State* s = find(id)) s->checked = checked;
  call<&DialogControls::SetCheck>(true, id, id, checked);
}

bool RemoteDialogControls::GetCheck(int id) {
  const State* s = find(id);
  return s != nullptr && s->checked;
}

void RemoteDialogControls::LimitText(int id, int characters) {
  if (State* s = find(id)) s->limit = characters;
  call<&DialogControls::LimitText>(true, id, id, characters);
}

void RemoteDialogControls::SetPasswordChar(int id, char16_t echo) {
  if (State* s = find(id); s != nullptr && s->kind == mfc::ControlKind::Edit) {
    s->secret = echo != 0;
    m_secrets.erase(id);
  }
  call<&DialogControls::SetPasswordChar>(true, id, id, echo);
}

void RemoteDialogControls::SetReadOnly(int id, bool readOnly) {
  if (State* s = find(id)) s->readOnly = readOnly;
  call<&DialogControls::SetReadOnly>(true, id, id, readOnly);
}

void RemoteDialogControls::SetIcons(int id, int hoverIcon, int normalIcon, int disabledIcon, IconAlignment alignment) {
  call<&DialogControls::SetIcons>(true, id, id, hoverIcon, normalIcon, disabledIcon, alignment);
}

void RemoteDialogControls::SetLook(int id, const StaticLook& look) {
  if (State* s = find(id); s != nullptr && s->kind == mfc::ControlKind::Static && look.link) s->clickable = true;
  call<&DialogControls::SetLook>(true, id, id, look);
}

void RemoteDialogControls::SetButtonLook(int id, const ButtonLook& look) {
  call<&DialogControls::SetButtonLook>(true, id, id, look);
}

void RemoteDialogControls::ResetContent(int id) {
  if (State* s = find(id)) {
    s->items.clear();
    s->selection = -1;
  }
  call<&DialogControls::ResetContent>(true, id, id);
}

int RemoteDialogControls::AddString(int id, std::u16string_view text, int itemData) {
  State* s = find(id);
  if (s == nullptr) return -1;
  s->items.emplace_back(std::u16string(text), itemData);
  call<&DialogControls::AddString>(true, id, id, text, itemData);
  return static_cast<int>(s->items.size()) - 1;
}

int RemoteDialogControls::GetCount(int id) {
  const State* s = find(id);
  return s != nullptr ? static_cast<int>(s->items.size()) : 0;
}

void RemoteDialogControls::SetCurSel(int id, int index) {
  if (State* s = find(id)) s->selection = index >= 0 && index < static_cast<int>(s->items.size()) ? index : -1;
  call<&DialogControls::SetCurSel>(true, id, id, index);
}

int RemoteDialogControls::GetCurSel(int id) {
  const State* s = find(id);
  return s != nullptr ? s->selection : -1;
}

int RemoteDialogControls::GetItemData(int id, int index) {
  const State* s = find(id);
  if (s == nullptr || index < 0 || index >= static_cast<int>(s->items.size())) return -1;
  return s->items[static_cast<std::size_t>(index)].second;
}

std::u16string RemoteDialogControls::GetItemText(int id, int index) {
  const State* s = find(id);
  if (s == nullptr || index < 0 || index >= static_cast<int>(s->items.size())) return {};
  return s->items[static_cast<std::size_t>(index)].first;
}

ControlBox RemoteDialogControls::GetControlBox(int id) {
  const State* s = find(id);
  return s != nullptr ? s->box : ControlBox{};
}

void RemoteDialogControls::SetRange(int id, int minimum, int maximum) {
  if (State* s = find(id)) {
    s->minimum = std::min(minimum, maximum);
    s->maximum = std::max(minimum, maximum);
    s->position = std::clamp(s->position, s->minimum, s->maximum);
  }
  call<&DialogControls::SetRange>(true, id, id, minimum, maximum);
}

void RemoteDialogControls::SetPos(int id, int position) {
  if (State* s = find(id)) s->position = std::clamp(position, s->minimum, s->maximum);
  call<&DialogControls::SetPos>(true, id, id, position);
}

int RemoteDialogControls::GetPos(int id) {
  const State* s = find(id);
  return s != nullptr ? s->position : 0;
}

bool RemoteDialogControls::SetPicture(int id, const std::uint8_t* bmpFile, std::size_t size, int width, int height) {
  const State* s = find(id);
  // The desktop reads the file; here only what it can never read is
  // refused: no BMP signature, or more than a message carries.
  if (s == nullptr || bmpFile == nullptr || size < 54 || size > kMaxPictureBytes || bmpFile[0] != 'B' ||
      bmpFile[1] != 'M' || width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
    return false;
  }
  std::vector<std::uint8_t> message = EncodePicture(m_session, id, bmpFile, size, width, height);
  if (m_hooks.send) m_hooks.send(message);
  keep(static_cast<std::uint16_t>(kWindowMethod + WindowCalls::IdOf<&DesktopWindow::SetPicture>()), id,
       std::move(message), true);
  if (State* shown = find(id)) {
    shown->box.width = width;
    shown->box.height = height;
  }
  return true;
}

int RemoteDialogControls::InsertTab(int id, int index, std::u16string_view text) {
  State* s = find(id);
  if (s == nullptr) return -1;
  const int at = std::clamp(index, 0, static_cast<int>(s->items.size()));
  s->items.insert(s->items.begin() + at, {std::u16string(text), 0});
  call<&DialogControls::InsertTab>(true, id, id, index, text);
  return at;
}

void RemoteDialogControls::SetTabColour(int id, int index, std::uint32_t colour) {
  call<&DialogControls::SetTabColour>(true, id, id, index, colour);
}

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

void RemoteDialogControls::ShowDialogWindow(bool show) {
  m_shown = show;
  m_logicShow = show;
  call<&DialogControls::ShowDialogWindow>(true, kWindow, show);
}

void RemoteDialogControls::MoveDialogWindow(int x, int y) {
  call<&DialogControls::MoveDialogWindow>(true, kWindow, x, y);
}

void RemoteDialogControls::GetWindowSize(int* width, int* height) {
  if (width != nullptr) *width = m_clientWidth + m_frameWidth;
  if (height != nullptr) *height = m_clientHeight + m_frameHeight;
}

void RemoteDialogControls::SetWindowAlpha(int alpha) {
  call<&DialogControls::SetWindowAlpha>(true, kWindow, std::clamp(alpha, 0, 255));
}

void RemoteDialogControls::SetRoundedWindow(int ellipse, std::uint32_t colour) {
  call<&DialogControls::SetRoundedWindow>(true, kWindow, ellipse, colour);
}

void RemoteDialogControls::GetTaskbar(lockvane::mfc::ScreenRect* taskbar, lockvane::mfc::ScreenRect* workArea) {
  mfc::ScreenRect bar;
  mfc::ScreenRect work{0, 0, 1024, 768};
  if (m_hooks.displayAreas) m_hooks.displayAreas(&bar, &work);
  if (taskbar != nullptr) *taskbar = bar;
  if (workArea != nullptr) *workArea = work;
}

bool RemoteDialogControls::PlayAnimation(int id, int gifResource) {
  // The animations are pictures of the template's own controls.
  const mfc::ControlTemplate* c = mfc::FindControl(m_template, id);
  if (c == nullptr || c->kind != mfc::ControlKind::Custom || c->imageId == 0 || gifResource <= 0) return false;
  call<&DialogControls::PlayAnimation>(true, id, id, gifResource);
  return true;
}

void RemoteDialogControls::SetTreeImages(int id, const std::vector<int>& iconIds) {
  call<&DialogControls::SetTreeImages>(true, id, id, iconIds);
}

void RemoteDialogControls::SetTreeTextColour(int id, std::uint32_t colour) {
  call<&DialogControls::SetTreeTextColour>(true, id, id, colour);
}

const RemoteDialogControls::State::Node* RemoteDialogControls::node(int id, TreeItem item) const {
  const State* s = find(id);
  if (s == nullptr || item == 0) return nullptr;
  auto it = s->tree.find(static_cast<unsigned>(item));
  return it == s->tree.end() || it->first != item ? nullptr : &it->second;
}

TreeItem RemoteDialogControls::InsertTreeItem(int id, TreeItem parent, std::u16string_view text, int image,
                                              std::u16string_view data) {
  State* s = find(id);
  if (s == nullptr || s->kind != mfc::ControlKind::Tree || (parent != 0 && node(id, parent) == nullptr)) return 0;
  const unsigned item = m_nextTreeItem++;
  const unsigned above = static_cast<unsigned>(parent);
  s->tree[item] = {above, std::u16string(text), std::u16string(data), {}};
  (above == 0 ? s->topLevel : s->tree[above].children).push_back(item);
  windowCall<&DesktopWindow::InsertTreeItem>(id, id, item, above, text, image, data);
  return item;
}

TreeItem RemoteDialogControls::GetTreeChild(int id, TreeItem item) {
  const State* s = find(id);
  if (s == nullptr) return 0;
  if (item == 0) return s->topLevel.empty() ? 0 : s->topLevel.front();
  const State::Node* n = node(id, item);
  return n == nullptr || n->children.empty() ? 0 : n->children.front();
}

TreeItem RemoteDialogControls::GetTreeNextSibling(int id, TreeItem item) {
  const State::Node* n = node(id, item);
  if (n == nullptr) return 0;
  const State& s = *find(id);
  const std::vector<unsigned>& row = n->parent == 0 ? s.topLevel : s.tree.at(n->parent).children;
  auto it = std::find(row.begin(), row.end(), static_cast<unsigned>(item));
  return it == row.end() || it + 1 == row.end() ? 0 : *(it + 1);
}

TreeItem RemoteDialogControls::GetTreeParent(int id, TreeItem item) {
  const State::Node* n = node(id, item);
  return n == nullptr ? 0 : n->parent;
}

std::u16string RemoteDialogControls::GetTreeText(int id, TreeItem item) {
  const State::Node* n = node(id, item);
  return n == nullptr ? std::u16string() : n->text;
}

std::u16string RemoteDialogControls::GetTreeData(int id, TreeItem item) {
  const State::Node* n = node(id, item);
  return n == nullptr ? std::u16string() : n->data;
}

void RemoteDialogControls::ExpandTreeItem(int id, TreeItem item) {
  if (node(id, item) != nullptr) windowCall<&DesktopWindow::ExpandTreeItem>(id, id, static_cast<unsigned>(item));
}

void RemoteDialogControls::ScrollTreeItemToTop(int id, TreeItem item) {
  if (node(id, item) != nullptr) {
    windowCall<&DesktopWindow::ScrollTreeItemToTop>(id, id, static_cast<unsigned>(item));
  }
}

}  // namespace lockvane::mainapp
