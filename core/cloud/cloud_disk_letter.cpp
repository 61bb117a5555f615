/*
 * Picks the mapping disk letter from the free-letter list, preferring the caller's letter.
 */
#include "core/cloud/cloud_disk_letter.h"

#include <cctype>
#include <cstring>

char ChooseMappingDiskLetter(const char* freeLetters, char preferred) {
  if (freeLetters == nullptr) return 0;
  const std::size_t count = std::strlen(freeLetters);
  if (count == 0) return 0;
  if (std::isalpha(static_cast<unsigned char>(preferred))) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(preferred)));
    if (std::strchr(freeLetters, upper) != nullptr) return upper;
  }
  // For free letters DEFG the count is 4, so index 2 gives F.
  return freeLetters[count / 2];
}
