/*
 * Maps a resource type and number to bytes the program embeds, in one table behind a lock.
 */
#include "platform/mfc/resources.h"

#include <map>
#include <mutex>
#include <utility>

namespace lockvane::mfc {
namespace {

struct Table {
  std::mutex lock;
  std::map<std::pair<ResourceType, int>, std::span<const std::uint8_t>> entries;
};

Table& table() {
  static Table instance;
  return instance;
}

}  // namespace

void AddResources(std::span<const ResourceEntry> entries) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  // Only the pointer and size are kept, so the registered bytes must outlive every lookup.
  for (const ResourceEntry& e : entries) t.entries[{e.type, e.id}] = {e.data, e.size};
}

std::span<const std::uint8_t> FindResourceData(ResourceType type, int id) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.entries.find({type, id});
  // An unknown type and number gives an empty span.
  return it == t.entries.end() ? std::span<const std::uint8_t>{} : it->second;
}

}  // namespace lockvane::mfc
