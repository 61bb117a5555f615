#pragma once
// Which letter the cloud mapping disk gets.

// `freeLetters`: the free letters C to Z in order, NUL-terminated. The
// preferred letter (any case) when it is free, else the middle free letter
// (index count / 2); 0 when none is free.
char ChooseMappingDiskLetter(const char* freeLetters, char preferred);
