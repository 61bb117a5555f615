/*
 * Checks how a mapping drive letter is chosen. The preferred letter, in either case, wins when it
 * is free; otherwise the free letter at index count / 2 is taken. 0 comes back when none are free
 * or the list is null.
 */
#include "core/cloud/cloud_disk_letter.h"

#include <gtest/gtest.h>

TEST(MappingDiskLetter, PreferredWhenFreeElseTheMiddleOne) {
  struct Case {
    const char* freeLetters;
    char preferred;
    char chosen;
  } cases[] = {
      {"DEFGH", 0, 'F'},
      {"DEFGH", 'g', 'G'},
      {"DEFGH", 'G', 'G'},
      {"DEFGH", 'Z', 'F'},    // taken: the middle one
      {"DEFGH", '?', 'F'},    // "?:" stored for none
      {"DEFG", 0, 'F'},       // even count: index count / 2
      {"Z", 0, 'Z'},
      {"", 'D', 0},           // nothing free
      {nullptr, 'D', 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseMappingDiskLetter(c.freeLetters, c.preferred), c.chosen)
        << (c.freeLetters ? c.freeLetters : "(null)") << " preferring " << c.preferred;
  }
}
