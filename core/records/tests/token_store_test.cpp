/*
 * Tests finding and using a token key: the scan for the key bound to this PC, changing and setting
 * key passwords, checking a password against a token, finding a factory key, and building a token
 * from a backup record. KeyTest supplies a set of keys whose reads and writes can be made to fail
 * or to answer 2, and it counts sector writes and opened and freed contexts. bindTo first writes a
 * settings record bound to one identity. Most cases run from tables, each reset with fresh, and
 * each scan ends with expectAllFreed, so a path that leaves a key context open fails.
 */
#include "core/records/token_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "core/records/backup_record.h"
#include "core/records/pc_settings.h"
#include "core/records/tests/key_fixture.h"
#include "platform/clock/mock_clock.h"
#include "platform/machine/machine_folder.h"

using lockvane::test::Identity;
using lockvane::test::KeySpec;
using lockvane::test::MakeRecord;
using lockvane::test::MakeSector;
using lockvane::test::MasterKey;

namespace {

class TokenStoreTest : public lockvane::test::KeyTest {
 protected:
  // Binds this PC to the identity `seed`.
  void bindTo(BYTE seed) {
    // A default record comes first because BindTokenToPc answers PC_SETTINGS_MISSING without one.
    ASSERT_EQ(WriteDefaultPcSettings(), 0u);
    KeySpec spec;
    spec.identitySeed = seed;
    spec.password = "x";
    TokenRecord r = MakeRecord(spec);
    ASSERT_EQ(BindTokenToPc(&r), 0u);
  }

  // A clean machine and key set for the next case of a table.
  void fresh() {
    TearDown();
    SetUp();
  }

