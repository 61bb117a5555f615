/*
 * Encodes texts and decodes little-endian fields. Each Reader call checks for room through take
 * first. One failure leaves m_ok false, so every later read and finished also fail.
 */
#include "platform/desktop/wire.h"

namespace lockvane::desktop {

void Writer::text(std::u16string_view value) {
  std::size_t n = std::min(value.size(), kMaxTextUnits);
  // The cut only happens when the text is too long. Example: 8193 units with a lead surrogate at
  // index 8191 gives n = 8192, cut back to 8191.
  if (n < value.size() && n > 0 && value[n - 1] >= 0xD800 && value[n - 1] <= 0xDBFF) --n;
  u32(static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) u16(value[i]);
}

bool Reader::take(std::size_t n) {
  // Subtracting, instead of adding n to m_position, means a huge n cannot wrap around.
  if (!m_ok || m_size - m_position < n) {
    m_ok = false;
    return false;
  }
  return true;
}

bool Reader::u8(std::uint8_t& value) {
  if (!take(1)) return false;
  value = m_data[m_position++];
  return true;
}

bool Reader::u16(std::uint16_t& value) {
  if (!take(2)) return false;
  value = static_cast<std::uint16_t>(m_data[m_position] | m_data[m_position + 1] << 8);
  m_position += 2;
  return true;
}

bool Reader::u32(std::uint32_t& value) {
  if (!take(4)) return false;
  value = static_cast<std::uint32_t>(m_data[m_position]) | static_cast<std::uint32_t>(m_data[m_position + 1]) << 8 |
          static_cast<std::uint32_t>(m_data[m_position + 2]) << 16 |
          static_cast<std::uint32_t>(m_data[m_position + 3]) << 24;
  m_position += 4;
  return true;
}

bool Reader::i32(std::int32_t& value) {
  std::uint32_t x = 0;
  if (!u32(x)) return false;
  value = static_cast<std::int32_t>(x);
  return true;
}

bool Reader::text(std::u16string& value) {
  std::uint32_t n = 0;
  if (!u32(n)) return false;
  // The limit is checked before take, so n * 2 is at most 16384. Take checks the whole payload
  // once, so the u16 reads below cannot fail.
  if (n > kMaxTextUnits || !take(std::size_t{n} * 2)) {
    m_ok = false;
    return false;
  }
  value.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint16_t unit = 0;
    u16(unit);
    value[i] = static_cast<char16_t>(unit);
  }
  return true;
}

bool Reader::textInto(char16_t* out, std::size_t capacity, std::size_t& units) {
  std::uint32_t n = 0;
  if (capacity == 0 || !u32(n)) return false;
  // n < capacity keeps one slot for the NUL. Nothing is written to out on failure.
  if (n >= capacity || !take(std::size_t{n} * 2)) {
    m_ok = false;
    return false;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint16_t unit = 0;
    u16(unit);
    out[i] = static_cast<char16_t>(unit);
  }
  out[n] = 0;
  units = n;
  return true;
}

bool Reader::count(std::uint32_t& value) {
  if (!u32(value)) return false;
  // Refused before Get builds any entries, so a large claimed count allocates nothing.
  if (value > kMaxListEntries) {
    m_ok = false;
    return false;
  }
  return true;
}

}  // namespace lockvane::desktop
