/*
 * Compares dotted version strings of up to four numbers, answering 1, -1 or 0.
 */
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/system/system_utils.h"

namespace {

// Up to four dot-separated numbers of at most 31 characters; missing ones 0.
void splitVersion(const char* text, long parts[4]) {
  char copy[32] = {};
  // Text past 31 characters is ignored, and a null text reads as all zeros.
  if (text != nullptr) std::strncpy(copy, text, sizeof(copy) - 1);
  const char* p = copy;
  for (int i = 0; i < 4; ++i) {
    parts[i] = 0;
    if (p == nullptr || *p == '\0') continue;
    long value = std::strtol(p, nullptr, 10);
    // atoi's range, without its overflow.
    if (value < -0x7FFFFFFFL - 1) value = -0x7FFFFFFFL - 1;
    if (value > 0x7FFFFFFFL) value = 0x7FFFFFFFL;
    parts[i] = value;
    // Parsing resumes after the next dot; with none left, the remaining parts stay 0.
    p = std::strchr(p, '.');
    if (p != nullptr) ++p;
  }
}

}  // namespace

int CompareVersions(const char* first, const char* second) {
  long a[4];
  long b[4];
  splitVersion(first, a);
  splitVersion(second, b);
  for (int i : {0, 2, 3})
    if (a[i] == 0 || b[i] == 0) return 0;
  for (int i = 0; i < 4; ++i) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  return 0;
}
