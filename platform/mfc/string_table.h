#pragma once
// Texts by number. Every user-visible text of a program is a string-table
// entry with a base number; one table holds a copy per language at an offset
// from the base. Tables are data only (UTF-8 literals) and register themselves
// at start-up; the window layer and the program's logic load texts through
// here and never hold literal texts of their own.
#include <optional>
#include <span>
#include <string>

namespace lockvane::mfc {

struct StringEntry {
  int id;            // the full number: base plus the language's offset
  const char* text;  // UTF-8
};

// Adds entries; a later entry of the same number replaces an earlier one.
void AddStringTable(std::span<const StringEntry> entries);

// The text of the full number, nullopt when the table has none.
std::optional<std::u16string> FindString(int id);

// Loads number `id` into `text` the way a string object loads a resource:
// when the number is missing, `text` keeps what it held and the result is
// false.
bool LoadString(int id, std::u16string& text);

// Loads `base + languageOffset`. Every language's table is complete, so a
// missing copy is a fault the tables' tests catch, not something to paper
// over with another language: as with LoadString, `text` stays as it was.
bool LoadText(int base, int languageOffset, std::u16string& text);

}  // namespace lockvane::mfc