  TokenInfo findBound(int expected, DWORD* flag = nullptr, ReportedKeyList* list = nullptr) {
    TokenInfo token{};
    DWORD localFlag = 99;
    ReportedKeyList localList;
    // Passing the caller's list lets GenerationThreeBackupKeyIsReportedOnce carry what one scan
    // reported into the next.
    EXPECT_EQ(FindBoundKey(&token, list ? list : &localList, flag ? flag : &localFlag), expected);
    expectAllFreed();
    return token;
  }
};

KeySpec key(char letter, BYTE identity, const char* password, const char* tag = TOKEN_TAG_V4) {
  KeySpec k;
  k.letter = letter;
  // The serial is SN- plus the letter; FindBoundKeyCases checks deviceSerial against it.
  k.serial = std::string("SN-") + letter;
  k.identitySeed = identity;
  k.password = password;
  k.tag = tag;
  return k;
}

// A restored key has its own identity seed plus a carried identity and serial; a restored match
// reports ORIGINAL-SN as its record serial.
KeySpec restoredKey(char letter, BYTE own, BYTE carried, const char* tag) {
  KeySpec k = key(letter, own, "pw", tag);
  k.restored = 1;
  k.carriedSeed = carried;
  k.carriedSerial = "ORIGINAL-SN";
  return k;
}

struct BoundCase {
  const char* name;
  std::vector<KeySpec> keys;
  int readResultOfFirst;  // what the first key's reads answer (1, 2, or 0 for failing)
  int expected;
  char letter;            // of the key found
  DWORD source;
  BYTE identity;          // of the token found
  // 1 when the scan met a generation-3 backup key it had not reported before.
  DWORD flag;
};

// Each case binds the PC to identity 7. A restored V4 key answers with the identity it carries. A
// restored V3 key is taken only when its own identity is bound, and then it reports its carried
// one with flag 1. Keys with an empty password or a foreign tag are not taken, and after keys with
// failing or 2-answering reads are skipped, the first matching key wins.
TEST_F(TokenStoreTest, FindBoundKeyCases) {
  const BoundCase cases[] = {
      {"V4 key", {key('F', 7, "pw")}, 1, 1, 'F', TOKEN_SOURCE_KEY, 7, 0},
      {"V3 key not restored", {key('F', 7, "pw", TOKEN_TAG_V3)}, 1, 1, 'F', TOKEN_SOURCE_KEY, 7, 0},
      {"restored V4 key carrying the bound identity", {restoredKey('F', 3, 7, TOKEN_TAG_V4)}, 1, 1, 'F',
       TOKEN_SOURCE_RESTORED_KEY, 7, 0},
      {"generation-3 backup key carrying the bound identity", {restoredKey('F', 3, 7, TOKEN_TAG_V3)}, 1, 0, 0, 0, 0, 1},
      {"generation-3 backup key with its own identity bound", {restoredKey('F', 7, 9, TOKEN_TAG_V3)}, 1, 1, 'F',
       TOKEN_SOURCE_RESTORED_KEY, 9, 1},
      {"factory key", {key('F', 7, "")}, 1, 0, 0, 0, 0, 0},
      {"other identity", {key('F', 8, "pw")}, 1, 0, 0, 0, 0, 0},
      {"second of two keys", {key('F', 8, "pw"), key('G', 7, "pw")}, 1, 1, 'G', TOKEN_SOURCE_KEY, 7, 0},
      {"first of two bound keys", {key('F', 7, "pw"), key('G', 7, "pw")}, 1, 1, 'F', TOKEN_SOURCE_KEY, 7, 0},
      {"failing read skips the key", {key('F', 7, "pw"), key('G', 7, "pw")}, 0, 1, 'G', TOKEN_SOURCE_KEY, 7, 0},
      {"a read answering 2 skips the key", {key('F', 7, "pw")}, 2, 0, 0, 0, 0, 0},
      {"bad tag", {key('F', 7, "pw", "QMLV4_BK")}, 1, 0, 0, 0, 0, 0},
      {"no key", {}, 1, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    bindTo(7);
    for (const auto& k : c.keys) addKey(k);
    if (!c.keys.empty()) {
      // Only the first key's reads are altered; 0 in the table makes them fail.
      if (c.readResultOfFirst == 0) m_keys->key(0).failReads = true;
      else m_keys->key(0).readResult = static_cast<BYTE>(c.readResultOfFirst);
    }
    // 99 is neither answer, so a scan that leaves the flag unset fails the check.
    DWORD flag = 99;
    TokenInfo token = findBound(c.expected, &flag);
    EXPECT_EQ(flag, c.flag);
    if (c.expected == 1) {
      EXPECT_EQ(token.driveLetter, c.letter);
      EXPECT_EQ(token.source, c.source);
      EXPECT_EQ(token.identity[0], c.identity);
      EXPECT_EQ(token.type, TOKEN_TYPE_KEY);
      EXPECT_STREQ(token.deviceSerial, (std::string("SN-") + c.letter).c_str());
      // A plain key's record serial is its own device serial; a restored one reports the serial it
      // carries.
      EXPECT_STREQ(token.recordSerial, c.source == TOKEN_SOURCE_KEY ? token.deviceSerial : "ORIGINAL-SN");
      EXPECT_TRUE(VerifyTokenPassword("pw", token));
    }
  }
}

// The list keeps the reported key by its own identity (3, not the carried 7); the second scan
// finds it listed and leaves the flag at 0.
TEST_F(TokenStoreTest, GenerationThreeBackupKeyIsReportedOnce) {
  bindTo(7);
  addKey(restoredKey('F', 3, 7, TOKEN_TAG_V3));
  ReportedKeyList list;
  DWORD flag = 99;
  findBound(0, &flag, &list);
  EXPECT_EQ(flag, 1u);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0][0], 3);
  findBound(0, &flag, &list);
  EXPECT_EQ(flag, 0u);
  EXPECT_EQ(list.size(), 1u);
}

TEST_F(TokenStoreTest, UnboundPcMatchesNoKey) {
  // A fresh settings record binds nothing (identity all zero): even a key
  // whose identity is all zero is not taken.
  ASSERT_EQ(WriteDefaultPcSettings(), 0u);
  addKey(key('F', 0xFF, "pw"));
  TokenRecord zero = MakeRecord(key('F', 0xFF, "pw"));
  std::memset(zero.identity, 0, TOKEN_IDENTITY_SIZE);
  std::vector<BYTE> sector(512);
  zero.Serialize(sector.data());
  m_keys->setSector(0, 0, sector);
  // The key's sector 0 now holds an all-zero identity, equal to the unbound record's zeros, and
  // still no key is taken.
  findBound(0);
  // Without any settings record the scan ends.
  std::filesystem::remove_all(lockvane::machine::Folder());
  addKey(key('G', 7, "pw"));
  findBound(0);
}

