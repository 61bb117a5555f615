// The cloud slots of the registry: a slot's four text values and the
// mapping drive's letter beside them, of any type and bytes. The first byte
// picks the slot; then come each value's type and its bytes, as framed
// pieces. A slot read gives its texts terminated inside their fields.
#include <cstdint>
#include <cstdlib>

#include "core/cloud/cloud_slots.h"
#include "platform/text/utf16.h"
#include "testsupport/fuzz_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lockvane::test::FuzzRegistry;
  if (size > 4 << 10) return 0;
  FuzzRegistry::Reset();
  lockvane::test::FuzzPieces in(data, size);
  const int slot = in.byte() % 17;
  const std::u16string key = u"SOFTWARE\\Quelmar\\Lockvane4\\CloudSyncSafetybox\\" + CloudSlotKeyName(slot);
  for (const char16_t* name : {u"Flag", u"Name", u"FolderPath", u"AutoMount"}) {
    const DWORD type = in.byte() % 8;
    const auto bytes = in.piece();
    FuzzRegistry::Set(key.c_str(), name, type, bytes.data(), bytes.size());
  }
  const DWORD type = in.byte() % 8;
  const auto letter = in.piece();
  FuzzRegistry::Set(u"SOFTWARE\\Quelmar\\Lockvane4\\CloudSyncSafetybox", u"MountPoint", type, letter.data(),
                    letter.size());

  WCHAR name[kCloudBoxNameMax + 1];
  WCHAR folder[kCloudFolderPathMax + 1];
  BYTE autoMount = 7;
  int flag = 0;
  if (ReadCloudSlot(slot, name, folder, &autoMount, &flag)) {
    if (lockvane::text::U16Length(name, kCloudBoxNameMax + 1) > kCloudBoxNameMax ||
        lockvane::text::U16Length(folder, kCloudFolderPathMax + 1) > kCloudFolderPathMax || autoMount > 1)
      std::abort();
  }
  const char stored = ReadCloudMountPoint();
  if (stored != 0 && !((stored >= 'A' && stored <= 'Z') || (stored >= 'a' && stored <= 'z'))) std::abort();
  return 0;
}
