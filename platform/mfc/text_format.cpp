/*
 * Formats a UTF-16 text printf-style from typed arguments in one left-to-right pass. Each '%'
 * starts a spec made of the flags '-' and '0', a width, ignored 'l'/'h' modifiers and a
 * conversion. Known conversions take the next argument in order, and pad lays the result into the
 * width. number turns integers into decimal or hex digits, and plain renders any argument as text
 * when its kind does not suit the conversion.
 */
#include "platform/mfc/text_format.h"

#include <vector>

#include "platform/text/utf16.h"

namespace lockvane::mfc {
namespace {

// Flags and width of one conversion; '-' takes precedence over '0'.
struct Spec {
  bool left = false;
  bool zero = false;
  std::size_t width = 0;
};

// Zero fill applies only to numeric bodies and goes after a leading minus: body -7 with width 4
// gives -007. Text is always filled with spaces.
void pad(std::u16string& out, std::u16string_view body, const Spec& spec, bool numeric) {
  std::size_t fill = spec.width > body.size() ? spec.width - body.size() : 0;
  if (spec.left) {
    out += body;
    out.append(fill, u' ');
    return;
  }
  if (spec.zero && numeric && !body.empty() && body.front() == u'-') {
    out += u'-';
    out.append(fill, u'0');
    out += body.substr(1);
    return;
  }
  out.append(fill, spec.zero && numeric ? u'0' : u' ');
  out += body;
}

// Hex shows the low 32 bits, so -1 as %X gives FFFFFFFF. %u also keeps the low 32 bits, so -1
// gives 4294967295.
std::u16string number(std::int64_t v, char conversion) {
  std::u16string digits;
  if (conversion == 'x' || conversion == 'X') {
    const char* set = conversion == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
    auto u = static_cast<std::uint32_t>(v);
    do {
      digits.insert(digits.begin(), static_cast<char16_t>(set[u % 16]));
      u /= 16;
    } while (u != 0);
    return digits;
  }
  if (conversion == 'u') v = static_cast<std::uint32_t>(v);
  bool negative = v < 0;
  // Negating in unsigned arithmetic keeps the most negative 64-bit value from overflowing.
  auto u = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + u % 10));
    u /= 10;
  } while (u != 0);
  if (negative) digits.insert(digits.begin(), u'-');
  return digits;
}

// The argument as text, whatever conversion asked for it.
std::u16string plain(const FormatArg& arg) {
  const auto& v = arg.value();
  if (auto* i = std::get_if<std::int64_t>(&v)) return number(*i, 'd');
  if (auto* c = std::get_if<char16_t>(&v)) return std::u16string(1, *c);
  if (auto* s = std::get_if<std::u16string_view>(&v)) return std::u16string(*s);
  return text::Utf8ToUtf16(std::get<std::string_view>(v));
}

}  // namespace

std::u16string FormatTextArgs(std::u16string_view format, std::initializer_list<FormatArg> args) {
  std::u16string out;
  std::vector<const FormatArg*> list;
  // Pointers into the initializer list let arguments be taken by index; they stay valid for the
  // whole call.
  for (const FormatArg& a : args) list.push_back(&a);
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char16_t ch = format[i];
    if (ch != u'%') {
      out += ch;
      continue;
    }
    std::size_t start = i++;
    Spec spec;
    for (; i < format.size() && (format[i] == u'-' || format[i] == u'0'); ++i) {
      (format[i] == u'-' ? spec.left : spec.zero) = true;
    }
    // The width stops growing once it reaches 1000. A further digit is then read as the
    // conversion, which is unknown, so that spec is copied out as text.
    for (; i < format.size() && format[i] >= u'0' && format[i] <= u'9' && spec.width < 1000; ++i) {
      spec.width = spec.width * 10 + (format[i] - u'0');
    }
    bool longModifier = false;
    for (; i < format.size() && (format[i] == u'l' || format[i] == u'h'); ++i) longModifier = true;
    if (i >= format.size()) {
      out += format.substr(start);  // a lone '%' at the end stays as it is
      break;
    }
    char16_t conversion = format[i];
    if (conversion == u'%') {
      out += u'%';
      continue;
    }
    if (conversion != u'd' && conversion != u'i' && conversion != u'u' && conversion != u'x' &&
        conversion != u'X' && conversion != u's' && conversion != u'S' && conversion != u'c') {
      out += format.substr(start, i - start + 1);  // not ours: keep the text
      continue;
    }
    (void)longModifier;
    // With no argument left, the conversion prints nothing and the text goes on.
    if (next >= list.size()) continue;
    const FormatArg& arg = *list[next++];
    const auto& v = arg.value();
    switch (conversion) {
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X':
        if (auto* n = std::get_if<std::int64_t>(&v)) {
          pad(out, number(*n, static_cast<char>(conversion == u'i' ? u'd' : conversion)), spec, true);
        } else if (auto* c = std::get_if<char16_t>(&v)) {
          pad(out, number(*c, static_cast<char>(conversion == u'i' ? u'd' : conversion)), spec, true);
        } else {
          // A text given to a numeric conversion is printed as it is and padded with spaces.
          pad(out, plain(arg), spec, false);
        }
        break;
      case u'c':
        // An integer under %c is cut to one UTF-16 unit. Any other argument gives its first unit,
        // or nothing if its text is empty.
        if (auto* n = std::get_if<std::int64_t>(&v)) {
          pad(out, std::u16string(1, static_cast<char16_t>(*n)), spec, false);
        } else {
          pad(out, plain(arg).substr(0, 1), spec, false);
        }
        break;
      default:  // s, ls, S
        pad(out, plain(arg), spec, false);
        break;
    }
  }
  return out;
}

}  // namespace lockvane::mfc