// Both sectors get the same new record, while bytes from 256 on, the other key with the same
// identity and the password time stay as they were; the token itself is updated, so the new
// password verifies and the master key still unwraps.
TEST_F(TokenStoreTest, ChangeKeyPasswordRewritesBothSectors) {
  bindTo(7);
  KeySpec spec = key('F', 7, "old password");
  spec.hint = u"old hint";
  addKey(spec);
  addKey(key('E', 7, "other"));  // same identity, other letter: not the token's key
  TokenInfo token = findBound(1);
  ASSERT_EQ(token.driveLetter, 'F');
  const std::vector<BYTE> before = m_keys->sector(0, 0);
  const std::vector<BYTE> otherBefore = m_keys->sector(1, 0);

  ASSERT_EQ(ChangeKeyPassword(&token, "new password", u"new hint"), 1);
  expectAllFreed();
  const std::vector<BYTE> s0 = m_keys->sector(0, 0);
  EXPECT_EQ(s0, m_keys->sector(0, 1));
  EXPECT_TRUE(std::equal(s0.begin() + 256, s0.end(), before.begin() + 256));
  EXPECT_EQ(m_keys->sector(1, 0), otherBefore);
  EXPECT_EQ(m_keys->writeCount(1), 0u);
  TokenRecord r = TokenRecord::Parse(s0.data());
  EXPECT_STREQ(r.password, "new password");
  EXPECT_EQ(std::u16string(r.hint), u"new hint");
  EXPECT_EQ(r.passwordTime, TokenRecord::Parse(before.data()).passwordTime);

  EXPECT_TRUE(VerifyTokenPassword("new password", token));
  EXPECT_FALSE(VerifyTokenPassword("old password", token));
  EXPECT_EQ(std::u16string(token.hint), u"new hint");
  EXPECT_EQ(token.driveLetter, 'F');
  BYTE master[32];
  ASSERT_EQ(GetTokenMasterKey(token, master), 1);
  EXPECT_EQ(std::vector<BYTE>(master, master + 32), MasterKey(spec.masterSeed));
}

// Cases 0 to 3 fail before anything is stored, so sector 0 and the old password remain; a failed
// write of the copy sector (case 4) still counts as success, and the new password holds.
TEST_F(TokenStoreTest, ChangeKeyPasswordFailures) {
  struct Case {
    const char* name;
    int setup;  // 0 write fails, 1 key pulled, 2 other letter, 3 password too long, 4 sector-1 write fails
    int expected;
  };
  const Case cases[] = {{"sector 0 write fails", 0, 0}, {"no key", 1, 0},       {"letter differs", 2, 0},
                        {"33 characters", 3, 0},        {"copy write fails", 4, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    bindTo(7);
    addKey(key('F', 7, "old"));
    TokenInfo token = findBound(1);
    std::vector<BYTE> before = m_keys->sector(0, 0);
    std::string password = "new";
    if (c.setup == 0) m_keys->key(0).writesBeforeFailure = 0;
    if (c.setup == 1) m_keys->key(0).failReads = true;
    if (c.setup == 2) token.driveLetter = 'G';
    if (c.setup == 3) password = std::string(33, 'p');
    if (c.setup == 4) m_keys->key(0).failWriteSector = 1;
    EXPECT_EQ(ChangeKeyPassword(&token, password.c_str(), u"h"), c.expected);
    expectAllFreed();
    if (c.expected == 0) {
      EXPECT_EQ(m_keys->sector(0, 0), before);
      EXPECT_TRUE(VerifyTokenPassword("old", token));
    } else {
      EXPECT_TRUE(VerifyTokenPassword("new", token));
    }
  }
}

// Unlike the scan, which skips a key whose read answers 2, a password change accepts such a key.
TEST_F(TokenStoreTest, ChangeKeyPasswordAcceptsAReadAnswering2) {
  bindTo(7);
  addKey(key('F', 7, "old"));
  TokenInfo token = findBound(1);
  m_keys->key(0).readResult = 2;
  EXPECT_EQ(ChangeKeyPassword(&token, "new", u""), 1);
}

// A restored token keeps its source, the carried identity 7 and the original serial after its
// password changes.
TEST_F(TokenStoreTest, RestoredKeyPasswordChangeKeepsCarriedIdentity) {
  bindTo(7);
  addKey(restoredKey('F', 3, 7, TOKEN_TAG_V4));
  TokenInfo token = findBound(1);
  ASSERT_EQ(ChangeKeyPassword(&token, "fresh", u""), 1);
  EXPECT_EQ(token.source, TOKEN_SOURCE_RESTORED_KEY);
  EXPECT_EQ(token.identity[0], 7);
  EXPECT_STREQ(token.recordSerial, "ORIGINAL-SN");
}

// The check needs both the digest and the stored copy: a token whose digest matches "abd" while
// its copy is still "abc" is refused, and so is a 40-character password.
TEST_F(TokenStoreTest, VerifyNeedsDigestAndCopyToAgree) {
  bindTo(7);
  addKey(key('F', 7, "abc"));
  TokenInfo token = findBound(1);
  EXPECT_TRUE(VerifyTokenPassword("abc", token));
  for (const char* wrong : {"abd", "ab", "abcd", ""}) EXPECT_FALSE(VerifyTokenPassword(wrong, token)) << wrong;
  // The digest of "abd" with the copy of "abc": refused.
  TokenInfo forged = token;
  lockvane::core::Sha1Digest("abd", 3, forged.passwordDigest);
  EXPECT_FALSE(VerifyTokenPassword("abd", forged));
  EXPECT_FALSE(VerifyTokenPassword(std::string(40, 'a').c_str(), token));
}

// Exactly one context stays open after success (opens = frees + 1) and is handed to the caller,
// which closes it with FreeFactoryKeyContext; key E, with identity 9, is not taken.
TEST_F(TokenStoreTest, FindFactoryKeyHandsOverItsContext) {
  KeySpec notFactory = key('E', 9, "");
  KeySpec factory = key('F', 0, "");  // identity = SHA-1 of the serial
  addKey(notFactory);
  addKey(factory);
  PendlinkContext* context = nullptr;
  ASSERT_TRUE(FindFactoryKey(&context));
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->bytes[PENDLINK_LETTER_OFFSET], 'F');
  EXPECT_EQ(m_keys->opens(), m_keys->frees() + 1);
  BYTE record[256];
  EXPECT_EQ(ReadTokenRecord(context, record), 1);
  FreeFactoryKeyContext(context);
  expectAllFreed();

  // A factory key whose reads answer 2 is not taken; nothing stays open.
  m_keys->key(1).readResult = 2;
  context = nullptr;
  EXPECT_FALSE(FindFactoryKey(&context));
  EXPECT_EQ(context, nullptr);
  expectAllFreed();
}

