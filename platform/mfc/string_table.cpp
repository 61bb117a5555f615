/*
 * Converts each UTF-8 entry to UTF-16 once, as it registers, and looks texts up by full number
 * under one lock.
 */
#include "platform/mfc/string_table.h"

#include <map>
#include <mutex>

#include "platform/text/utf16.h"

namespace lockvane::mfc {
namespace {

struct Table {
  std::mutex lock;
  std::map<int, std::u16string> texts;
};

Table& table() {
  static Table instance;
  return instance;
}

}  // namespace

void AddStringTable(std::span<const StringEntry> entries) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  for (const StringEntry& entry : entries) {
    t.texts[entry.id] = lockvane::text::Utf8ToUtf16(entry.text);
  }
}

std::optional<std::u16string> FindString(int id) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.texts.find(id);
  if (it == t.texts.end()) return std::nullopt;
  // Returns a copy, so the text stays valid after the lock is released.
  return it->second;
}

bool LoadString(int id, std::u16string& text) {
  if (auto found = FindString(id)) {
    text = std::move(*found);
    return true;
  }
  return false;
}

// Base 60001 with offset 1000 loads entry 61001.
bool LoadText(int base, int languageOffset, std::u16string& text) { return LoadString(base + languageOffset, text); }

}  // namespace lockvane::mfc
