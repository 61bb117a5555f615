// The phone binding: its key from the binding code a person types, and its
// base64 record as the phone reads it back. The first piece is the code, the
// rest the record's text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/records/phone_binding.h"
#include "testsupport/fuzz_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 << 10) return 0;
  lockvane::test::FuzzPieces in(data, size);
  const auto codeBytes = in.piece();
  const std::string code(codeBytes.begin(), codeBytes.end());
  const auto textBytes = in.rest();
  const std::string text(textBytes.begin(), textBytes.end());
  BYTE key[PHONE_BINDING_KEY_SIZE];
  if (BuildPhoneBindingKey(code.c_str(), key) != 0) std::abort();
  std::string plain;
  if (DecodePhoneBindingRecord(text, code.c_str(), &plain) && plain.size() > text.size()) std::abort();
  return 0;
}