// A record comes back only when the tag is a token tag and the read answers 1, and it equals the
// first 256 bytes of sector 0.
TEST_F(TokenStoreTest, ReadTokenRecordNeedsTagAndAReadOf1) {
  addKey(key('F', 7, "pw"));
  addKey(key('G', 7, "pw", "NOTATOKN"));
  PendlinkContext context;
  lockvane::core::OpenKeyAccess(&context);
  BYTE record[256];
  QM_SetCurrentDrive(&context, 0);
  ASSERT_EQ(ReadTokenRecord(&context, record), 1);
  const std::vector<BYTE> sector = m_keys->sector(0, 0);
  EXPECT_EQ(std::vector<BYTE>(record, record + 256), std::vector<BYTE>(sector.begin(), sector.begin() + 256));
  m_keys->key(0).readResult = 2;
  EXPECT_EQ(ReadTokenRecord(&context, record), 0);
  QM_SetCurrentDrive(&context, 1);
  EXPECT_EQ(ReadTokenRecord(&context, record), 0);
  QM_FreeAPI(&context);
  expectAllFreed();
}

TEST_F(TokenStoreTest, SetFirstKeyPassword) {
  // A fixed clock value, checked below as the stored passwordTime.
  auto clock = std::make_shared<lockvane::clock::MockClock>(0x01DC000000000000ll);
  lockvane::clock::ScopedClock scoped(clock);
  struct Case {
    const char* name;
    const char* current;  // "" for factory state
  };
  for (const Case& c : {Case{"factory state", ""}, Case{"already set", "earlier"}}) {
    SCOPED_TRACE(c.name);
    fresh();
    KeySpec spec = key('F', 0, c.current);
    addKey(spec);
    PendlinkContext context;
    lockvane::core::OpenKeyAccess(&context);
    QM_SetCurrentDrive(&context, 0);
    // Both a factory key and a key with a password already set accept it; only sector 0 is
    // written, unlike ChangeKeyPassword, which writes sectors 0 and 1.
    ASSERT_EQ(SetFirstKeyPassword(&context, "first", u"my hint"), 1);
    QM_FreeAPI(&context);
    expectAllFreed();
    EXPECT_EQ(m_keys->writtenSectors(0), std::vector<DWORD>{0});
    std::vector<BYTE> sector = m_keys->sector(0, 0);
    TokenRecord r = TokenRecord::Parse(sector.data());
    EXPECT_STREQ(r.password, "first");
    EXPECT_EQ(std::u16string(r.hint), u"my hint");
    EXPECT_EQ(r.passwordTime, 0x01DC000000000000ull);
    BYTE master[32];
    ASSERT_EQ(UnwrapMasterKey("first", r.wrappedMasterKey, master), 1);
    EXPECT_EQ(std::vector<BYTE>(master, master + 32), MasterKey(spec.masterSeed));
    // Byte 300 lies past the 256-byte record and is expected to still hold (BYTE)(300 * 3), which
    // is 132.
    EXPECT_EQ(sector[300], static_cast<BYTE>(300 * 3));
  }
}

