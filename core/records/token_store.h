#pragma once
// The token on the key: finding the key bound to this PC or one still in
// factory state, setting the first password, changing it, checking a typed
// password and yielding the master key. Every call opens and frees its own
// key access context (except FindFactoryKey, which hands its context over).
#include <array>
#include <vector>

#include "core/keys/token_info.h"
#include "core/keys/token_record.h"
#include "platform/pendlink/pendlink.h"
#include "platform/win32/types.h"

struct BackupRecord;

// Identities of generation-3 backup keys ("QMLV30TK", restored) already
// reported; the main dialog keeps it for its lifetime.
using ReportedKeyList = std::vector<std::array<BYTE, TOKEN_IDENTITY_SIZE>>;

// Fills the token from a key record read through `context` (whose current
// key supplies the serial). Letter and device serial are left to the caller.
// 1, or 0 when the password copy could not be made.
int BuildTokenFromRecord(const TokenRecord& record, TokenInfo* out, PendlinkContext* context);

// Fills the token from a backup record; the caller has checked the password
// with VerifyBackupPassword. Letter, device serial and time are not set.
int BuildTokenFromBackup(const BackupRecord& record, TokenInfo* out, const char* password);

// Finds the attached key whose token this PC is bound to and builds its
// token. *newBackupKey tells whether the last generation-3 backup key met
// was not reported before. 1 when found.
int FindBoundKey(TokenInfo* out, ReportedKeyList* reported, DWORD* newBackupKey);

// Rewraps the master key of the token's key under a new password (at most 32
// characters) and hint, writes sector 0 and its copy in sector 1, and rebuilds
// the token. 1 on success.
int ChangeKeyPassword(TokenInfo* token, const char* newPassword, const char16_t* newHint);

// True when the typed password is the token's: its digest and the decrypted
// copy must both match.
bool VerifyTokenPassword(const char* typed, const TokenInfo& token);

// The 32-byte master key of the token. 1, or 0.
int GetTokenMasterKey(const TokenInfo& token, BYTE* out);

// Finds a key in factory state (identity = SHA-1 of its serial). On success
// *out is an open heap context with that key selected; the caller frees it
// with FreeFactoryKeyContext (QM_FreeAPI, then delete).
bool FindFactoryKey(PendlinkContext** out);
void FreeFactoryKeyContext(PendlinkContext* context);

// Copies the 256-byte token record of the context's current key. 1 when
// sector 0 holds a token, else 0.
int ReadTokenRecord(PendlinkContext* context, BYTE* out);

// Sets the first password (the key's master key is rewrapped from its
// current password, the default one when empty) and the hint, stamps the
// time and writes sector 0. The write result, 1 or 0.
int SetFirstKeyPassword(PendlinkContext* context, const char* newPassword, const char16_t* hint);

namespace lockvane::core {

// An open key access context with the hidden-area key set; freed, and the
// access key wiped, when it goes.
class KeyAccess {
 public:
  KeyAccess();
  ~KeyAccess();
  KeyAccess(const KeyAccess&) = delete;
  KeyAccess& operator=(const KeyAccess&) = delete;

  // False when the access key could not be had or no key is attached.
  bool attached();
  int count() { return QM_GetDriveCount(&m_context); }
  PendlinkContext* context() { return &m_context; }

 private:
  PendlinkContext m_context;
  bool m_keySet = false;
};

// Opens `context` and sets the access key; false when the key is unavailable.
bool OpenKeyAccess(PendlinkContext* context);

// The password copy of a token: the password zero-padded to 32 bytes and
// encrypted under BUILTIN_KEY_TOKEN_PASSWORD. 0 or the error.
DWORD EncryptPasswordCopy(const char* password, std::size_t length, BYTE* out);
// Decrypts a password copy into a zeroed 33-byte buffer.
DWORD DecryptPasswordCopy(const BYTE* copy, char* out33);

}  // namespace lockvane::core
