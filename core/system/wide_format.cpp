/*
 * A printf-like formatter whose format and result are UTF-16. FormatU16V walks the format on a
 * copy of the argument list, copying plain text through. For each % it reads flags, width,
 * precision, a length modifier and the conversion. Integers are read at the size the modifier
 * names, widened to long long and printed by snprintf through a rebuilt narrow spec, while
 * strings, characters and pointers are padded here by appendPadded. A spec that is cut off or
 * unknown is copied into the output as written.
 */
#include "core/system/wide_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/text/utf16.h"

namespace lockvane::core {
namespace {

// The size of the integer argument to read; None means int.
enum class Length { None, Char, Short, Long, LongLong, Size, Max, PtrDiff };

void appendAscii(std::u16string& out, const char* s) {
  // Each byte becomes one code unit; the unsigned cast keeps bytes above 0x7F from turning
  // negative.
  for (; *s != '\0'; ++s) out.push_back(static_cast<unsigned char>(*s));
}

void appendPadded(std::u16string& out, std::u16string_view text, bool leftAlign, int width) {
  // Padding is added only when the width exceeds the text: width 5 with "ab" gives three spaces,
  // and width 1 gives none.
  const std::size_t pad = width > 0 && static_cast<std::size_t>(width) > text.size()
                              ? static_cast<std::size_t>(width) - text.size()
                              : 0;
  if (!leftAlign) out.append(pad, u' ');
  out.append(text);
  if (leftAlign) out.append(pad, u' ');
}

}  // namespace

std::u16string FormatU16(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out = FormatU16V(format, args);
  va_end(args);
  return out;
}

std::u16string FormatU16V(const char16_t* format, va_list args) {
  std::u16string out;
  if (format == nullptr) return out;
  va_list ap;
  va_copy(ap, args);
  const char16_t* p = format;
  while (*p != u'\0') {
    if (*p != u'%') {
      out.push_back(*p++);
      continue;
    }
    // Remembered so that a broken spec can be copied out whole.
    const char16_t* specStart = p++;
    if (*p == u'%') {
      out.push_back(u'%');
      ++p;
      continue;
    }
    // Flags, width and precision, copied into a narrow spec for the numbers.
    std::string spec = "%";
    bool leftAlign = false;
    // Flags are copied into the narrow spec for snprintf; only '-' also matters for text, which
    // this code pads itself.
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') {
      if (*p == u'-') leftAlign = true;
      spec.push_back(static_cast<char>(*p++));
    }
    int width = -1;
    if (*p == u'*') {
      width = va_arg(ap, int);
      // A negative '*' width means left alignment with its absolute value, as in printf.
      if (width < 0) {
        leftAlign = true;
        spec.push_back('-');
        width = -width;
      }
      spec += std::to_string(width);
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') {
        width = (width < 0 ? 0 : width) * 10 + (*p - u'0');
        // The cap keeps a long run of digits from overflowing int.
        if (width > 4096) width = 4096;
        spec.push_back(static_cast<char>(*p++));
      }
    }
    int precision = -1;
    if (*p == u'.') {
      ++p;
      precision = 0;
      if (*p == u'*') {
        // A negative '*' precision counts as none, since only values of 0 or more go into the spec
        // or bound the text.
        precision = va_arg(ap, int);
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') {
          precision = precision * 10 + (*p++ - u'0');
          if (precision > 4096) precision = 4096;
        }
      }
      if (precision >= 0) spec += "." + std::to_string(precision);
    }
    Length length = Length::None;
    bool narrowText = false;
    bool wideText = false;
    // h and hh make %s and %c read narrow text; l, ll and w make %S and %C read wide text.
    if (*p == u'h') {
      ++p;
      if (*p == u'h') {
        ++p;
        length = Length::Char;
      } else {
        length = Length::Short;
      }
      narrowText = true;
    } else if (*p == u'l') {
      ++p;
      if (*p == u'l') {
        ++p;
        length = Length::LongLong;
      } else {
        length = Length::Long;
      }
      wideText = true;
    } else if (*p == u'w') {
      ++p;
      wideText = true;
    } else if (*p == u'I' && p[1] == u'6' && p[2] == u'4') {
      p += 3;
      length = Length::LongLong;
    } else if (*p == u'z') {
      ++p;
      length = Length::Size;
    } else if (*p == u'j') {
      ++p;
      length = Length::Max;
    } else if (*p == u't') {
      ++p;
      length = Length::PtrDiff;
    }
    const char16_t conversion = *p;
    if (conversion == u'\0') {
      // A format that ends inside a conversion is printed as written.
      out.append(specStart, p);
      break;
    }
    ++p;
    // Holds one snprintf result; longer output is cut to fit.
    char number[128];
    switch (conversion) {
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        const bool isSigned = conversion == u'd' || conversion == u'i';
        std::string numSpec = spec;
        long long sv = 0;
        unsigned long long uv = 0;
        // char and short arrive promoted to int, so they are read as int and narrowed back: %hhd
        // of 300 prints 44.
        switch (length) {
          case Length::Char:
            if (isSigned) sv = static_cast<signed char>(va_arg(ap, int));
            else uv = static_cast<unsigned char>(va_arg(ap, unsigned));
            break;
          case Length::Short:
            if (isSigned) sv = static_cast<short>(va_arg(ap, int));
            else uv = static_cast<unsigned short>(va_arg(ap, unsigned));
            break;
          case Length::None:
            if (isSigned) sv = va_arg(ap, int);
            else uv = va_arg(ap, unsigned);
            break;
          case Length::Long:
            if (isSigned) sv = va_arg(ap, long);
            else uv = va_arg(ap, unsigned long);
            break;
          case Length::LongLong:
            if (isSigned) sv = va_arg(ap, long long);
            else uv = va_arg(ap, unsigned long long);
            break;
          case Length::Size:
            if (isSigned) sv = va_arg(ap, std::ptrdiff_t);
            else uv = va_arg(ap, std::size_t);
            break;
          case Length::Max:
            if (isSigned) sv = va_arg(ap, std::intmax_t);
            else uv = va_arg(ap, std::uintmax_t);
            break;
          case Length::PtrDiff:
            if (isSigned) sv = va_arg(ap, std::ptrdiff_t);
            else uv = static_cast<unsigned long long>(va_arg(ap, std::ptrdiff_t));
            break;
        }
        // Every value is held as long long, so the spec always gets "ll": "%08X" becomes "%08llX".
        numSpec += "ll";
        numSpec.push_back(static_cast<char>(conversion));
        if (isSigned)
          std::snprintf(number, sizeof(number), numSpec.c_str(), sv);
        else
          std::snprintf(number, sizeof(number), numSpec.c_str(), uv);
        appendAscii(out, number);
        break;
      }
      case u'p': {
        // The pointer is formatted without the spec's flags; only the width and '-' apply, through
        // appendPadded.
        std::snprintf(number, sizeof(number), "%p", va_arg(ap, void*));
        std::u16string text;
        appendAscii(text, number);
        appendPadded(out, text, leftAlign, width);
        break;
      }
      case u'c':
      case u'C': {
        const int c = va_arg(ap, int);
        // A narrow character is one byte run through the UTF-8 conversion; a wide one is the
        // argument cut to a single code unit.
        const bool narrow = (conversion == u'c' && narrowText) || (conversion == u'C' && !wideText);
        std::u16string text;
        if (narrow)
          text = text::Utf8ToUtf16(std::string(1, static_cast<char>(c)));
        else
          text.push_back(static_cast<char16_t>(c));
        appendPadded(out, text, leftAlign, width);
        break;
      }
      case u's':
      case u'S': {
        // %s is wide unless h is given; %S is narrow unless l or w is given.
        const bool narrow = (conversion == u's' && narrowText) || (conversion == u'S' && !wideText);
        std::u16string text;
        if (narrow) {
          const char* s = va_arg(ap, const char*);
          // A null argument prints "(null)" for both narrow and wide strings.
          if (s == nullptr) s = "(null)";
          std::size_t n = std::strlen(s);
          text = text::Utf8ToUtf16(std::string_view(s, n));
        } else {
          const char16_t* s = va_arg(ap, const char16_t*);
          if (s == nullptr) s = u"(null)";
          // Never read past the precision: the text may lack its NUL.
          const std::size_t max = precision >= 0 ? static_cast<std::size_t>(precision) : SIZE_MAX;
          text.assign(s, text::U16Length(s, max));
        }
        // Narrow text is cut here, after conversion, counting UTF-16 units rather than bytes.
        if (precision >= 0 && text.size() > static_cast<std::size_t>(precision)) text.resize(precision);
        appendPadded(out, text, leftAlign, width);
        break;
      }
      default:
        // Unknown conversions are printed as written and consume nothing.
        out.append(specStart, p);
        break;
    }
  }
  // Ends only the copy; the caller's list is left for the caller to end.
  va_end(ap);
  return out;
}

}  // namespace lockvane::core
