/*
 * Formats a GUID as braced upper-case hex text and copies it into a caller's UTF-16 buffer, as
 * StringFromGUID2 does.
 */
#include "platform/com/com.h"

#include <cstdio>

namespace lockvane::com {

std::u16string GuidText(REFGUID guid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  // The text is 38 characters: two braces, 32 hex digits and four dashes; the NUL that snprintf
  // writes is left out.
  return std::u16string(text, text + 38);
}

}  // namespace lockvane::com

int StringFromGUID2(REFGUID guid, char16_t* buffer, int size) {
  const std::u16string text = lockvane::com::GuidText(guid);
  // The buffer must hold the 38 characters plus the NUL, 39 in all; anything smaller gets nothing
  // written and a return of 0.
  if (buffer == nullptr || size < static_cast<int>(text.size()) + 1) return 0;
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return static_cast<int>(text.size()) + 1;
}
