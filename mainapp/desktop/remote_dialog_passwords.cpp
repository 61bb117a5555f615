// Password edits: their text arrives only with a command that reads it,
// is held in a buffer wiped when it goes, and never travels back.
#include <openssl/crypto.h>

#include <algorithm>

#include "mainapp/desktop/remote_dialog_calls.h"

namespace lockvane::mainapp {

// The whole array is cleansed, whatever its length. Erasing a Secret from m_secrets, replacing it,
// or WipeSecrets all zero its buffer.
RemoteDialogControls::Secret::~Secret() { OPENSSL_cleanse(units.data(), sizeof units); }

bool RemoteDialogControls::IsSecretEdit(int id) const {
  const State* s = find(id);
  return s != nullptr && s->secret;
}

bool RemoteDialogControls::ReceiveSecret(int id, desktop::Reader& reader) {
  State* s = find(id);
  if (s == nullptr || !s->secret) return false;
  auto secret = std::make_unique<Secret>();
  std::size_t length = 0;
  // Text longer than kSecretUnits, or bytes left after it, fails the report. The fresh buffer is
  // then destroyed and wiped.
  if (!reader.textInto(secret->units.data(), secret->units.size(), length) || !reader.finished()) return false;
  secret->length = length;
  // Typed into a password edit the user cannot see or use: dropped.
  if (!s->visible || !s->enabled) return true;
  m_secrets[id] = std::move(secret);
  return true;
}

void RemoteDialogControls::WipeSecrets() { m_secrets.clear(); }

void RemoteDialogControls::SetPasswordCommands(std::vector<int> commands) {
  // Only a change is sent and kept. The list starts as {IDOK}, so setting {IDOK} sends nothing.
  if (commands == m_passwordCommands) return;
  m_passwordCommands = std::move(commands);
  windowCall<&DesktopWindow::SetPasswordCommands>(kWindow, m_passwordCommands);
}

bool RemoteDialogControls::TakesPasswordsWith(int command) const {
  return std::find(m_passwordCommands.begin(), m_passwordCommands.end(), command) != m_passwordCommands.end();
}

std::size_t RemoteDialogControls::GetSecretText(int id, char16_t* out, std::size_t units) {
  // With units 0 nothing is written. Otherwise the output is NUL-terminated and copies at most
  // units-1: a length of 10 into 8 units gives 7 units plus NUL, and returns 7.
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

void RemoteDialogControls::SetPasswordChar(int id, char16_t echo) {
  // Only an edit changes: a nonzero echo makes it secret, and 0 clears it. Any held secret is
  // dropped either way.
  if (State* s = find(id); s != nullptr && s->kind == mfc::ControlKind::Edit) {
    s->secret = echo != 0;
    m_secrets.erase(id);
  }
  call<&DialogControls::SetPasswordChar>(true, id, id, echo);
}

}  // namespace lockvane::mainapp
