// The token sector read from the key's hidden area: whatever it holds, the
// tag test, the reader and the bounded field lengths stay inside the
// sector, and a parsed record writes back to the same 256 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/keys/token_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BYTE sector[512] = {};
  std::memcpy(sector, data, size < sizeof sector ? size : sizeof sector);
  if (!HasTokenTag(sector)) return 0;
  TokenRecord record = TokenRecord::Parse(sector);
  if (record.passwordLength() > TOKEN_PASSWORD_MAX || record.hintLength() >= TOKEN_HINT_UNITS ||
      record.carriedSerialLength() >= TOKEN_SERIAL_SIZE || record.boundIdentity() == nullptr)
    std::abort();
  (void)record.isV3();
  BYTE again[TOKEN_RECORD_SIZE];
  record.Serialize(again);
  if (std::memcmp(again, sector, TOKEN_RECORD_SIZE) != 0) std::abort();
  record.wipe();
  return 0;
}
