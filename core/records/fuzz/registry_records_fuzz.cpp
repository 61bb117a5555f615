// The records the program keeps sealed in its registry key: the PC settings
// (LV4_DATA) and the phone-unlock record (OTP_DATA). The first byte picks
// the value, the second whether the rest is the stored value (its type, then
// its bytes) or a plaintext sealed first. A record with its tag reads back
// to the same bytes; whatever else is there reads as an error or no record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/keys/builtin_keys.h"
#include "core/keys/sealed_registry_value.h"
#include "core/keys/token_info.h"
#include "core/records/otp_record.h"
#include "core/records/pc_settings.h"
#include "testsupport/fuzz_registry.h"

namespace {

bool store(lockvane::test::FuzzPieces& in, const char16_t* name, bool sealed) {
  using lockvane::test::FuzzRegistry;
  if (!sealed) {
    const DWORD type = in.byte() % 12;
    const auto bytes = in.rest();
    return FuzzRegistry::Set(LOCKVANE_REGISTRY_KEY, name, type, bytes.data(), bytes.size());
  }
  const auto plain = in.rest();
  BYTE key[32];
  if (!GetBuiltInKey(BUILTIN_KEY_SEAL, key)) std::abort();
  return WriteSealedRegistryValue(name, plain.data(), static_cast<DWORD>(plain.size()), key) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lockvane::test::FuzzPieces;
  if (size > 4 << 10) return 0;
  lockvane::test::FuzzRegistry::Reset();
  FuzzPieces in(data, size);
  const bool settings = in.byte() % 2 == 0;
  const bool sealed = in.byte() % 2 == 1;
  if (!store(in, settings ? PC_SETTINGS_VALUE_NAME : OTP_VALUE_NAME, sealed)) return 0;
  const std::vector<std::uint8_t> plain(data + (size > 2 ? 2 : size), data + size);

  if (settings) {
    PcSettingsRecord record{};
    std::memcpy(record.tag, "untouchd", 8);
    if (ReadPcSettings(&record) != 0) return 0;
    const bool tagged = std::memcmp(record.tag, PC_SETTINGS_TAG, 8) == 0;
    if (!tagged && std::memcmp(record.tag, "untouchd", 8) != 0) std::abort();
    if (sealed && tagged) {
      BYTE again[PC_SETTINGS_RECORD_SIZE];
      SerializePcSettingsRecord(record, again);
      if (plain.size() < sizeof again || std::memcmp(again, plain.data(), sizeof again) != 0) std::abort();
    }
    (void)LoadPcSettings();
    return 0;
  }
  OtpRecord record;
  std::memset(record.seed, 0xA5, sizeof record.seed);
  if (ReadOtpRecord(&record) != 0) return 0;
  const bool tagged = plain.size() == OTP_RECORD_SIZE && std::memcmp(plain.data() + OTP_SEED_SIZE, BACKUP_TAG, 8) == 0;
  if (sealed && tagged && std::memcmp(record.seed, plain.data(), OTP_SEED_SIZE) != 0) std::abort();
  TokenInfo token{};
  (void)BuildTokenFromOtpRecord(record, &token);
  DWORD now = 0;
  (void)ComputeOtpCodes(&now, nullptr, nullptr, nullptr, nullptr);
  record.wipe();
  return 0;
}
