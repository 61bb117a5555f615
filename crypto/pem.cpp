/*
 * Strips or adds PEM armour around base64 text. Decoding skips leading whitespace. When a label
 * list is given and the text starts with '-', it takes the body between a matching BEGIN line and
 * the END line for the same label; otherwise it decodes the whole whitespace-trimmed text as
 * base64. Encoding works out the sizes of header, base64 text and footer before writing anything.
 * It then writes into the caller's buffer, or into a new allocation with one spare terminating
 * byte.
 */
#include "crypto/pem.h"

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "crypto/base64.h"

namespace {

// A label longer than this makes decoding fail with a PEM error instead of being compared.
constexpr std::size_t kMaxLabelLength = 110;

bool isSpace(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

std::string headerLine(std::string_view label) { return "-----BEGIN " + std::string(label) + "-----"; }
std::string footerLine(std::string_view label) { return "-----END " + std::string(label) + "-----"; }

// Finds the body between a labelled header and its footer. 0, a PEM error,
// or -1 when no label of the list starts the text.
int findArmouredBody(const char* text, std::size_t len, std::size_t start, std::string_view labels,
                     std::size_t* bodyStart, std::size_t* bodyEnd) {
  std::string_view label;
  bool matched = false;
  while (!matched) {
    const std::size_t sep = labels.find(';');
    label = labels.substr(0, sep);
    if (label.size() > kMaxLabelLength) return QMCRYPT_ERR_PEM;
    const std::string header = headerLine(label);
    // The remaining text must be longer than the header (label + 16 bytes) plus the footer (label
    // + 14). That makes 2 * label + 30; for "CERTIFICATE" (11 bytes) it means more than 52 bytes.
    // It also keeps the memcmp inside the text.
    matched = len - start > 2 * label.size() + 30 && std::memcmp(text + start, header.data(), header.size()) == 0;
    // The loop stops at the first label whose header matches; label keeps that label for the
    // footer.
    if (sep == std::string_view::npos) break;
    labels.remove_prefix(sep + 1);
  }
  if (!matched) return -1;

  // This lands just past "-----BEGIN " (11 bytes), the label and "-----" (5 bytes).
  std::size_t pos = start + label.size() + 16;
  while (pos < len - 1 && isSpace(text[pos])) ++pos;
  if (pos >= len - 1) return QMCRYPT_ERR_PEM;
  // Base64 has no '-', so the first dash after the body must begin the footer. The footer must be
  // the END line of the same label, or decoding fails.
  const void* dash = std::memchr(text + pos, '-', len - 1 - pos);
  if (dash == nullptr) return QMCRYPT_ERR_PEM;
  const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(dash) - text);
  const std::string footer = footerLine(label);
  if (len - end < footer.size() || std::memcmp(text + end, footer.data(), footer.size()) != 0) return QMCRYPT_ERR_PEM;
  *bodyStart = pos;
  *bodyEnd = end;
  return 0;
}

}  // namespace

int QMCrypt_PemDecode(const char* text, std::uint32_t len, CryptoBuffer* out, const char* labels) {
  if (text == nullptr || len == 0 || out == nullptr || len > INT32_MAX) return QMCRYPT_ERR_BAD_ARGUMENT;
  std::size_t start = 0;
  while (start < len - 1 && isSpace(text[start])) ++start;
  std::size_t bodyStart = start;
  std::size_t bodyEnd = len;
  if (labels != nullptr && labels[0] != '\0' && text[start] == '-') {
    const int rc = findArmouredBody(text, len, start, labels, &bodyStart, &bodyEnd);
    // A positive code is a PEM error and is returned. The -1 of "no listed label" falls through,
    // and the whole text is decoded as plain base64.
    if (rc > 0) return rc;
  }
  while (bodyEnd > bodyStart && isSpace(text[bodyEnd - 1])) --bodyEnd;

  std::uint8_t* data = out->data;
  // A caller buffer's capacity is clamped to INT32_MAX for the base64 decoder's int32 interface.
  // With no buffer, 0 is passed.
  std::int32_t length = data == nullptr ? 0 : static_cast<std::int32_t>(out->length > INT32_MAX ? INT32_MAX : out->length);
  const int rc = QMCrypt_Base64Decode(text + bodyStart, static_cast<std::int32_t>(bodyEnd - bodyStart), &data, &length);
  if (rc == 0) {
    out->data = data;
    out->length = static_cast<std::uint32_t>(length);
  } else if (rc == QMCRYPT_ERR_BUFFER_TOO_SMALL) {
    out->length = static_cast<std::uint32_t>(length);
  }
  return rc;
}

int QMCrypt_PemEncode(const void* data, std::uint32_t len, CryptoBuffer* out, const char* label) {
  if (data == nullptr || len == 0 || out == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  const std::uint64_t textLength = lockvane::crypto::base64EncodedLength(len);
  // The base64 text length must fit the int32 encoder interface, with room to spare.
  if (textLength > INT32_MAX - 1) return QMCRYPT_ERR_BAD_ARGUMENT;
  const std::string_view name = label == nullptr ? std::string_view() : std::string_view(label);
  const std::string header = name.empty() ? std::string() : headerLine(name) + "\n";
  const std::string footer = name.empty() ? std::string() : footerLine(name) + "\n";
  const std::uint64_t total = header.size() + textLength + footer.size();
  // total + 1 must fit in a uint32 for the allocation below.
  if (total > UINT32_MAX - 1) return QMCRYPT_ERR_BAD_ARGUMENT;

  std::uint8_t* dst = out->data;
  if (dst == nullptr) {
    dst = static_cast<std::uint8_t*>(QMCrypt_Malloc(static_cast<std::uint32_t>(total + 1)));
    if (dst == nullptr) return QMCRYPT_ERR_NO_MEMORY;
    // The terminating NUL sits after the text and is not counted in out->length.
    dst[total] = '\0';
  } else if (out->length < total) {
    // A too-small caller buffer only gets the required length back; nothing is written.
    out->length = static_cast<std::uint32_t>(total);
    return QMCRYPT_ERR_BUFFER_TOO_SMALL;
  }
  std::memcpy(dst, header.data(), header.size());
  char* text = reinterpret_cast<char*>(dst + header.size());
  std::int32_t textCapacity = static_cast<std::int32_t>(textLength);
  QMCrypt_Base64Encode(data, static_cast<std::int32_t>(len), &text, &textCapacity);
  // The footer goes at the offset computed up front, right after textLength bytes of base64.
  std::memcpy(dst + header.size() + textLength, footer.data(), footer.size());
  out->data = dst;
  out->length = static_cast<std::uint32_t>(total);
  return 0;
}
