#include "mainapp/desktop/remote_dialog.h"

#include <algorithm>
#include <climits>

#include <openssl/crypto.h>

#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

namespace {
constexpr int kWindow = INT_MIN;  // the key of calls on the window itself
}  // namespace

RemoteDialogControls::Secret::~Secret() { OPENSSL_cleanse(units.data(), sizeof units); }

RemoteDialogControls::RemoteDialogControls(unsigned session, const mfc::DialogTemplate& dialogTemplate, Hooks hooks)
    : m_session(session), m_template(dialogTemplate), m_hooks(std::move(hooks)) {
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
                  c.kind == mfc::ControlKind::Link;
  }
}

RemoteDialogControls::~RemoteDialogControls() { WipeSecrets(); }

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
  } else if (method != addString && method != DialogCalls::IdOf<&DialogControls::InsertTab>() &&
             method != DialogCalls::IdOf<&DialogControls::SetTabColour>()) {
    // Tabs add up like list rows.
    std::erase_if(m_kept, [&](const Kept& k) { return k.control == control && k.method == method; });
  }
  m_kept.push_back({method, control, std::move(message)});
}

std::vector<std::vector<std::uint8_t>> RemoteDialogControls::Replay() const {
  std::vector<std::vector<std::uint8_t>> out;
  out.reserve(m_kept.size());
  for (const Kept& k : m_kept) out.push_back(k.message);
  return out;
}

bool RemoteDialogControls::AcceptsCommand(int id) const {
  // Esc and the close box are always there; Enter presses OK unless the
  // dialog's OK button is hidden or disabled.
  if (id == IDCANCEL) return true;
  const State* s = find(id);
  if (s == nullptr) return id == IDOK;
  return s->clickable && s->visible && s->enabled;
}

bool RemoteDialogControls::IsSecretEdit(int id) const {
  const State* s = find(id);
  return s != nullptr && s->secret;
}

void RemoteDialogControls::ReceiveText(int id, std::u16string_view text) {
  State* s = find(id);
  if (s == nullptr || s->kind != mfc::ControlKind::Edit || s->secret || s->readOnly) return;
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
  if (s == nullptr || (s->kind != mfc::ControlKind::ComboBox && s->kind != mfc::ControlKind::ListBox)) return false;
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
  m_secrets[id] = std::move(secret);
  return true;
}

void RemoteDialogControls::WipeSecrets() { m_secrets.clear(); }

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

bool RemoteDialogControls::SetPicture(int, const std::uint8_t*, std::size_t, int, int) { return false; }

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

bool RemoteDialogControls::CreatePage(DialogLogic&, int) { return false; }

void RemoteDialogControls::ShowPage(DialogLogic&, bool) {}

}  // namespace lockvane::mainapp
