#pragma once
// A typed password on its way from a prompt to its check: at most 32 ANSI
// characters and a NUL, wiped when it goes and when it is moved from.
#include <cstring>
#include <string_view>

#include <openssl/crypto.h>

namespace lockvane::shell {

class PasswordText {
 public:
  static constexpr std::size_t kMaxChars = 32;

  PasswordText() { std::memset(m_text, 0, sizeof m_text); }
  explicit PasswordText(std::string_view text) : PasswordText() { assign(text); }
  ~PasswordText() { wipe(); }
  PasswordText(PasswordText&& other) noexcept : PasswordText() { take(other); }
  PasswordText& operator=(PasswordText&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }
  PasswordText(const PasswordText&) = delete;
  PasswordText& operator=(const PasswordText&) = delete;

  // Keeps the first 32 characters.
  void assign(std::string_view text) {
    wipe();
    std::memcpy(m_text, text.data(), text.size() < kMaxChars ? text.size() : kMaxChars);
  }
  const char* c_str() const { return m_text; }
  bool empty() const { return m_text[0] == 0; }
  void wipe() { OPENSSL_cleanse(m_text, sizeof m_text); }

 private:
  void take(PasswordText& other) {
    std::memcpy(m_text, other.m_text, sizeof m_text);
    other.wipe();
  }
  char m_text[kMaxChars + 1];
};

}  // namespace lockvane::shell
