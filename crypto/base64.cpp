/*
 * Encodes bytes as base64 text in 64-character lines and decodes such text back. The public
 * functions size, allocate or check the output, and the file-local helpers convert. Encoding gets
 * the exact length from base64EncodedLength, then either allocates that length plus a NUL through
 * QMCrypt_Malloc or checks the caller's capacity, and then encodeInto fills the buffer. Decoding
 * first works out the exact byte count from the text's shape (trailing pads and characters other
 * than CR and LF), then decodeInto converts, checking capacity before each write. In both, a NULL
 * *out asks for allocation, and a caller buffer that is too short gets the needed size back in
 * *outLen.
 */
#include "crypto/base64.h"

#include <openssl/crypto.h>

#include <array>
#include <climits>
#include <cstring>

#include "crypto/crypto_core.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kLineLength = 64;

// A constant table: nothing to build at run time, so nothing two threads
// could see half-built.
constexpr std::array<signed char, 256> kDecodeTable = [] {
  // Every byte outside the alphabet maps to -1, which decodeInto rejects as malformed; each
  // alphabet character maps to its index, so 'A' is 0 and '/' is 63.
  std::array<signed char, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  return table;
}();

// out must hold base64EncodedLength(n) characters, and no NUL is written. Every 3 input bytes
// become 4 characters, and a line feed goes in before a group once the line holds 64 characters.
// For the single byte 0x4D the group is 0x4D0000, which gives indices 19 and 16 and then two pads.
void encodeInto(const std::uint8_t* in, std::size_t n, char* out) {
  std::size_t pos = 0;
  int column = 0;
  for (std::size_t i = 0; i < n; i += 3) {
    if (column == kLineLength) {
      out[pos++] = '\n';
      column = 0;
    }
    const std::size_t left = n - i;
    const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (left > 1 ? std::uint32_t{in[i + 1]} << 8 : 0) |
                                (left > 2 ? std::uint32_t{in[i + 2]} : 0);
    out[pos++] = kAlphabet[(group >> 18) & 0x3F];
    out[pos++] = kAlphabet[(group >> 12) & 0x3F];
    // In a short last group, one byte left gives two characters and two '=', and two bytes left
    // give three characters and one '='.
    out[pos++] = left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    out[pos++] = left > 2 ? kAlphabet[group & 0x3F] : '=';
    column += 4;
  }
  // The text ends with a line feed only when there was input, so n = 0 writes nothing, matching a
  // computed length of 0.
  if (n > 0) out[pos] = '\n';
}

// Decodes into out of capacity bytes; false for malformed text. The
// capacity is checked before every write, whatever the text claims.
bool decodeInto(const char* text, std::int32_t len, std::uint8_t* out, std::int64_t capacity, std::int64_t* written) {
  std::int64_t pos = 0;
  std::uint32_t acc = 0;
  int count = 0;
  bool endedAtPad = false;
  // The write is refused once capacity is reached, so malformed text cannot overrun a caller
  // buffer sized from its own count.
  auto put = [&](std::uint8_t byte) {
    if (pos >= capacity) return false;
    out[pos++] = byte;
    return true;
  };
  for (std::int32_t i = 0; i < len; ++i) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    // A NUL or the first '=' ends the scan, and characters after a pad are never examined.
    if (ch == 0) break;
    if (ch == '=') {
      endedAtPad = true;
      break;
    }
    if (ch == '\n' || ch == '\r') continue;
    if (ch == ' ') ch = '+';
    const int value = kDecodeTable[ch];
    if (value < 0) return false;
    acc = (acc << 6) | static_cast<std::uint32_t>(value);
    // Four characters carry 24 bits, which are emitted as three bytes, most significant first.
    if (++count == 4) {
      if (!put(static_cast<std::uint8_t>(acc >> 16)) || !put(static_cast<std::uint8_t>(acc >> 8)) ||
          !put(static_cast<std::uint8_t>(acc)))
        return false;
      acc = 0;
      count = 0;
    }
  }
  // Two leftover characters hold one byte in the top 8 of their 12 bits; three hold two bytes in
  // the top 16 of 18. For indices 19, 22 and 4, acc is 79236, giving bytes 77 and 97. A pad after
  // one or four characters, or text ending mid-group without a pad, is malformed.
  if (endedAtPad) {
    if (count == 2) {
      if (!put(static_cast<std::uint8_t>(acc >> 4))) return false;
    } else if (count == 3) {
      if (!put(static_cast<std::uint8_t>(acc >> 10)) || !put(static_cast<std::uint8_t>(acc >> 2))) return false;
    } else {
      return false;
    }
  } else if (count != 0) {
    return false;
  }
  *written = pos;
  return true;
}

}  // namespace

