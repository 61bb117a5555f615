#include "platform/mfc/string_table.h"

#include <map>
#include <mutex>

#include "platform/text/utf16.h"

namespace lockvane::mfc {
namespace {

struct Table {
  std::mutex lock;
  std::map<int, std::u16string> texts;
  bool fallback = true;
  int englishOffset = 1000;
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
  return it->second;
}

bool LoadString(int id, std::u16string& text) {
  if (auto found = FindString(id)) {
    text = std::move(*found);
    return true;
  }
  return false;
}

bool LoadText(int base, int languageOffset, std::u16string& text) {
  if (LoadString(base + languageOffset, text)) return true;
  int englishOffset = 0;
  {
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (!t.fallback) return false;
    englishOffset = t.englishOffset;
  }
  return languageOffset != englishOffset && LoadString(base + englishOffset, text);
}

void SetEnglishFallback(bool on, int englishOffset) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  t.fallback = on;
  t.englishOffset = englishOffset;
}

bool EnglishFallback() {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.fallback;
}

}  // namespace lockvane::mfc
