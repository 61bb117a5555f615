#pragma once
// What the file-filter driver keeps: the container file behind each
// virtual-disk device that a program registered, until it is removed again.
#include <cstdint>
#include <map>
#include <string>

#include "platform/filterdriver/scanner_message.h"

namespace lockvane::filterdriver {

class GuardedContainers {
 public:
  // Applies one port message; returns the status the port answers with.
  std::uint32_t apply(const ScannerCommandMessage& message);

  const std::map<std::uint32_t, std::u16string>& entries() const { return m_entries; }

  // One line per entry, "<device>\t<path in UTF-8>", written atomically.
  bool save(const std::string& file) const;

 private:
  std::map<std::uint32_t, std::u16string> m_entries;
};

}  // namespace lockvane::filterdriver
