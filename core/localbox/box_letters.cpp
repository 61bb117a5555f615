#include <cstring>

#include "core/localbox/box_workers.h"

namespace lockvane::boxjobs {

// The letter is upper-cased because the free list holds capitals. A letter of 0 is rejected
// because strchr would otherwise match the list's terminator.
bool IsFreeLetter(const char* freeLetters, char letter) {
  if (freeLetters == nullptr || letter == '\0') return false;
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return std::strchr(freeLetters, letter) != nullptr;
}

char ChooseBoxLetter(const char* freeLetters, char preferred) {
  if (freeLetters == nullptr) return 0;
  if (IsFreeLetter(freeLetters, preferred))
    return (preferred >= 'a' && preferred <= 'z') ? static_cast<char>(preferred - 'a' + 'A') : preferred;
  // An empty list returns its NUL, which means no letter.
  return freeLetters[0];
}

}  // namespace lockvane::boxjobs
