#pragma once
// Icons, bitmaps and animations by resource number, as a resource script
// numbers them. A program embeds its own picture files (PNG for icons and
// bitmaps, GIF for animations) and registers them at start-up; windows load
// them by number. Data only; the window layer decodes them.
#include <cstddef>
#include <cstdint>
#include <span>

namespace lockvane::mfc {

enum class ResourceType { Icon, Bitmap, Gif };

struct ResourceEntry {
  ResourceType type;
  int id;
  const std::uint8_t* data;
  std::size_t size;
};

// A later entry of the same type and number replaces an earlier one.
void AddResources(std::span<const ResourceEntry> entries);

// The bytes of that resource, empty when the program has none.
std::span<const std::uint8_t> FindResourceData(ResourceType type, int id);

}  // namespace lockvane::mfc
