#pragma once
// Test support: keys in an in-memory key access backend, holding token
// records built from a short description.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/keys/block_crypto.h"
#include "core/keys/builtin_keys.h"
#include "core/keys/key_derivation.h"
#include "testsupport/machine_test.h"
#include "core/keys/token_record.h"
#include "platform/pendlink/memory_backend.h"

namespace lockvane::test {

struct KeySpec {
  char letter = 'E';
  std::string serial = "SN-0001";
  const char* tag = TOKEN_TAG_V4;
  BYTE identitySeed = 1;       // identity = 20 bytes of this value; 0 = SHA-1 of the serial
  BYTE restored = 0;
  BYTE carriedSeed = 0;        // carried identity = 20 bytes of this value
  std::string carriedSerial;
  std::string password;        // empty: factory state, wrapped under the default password
  BYTE masterSeed = 0x30;      // master key bytes masterSeed, masterSeed+1, ...
  std::u16string hint;
};

inline std::vector<BYTE> Identity(BYTE seed) { return std::vector<BYTE>(TOKEN_IDENTITY_SIZE, seed); }

inline std::vector<BYTE> MasterKey(BYTE seed) {
  std::vector<BYTE> m(32);
  for (int i = 0; i < 32; ++i) m[i] = static_cast<BYTE>(seed + i);
  return m;
}

inline TokenRecord MakeRecord(const KeySpec& k) {
  TokenRecord r;
  std::memcpy(r.tag, k.tag, 8);
  if (k.identitySeed == 0)
    lockvane::core::Sha1Digest(k.serial.data(), static_cast<DWORD>(k.serial.size()), r.identity);
  else
    std::memset(r.identity, k.identitySeed, TOKEN_IDENTITY_SIZE);
  r.type = TOKEN_TYPE_KEY;
  r.restored = k.restored;
  std::memset(r.carriedIdentity, k.carriedSeed, TOKEN_IDENTITY_SIZE);
  std::memcpy(r.carriedSerial, k.carriedSerial.data(), k.carriedSerial.size());
  std::memcpy(r.password, k.password.data(), k.password.size());
  std::memcpy(r.hint, k.hint.data(), k.hint.size() * 2);
  r.passwordTime = 0x01D0000000000000ull;
  std::vector<BYTE> master = MasterKey(k.masterSeed);
  std::string wrapUnder = k.password.empty() ? std::string(DEFAULT_KEY_PASSWORD) : k.password;
  EXPECT_EQ(WrapMasterKey(wrapUnder.c_str(), master.data(), r.wrappedMasterKey), 1);
  return r;
}

// Sector 0 of a key: the record, then a recognisable tail in bytes 256-511.
inline std::vector<BYTE> MakeSector(const KeySpec& k) {
  std::vector<BYTE> sector(512);
  MakeRecord(k).Serialize(sector.data());
  for (int i = 256; i < 512; ++i) sector[i] = static_cast<BYTE>(i * 3);
  return sector;
}

class KeyTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::vector<BYTE> access(32);
    ASSERT_TRUE(GetBuiltInKey(BUILTIN_KEY_HIDDEN_AREA, access.data()));
    m_keys = std::make_shared<lockvane::pendlink::MemoryBackend>(access);
    m_previous = lockvane::pendlink::SetBackend(m_keys);
  }
  void TearDown() override {
    lockvane::pendlink::SetBackend(m_previous);
    MachineTest::TearDown();
  }

  std::size_t addKey(const KeySpec& k) {
    lockvane::pendlink::MemoryKey mk;
    mk.letter = k.letter;
    mk.serial = k.serial;
    std::size_t index = m_keys->addKey(mk);
    m_keys->setSector(index, 0, MakeSector(k));
    return index;
  }

  // Every context that was opened was freed again.
  void expectAllFreed() const { EXPECT_EQ(m_keys->opens(), m_keys->frees()); }

  std::shared_ptr<lockvane::pendlink::MemoryBackend> m_keys;
  std::shared_ptr<lockvane::pendlink::Backend> m_previous;
};

}  // namespace lockvane::test
