/*
 * Binds a dialog's logic to its controls for the window's lifetime and gives every dialog shared
 * helpers: texts in the current language, password and field reads into zeroed buffers, the
 * bring-to-front timer and a bounded UTF-16 to UTF-8 conversion. InitDialog must come before any
 * handler that calls controls(). Destroy runs OnDestroy and unbinds.
 */
#include "mainapp/dialogs/dialog_logic.h"

#include <cstdarg>
#include <cstring>

#include <openssl/crypto.h>

#include "core/records/pc_settings.h"
#include "core/system/wide_format.h"
#include "mainapp/strings/main_program_strings.h"

namespace lockvane::mainapp {

void DialogLogic::InitDialog(DialogControls& controls) {
  m_controls = &controls;
  OnInitDialog();
}

void DialogLogic::Destroy() {
  // A second call, or one before InitDialog, does nothing, so OnDestroy runs at most once per
  // binding.
  if (m_controls == nullptr) return;
  OnDestroy();
  m_controls = nullptr;
}

std::u16string DialogLogic::Text(int base) { return LoadMainText(base, g_language); }

// The variadic arguments go straight to FormatU16V, so their types must match the specifiers of
// the loaded text.
std::u16string DialogLogic::FormatText(int base, ...) {
  const std::u16string format = Text(base);
  va_list args;
  va_start(args, base);
  std::u16string text = lockvane::core::FormatU16V(format.c_str(), args);
  va_end(args);
  return text;
}

std::size_t DialogLogic::ReadPassword(int editId, PasswordBuffer& out) {
  out.wipe();
  // 32 characters of the edit's limit, each of them possibly a pair.
  lockvane::SecretBytes<(2 * 32 + 1) * sizeof(char16_t)> typed;
  auto* units = reinterpret_cast<char16_t*>(typed.data());
  controls().GetSecretText(editId, units, 2 * 32 + 1);
  // out.size() - 1 is 32 bytes, which leaves the last byte for the NUL. For example, 11 characters
  // of 3 UTF-8 bytes each would need 33 bytes, so only 10 characters (30 bytes) are kept.
  return Utf16ToBoundedUtf8(units, out.chars(), out.size() - 1);
}

std::size_t DialogLogic::ReadField(int editId, char16_t* out, std::size_t units) {
  // The whole field is zeroed, so nothing from an earlier use stays past what GetSecretText
  // writes.
  std::memset(out, 0, units * sizeof(char16_t));
  return controls().GetSecretText(editId, out, units);
}

bool DialogLogic::BringToFrontOnTimer(int id) {
  if (id != kForegroundTimer) return false;
  controls().KillTimer(kForegroundTimer);
  if (controls().IsWindowVisible()) controls().BringToFront();
  return true;
}

std::size_t Utf16ToBoundedUtf8(const char16_t* text, char* out, std::size_t maxBytes) {
  std::size_t used = 0;
  for (std::size_t i = 0; text[i] != 0; ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one forms a pair. For example, 0xD83D, 0xDE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit is skipped.
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    unsigned char bytes[4];
    std::size_t n = 0;
    if (c < 0x80) {
      bytes[n++] = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      bytes[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
      bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
      bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      bytes[n++] = static_cast<unsigned char>(0xF0 | (c >> 18));
      bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    // A character that would pass maxBytes stops the loop before any of its bytes is copied, so
    // the output ends on a whole character.
    if (used + n > maxBytes) {
      OPENSSL_cleanse(bytes, sizeof bytes);
      break;
    }
    std::memcpy(out + used, bytes, n);
    OPENSSL_cleanse(bytes, sizeof bytes);
    used += n;
  }
  // used can reach maxBytes, so out must hold maxBytes + 1 bytes.
  out[used] = 0;
  return used;
}

}  // namespace lockvane::mainapp
