/*
 * Finds the attached key whose drive letter matches, builds a factory-state token record from its
 * serial and a freshly generated master key, and writes one serialized sector to hidden sectors 0
 * and 1. The master key and the sector buffer are wiped before returning, whether the steps before
 * succeeded or not.
 */
#include "tools/lvmachine/factory_token.h"

#include <openssl/crypto.h>

#include <cstring>

#include "core/keys/block_crypto.h"
#include "core/keys/key_derivation.h"
#include "core/keys/random_bytes.h"
#include "core/keys/token_record.h"
#include "core/records/token_store.h"

namespace lockvane::lvmachine {

bool WriteFactoryToken(char letter) {
  core::KeyAccess access;
  if (!access.attached()) return false;
  PendlinkContext* ctx = access.context();
  const int count = access.count();
  for (int i = 0; i < count; ++i) {
    QM_SetCurrentDrive(ctx, static_cast<DWORD>(i));
    // Only the first key on the letter is handled, since its branch returns either way; false
    // after the loop means no attached key carried that letter.
    if (ctx->bytes[PENDLINK_LETTER_OFFSET] != static_cast<BYTE>(letter)) continue;
    char serial[PENDLINK_SERIAL_SIZE] = {};
    QM_GetSerialNumber(ctx, serial);

    TokenRecord record;
    std::memcpy(record.tag, TOKEN_TAG_V4, 8);
    if (core::Sha1Digest(serial, static_cast<DWORD>(std::strlen(serial)), record.identity) != 0) return false;
    record.type = TOKEN_TYPE_KEY;
    BYTE masterKey[32];
    bool ok = RandomBytes(masterKey, sizeof masterKey) &&
              WrapMasterKey(DEFAULT_KEY_PASSWORD, masterKey, record.wrappedMasterKey) == 1;
    OPENSSL_cleanse(masterKey, sizeof masterKey);
    if (!ok) return false;
    BYTE sector[PENDLINK_SECTOR_SIZE] = {};
    record.Serialize(sector);
    // The second copy is written only when the first succeeded, and both must succeed for true.
    ok = QM_WriteHiddenArea(ctx, 0, 1, sector) != 0 && QM_WriteHiddenArea(ctx, 1, 1, sector) != 0;
    OPENSSL_cleanse(sector, sizeof sector);
    return ok;
  }
  return false;
}

}  // namespace lockvane::lvmachine