namespace lockvane::crypto {

// Four characters per started group of three bytes, plus one line feed per started 64-character
// line: n = 49 gives 68 characters and 2 line feeds, 70 in all.
std::uint64_t base64EncodedLength(std::uint64_t n) {
  const std::uint64_t chars = 4 * ((n + 2) / 3);
  return chars + (chars + kLineLength - 1) / kLineLength;
}

}  // namespace lockvane::crypto

int QMCrypt_Base64Encode(const void* data, std::int32_t len, char** out, std::int32_t* outLen) {
  if (out == nullptr || outLen == nullptr || len < 0 || (data == nullptr && len > 0))
    return QMCRYPT_ERR_BAD_ARGUMENT;
  const std::uint64_t total = lockvane::crypto::base64EncodedLength(static_cast<std::uint64_t>(len));
  // Keeps total + 1, the size allocated with its NUL, within the 32-bit argument of
  // QMCrypt_Malloc.
  if (total > INT32_MAX - 1) return QMCRYPT_ERR_BAD_ARGUMENT;
  char* dst = *out;
  if (dst == nullptr) {
    dst = static_cast<char*>(QMCrypt_Malloc(static_cast<std::uint32_t>(total + 1)));
    if (dst == nullptr) return QMCRYPT_ERR_NO_MEMORY;
    dst[total] = '\0';
  } else if (*outLen < 0 || static_cast<std::uint64_t>(*outLen) < total) {
    *outLen = static_cast<std::int32_t>(total);
    return QMCRYPT_ERR_BUFFER_TOO_SMALL;
  }
  encodeInto(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(len), dst);
  *out = dst;
  *outLen = static_cast<std::int32_t>(total);
  return 0;
}

int QMCrypt_Base64Decode(const char* text, std::int32_t len, std::uint8_t** out, std::int32_t* outLen) {
  if (out == nullptr || outLen == nullptr || len < 0 || (text == nullptr && len > 0))
    return QMCRYPT_ERR_BAD_ARGUMENT;
  std::int32_t pad = 0;
  while (pad < len && text[len - 1 - pad] == '=') ++pad;
  // More than two pad characters can never end a group.
  if (pad > 2) return QMCRYPT_ERR_BASE64;
  // Every character except CR and LF counts, pads included, so well-formed text has a multiple of
  // four. For example, 8 significant characters ending in one '=' give 6 - 1 = 5 bytes.
  std::int32_t significant = len;
  for (std::int32_t i = 0; i < len; ++i)
    if (text[i] == '\n' || text[i] == '\r') --significant;
  if (significant % 4 != 0) return QMCRYPT_ERR_BASE64;
  const std::int64_t required = std::int64_t{significant} / 4 * 3 - pad;
  if (required < 0) return QMCRYPT_ERR_BASE64;

  std::uint8_t* dst = *out;
  std::int64_t capacity = 0;
  const bool allocated = dst == nullptr;
  if (allocated) {
    dst = static_cast<std::uint8_t*>(QMCrypt_Malloc(static_cast<std::uint32_t>(required + 1)));
    if (dst == nullptr) return QMCRYPT_ERR_NO_MEMORY;
    // The spare byte makes even empty text get a nonzero allocation that the caller can free.
    std::memset(dst, 0, static_cast<std::size_t>(required + 1));
    capacity = required;
  } else {
    if (*outLen < required) {
      *outLen = static_cast<std::int32_t>(required);
      return QMCRYPT_ERR_BUFFER_TOO_SMALL;
    }
    capacity = *outLen;
  }
  std::int64_t written = 0;
  // On failure a caller-supplied buffer keeps whatever bytes were decoded before the error.
  if (!decodeInto(text, len, dst, capacity, &written)) {
    if (allocated) {
      // The partly decoded bytes are wiped before the memory is released.
      OPENSSL_cleanse(dst, static_cast<std::size_t>(required + 1));
      QMCrypt_Free(dst);
    }
    return QMCRYPT_ERR_BASE64;
  }
  *out = dst;
  *outLen = static_cast<std::int32_t>(written);
  return 0;
}
