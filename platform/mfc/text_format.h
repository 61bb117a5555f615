#pragma once
// printf-style formatting of UTF-16 texts loaded from the string tables, the
// way a wide string object formats itself: %d and %u (integers), %x and %X,
// %s and %ls (UTF-16 strings; in a wide format both mean wide text), %S (a
// narrow UTF-8 string), %c (one UTF-16 unit), %% and the flags '-' and '0'
// with a width. The arguments are typed, so a text whose conversions do not
// match its arguments never reads past them: a missing argument prints
// nothing and a conversion of the wrong kind prints the argument as it is.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace lockvane::mfc {

class FormatArg {
 public:
  FormatArg(int v) : m_value(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned v) : m_value(static_cast<std::int64_t>(v)) {}
  FormatArg(long v) : m_value(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned long v) : m_value(static_cast<std::int64_t>(v)) {}
  FormatArg(long long v) : m_value(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned long long v) : m_value(static_cast<std::int64_t>(v)) {}
  FormatArg(char c) : m_value(static_cast<char16_t>(static_cast<unsigned char>(c))) {}
  FormatArg(char16_t c) : m_value(c) {}
  FormatArg(const char16_t* s) : m_value(std::u16string_view(s != nullptr ? s : u"")) {}
  FormatArg(std::u16string_view s) : m_value(s) {}
  FormatArg(const std::u16string& s) : m_value(std::u16string_view(s)) {}
  FormatArg(const char* s) : m_value(std::string_view(s != nullptr ? s : "")) {}
  FormatArg(std::string_view s) : m_value(s) {}
  FormatArg(const std::string& s) : m_value(std::string_view(s)) {}

  using Value = std::variant<std::int64_t, char16_t, std::u16string_view, std::string_view>;
  const Value& value() const { return m_value; }

 private:
  Value m_value;
};

std::u16string FormatTextArgs(std::u16string_view format, std::initializer_list<FormatArg> args);

template <typename... Args>
std::u16string FormatText(std::u16string_view format, const Args&... args) {
  return FormatTextArgs(format, {FormatArg(args)...});
}

}  // namespace lockvane::mfc
