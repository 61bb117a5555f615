/*
 * Converts between UTF-8 and UTF-16, turning each malformed sequence or lone surrogate into U+FFFD
 * rather than failing. It also offers ASCII-only case folding for comparing and lowering UTF-16
 * text, and a bounded length and copy for NUL-terminated fields. The two encoders in the anonymous
 * namespace receive code points only after the public converters have validated or paired them.
 */
#include "platform/text/utf16.h"

#include <algorithm>
#include <cstdint>

namespace lockvane::text {
namespace {

// Emitted once for each rejected byte, sequence or surrogate.
constexpr char32_t kReplacement = 0xFFFD;

void appendUtf16(std::u16string& out, char32_t cp) {
  // Above the BMP a surrogate pair is needed: for U+1F600, cp - 0x10000 = 0xF600 gives 0xD83D,
  // then 0xDE00.
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Example: U+00E9 gives 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Folds only A-Z, by adding 32 ('A' 0x41 becomes 'a' 0x61); every other unit is left as it is.
char16_t foldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

std::u16string Utf8ToUtf16(std::string_view in) {
  std::u16string out;
  // Each input byte yields at most one UTF-16 unit, so this capacity is always enough.
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    auto b0 = static_cast<std::uint8_t>(in[i]);
    int extra;
    char32_t cp;
    char32_t min;
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    } else if ((b0 & 0xE0) == 0xC0) {
      extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // j ends as the number of bytes consumed, meaning the lead plus each valid continuation; a
    // break leaves j on the byte that stopped the sequence.
    std::size_t j = 1;
    for (; j <= static_cast<std::size_t>(extra); ++j) {
      if (i + j >= in.size()) break;
      auto b = static_cast<std::uint8_t>(in[i + j]);
      if ((b & 0xC0) != 0x80) break;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects truncated, overlong (C0 80 gives 0, below 0x80), out-of-range and surrogate
    // sequences. Advancing by j resumes at the byte that broke the sequence, so that byte is
    // decoded on its own.
    if (j <= static_cast<std::size_t>(extra) || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      i += j;
      continue;
    }
    appendUtf16(out, cp);
    i += j;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
        // Pairs D83D DE00 into 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the trail unit is
        // consumed.
        c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::size_t U16Length(const char16_t* s, std::size_t max) {
  // A null pointer counts as empty; otherwise the scan stops at the first NUL or after max units,
  // whichever comes first.
  if (s == nullptr) return 0;
  std::size_t n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

int U16CompareNoCase(std::u16string_view a, std::u16string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = foldAscii(a[i]);
    char16_t y = foldAscii(b[i]);
    // Folded units compare as unsigned values, so 'Z' folds to 0x7A and sorts after '_' (0x5F);
    // when the prefixes are equal, the shorter string sorts first.
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool U16EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && U16CompareNoCase(a, b) == 0;
}

std::u16string U16ToLowerAscii(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = foldAscii(c);
  return out;
}

bool U16CopyToField(char16_t* field, std::size_t units, std::u16string_view s) {
  // A zero-unit field has no room even for the NUL, so nothing is written and only empty text
  // counts as fitting.
  if (units == 0) return s.empty();
  // One unit is kept for the NUL: with units 4 and "hello", "hel" is copied, the rest is
  // zero-filled, and false is returned.
  std::size_t n = std::min(s.size(), units - 1);
  std::copy_n(s.data(), n, field);
  std::fill(field + n, field + units, u'\0');
  return n == s.size();
}

}  // namespace lockvane::text