// Each refusal writes nothing to either key: a non-token tag, a 33-character password, a first
// write that fails, and a read answering 2.
TEST_F(TokenStoreTest, SetFirstKeyPasswordFailures) {
  addKey(key('F', 0, ""));
  addKey(key('G', 0, "", "QMLV4_BK"));
  PendlinkContext context;
  lockvane::core::OpenKeyAccess(&context);
  QM_SetCurrentDrive(&context, 1);
  EXPECT_EQ(SetFirstKeyPassword(&context, "pw", u""), 0);  // not a token
  QM_SetCurrentDrive(&context, 0);
  EXPECT_EQ(SetFirstKeyPassword(&context, std::string(33, 'p').c_str(), u""), 0);
  m_keys->key(0).writesBeforeFailure = 0;
  EXPECT_EQ(SetFirstKeyPassword(&context, "pw", u""), 0);
  // -1 turns write failures off again, so only the read result can refuse the last call.
  m_keys->key(0).writesBeforeFailure = -1;
  m_keys->key(0).readResult = 2;
  EXPECT_EQ(SetFirstKeyPassword(&context, "pw", u""), 0);
  QM_FreeAPI(&context);
  EXPECT_EQ(m_keys->writeCount(0) + m_keys->writeCount(1), 0u);
}

// A backup record wrapped with one password builds a token with source TOKEN_SOURCE_BACKUP and no
// drive letter, and both its password and its master key check out.
TEST_F(TokenStoreTest, BuildTokenFromBackupUnlocksTheSameMasterKey) {
  BackupRecord backup;
  std::memcpy(backup.tag, BACKUP_TAG, 8);
  std::memset(backup.identity, 7, 20);
  backup.type = TOKEN_TYPE_KEY;
  std::memcpy(backup.serial, "SN-B", 4);
  std::u16string hint = u"backup hint";
  std::memcpy(backup.hint, hint.data(), hint.size() * 2);
  std::vector<BYTE> master = MasterKey(0x44);
  ASSERT_EQ(WrapMasterKey("backup pw", master.data(), backup.wrappedMasterKey), 1);
  char password[33] = "backup pw";
  TokenInfo token{};
  ASSERT_EQ(BuildTokenFromBackup(backup, &token, password), 1);
  EXPECT_EQ(token.source, TOKEN_SOURCE_BACKUP);
  EXPECT_EQ(token.driveLetter, 0);
  EXPECT_STREQ(token.recordSerial, "SN-B");
  EXPECT_EQ(std::u16string(token.hint), hint);
  EXPECT_TRUE(VerifyTokenPassword("backup pw", token));
  BYTE out[32];
  ASSERT_EQ(GetTokenMasterKey(token, out), 1);
  EXPECT_EQ(std::vector<BYTE>(out, out + 32), master);
}

}  // namespace

namespace {

// After the built-in key file's mode is set to 0644, the scan, the factory search and a password
// change all find no key, write nothing and leave no context open.
TEST_F(TokenStoreTest, UnreadableKeyFileOpensNoKeyAndFreesTheContext) {
  bindTo(7);
  addKey(key('F', 7, "pw"));
  ::chmod((lockvane::machine::Folder() / lockvane::core::kBuiltInKeyFileName).c_str(), 0644);
  findBound(0);
  PendlinkContext* context = nullptr;
  EXPECT_FALSE(FindFactoryKey(&context));
  TokenInfo token{};
  token.driveLetter = 'F';
  std::memset(token.identity, 7, 20);
  EXPECT_EQ(ChangeKeyPassword(&token, "new", u""), 0);
  expectAllFreed();
  EXPECT_EQ(m_keys->writeCount(0), 0u);
}

}  // namespace
