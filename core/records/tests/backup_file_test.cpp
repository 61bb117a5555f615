/*
 * Tests the 512-byte backup file of a key's token. It covers the record contents and password
 * checks, separate backup passwords and restoring from them, and the sealed bytes as openssl
 * decrypts them. It also covers refusal of foreign or wrongly sized files, failed writes leaving
 * nothing, numbered names per day, owner-only creation without following links, and refusal of
 * serials that would leave the folder. Backups taken straight from the key and writes made with
 * another account's rights are tested too. BackupFileTest runs on KeyTest's in-memory keys with a
 * pinned MockClock, so backup times and file names are fixed.
 */
#include "core/records/backup_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/keys/builtin_keys.h"
#include "core/records/pc_settings.h"
#include "core/keys/random_bytes.h"
#include "core/records/tests/key_fixture.h"
#include "core/records/token_store.h"
#include "platform/clock/mock_clock.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"
#include "testsupport/scratch_user.h"

using lockvane::test::KeySpec;
using lockvane::test::MasterKey;
namespace fs = std::filesystem;

namespace {

class BackupFileTest : public lockvane::test::KeyTest {
 protected:
  void SetUp() override {
    // The base fixture must be set up first because tokenOf and addKey use its key backend.
    KeyTest::SetUp();
    // 2026-03-04 10:00 UTC.
    m_clock = std::make_shared<lockvane::clock::MockClock>();
    // This pinned time gives the backupTime checked later and the date part of every generated
    // file name.
    m_clock->setUnixSeconds(1772618400);
    m_scoped = std::make_unique<lockvane::clock::ScopedClock>(m_clock);
  }
  void TearDown() override {
    // The scoped clock is dropped before the base teardown, so the real clock is back before the
    // key backend is restored.
    m_scoped.reset();
    KeyTest::TearDown();
  }

  // The token of a key as the unlock would build it.
  TokenInfo tokenOf(const KeySpec& spec) {
    // Follows the unlock path. It adds the key, selects its drive, and builds the token from its
    // sector-0 record. It then fills in the drive letter from the spec and the device serial from
    // key access.
    std::size_t index = addKey(spec);
    PendlinkContext context;
    lockvane::core::OpenKeyAccess(&context);
    QM_SetCurrentDrive(&context, static_cast<DWORD>(index));
    TokenInfo token{};
    EXPECT_EQ(BuildTokenFromRecord(TokenRecord::Parse(m_keys->sector(index, 0).data()), &token, &context), 1);
    token.driveLetter = spec.letter;
    QM_GetSerialNumber(&context, token.deviceSerial);
    // Freeing the context keeps opens and frees balanced, which expectAllFreed checks.
    QM_FreeAPI(&context);
    return token;
  }

  std::u16string path(const char* name) const { return lockvane::text::Utf8ToUtf16((m_dir / name).string()); }

  static std::vector<char> bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  }

  // Serial "SN123" and identity seed 9 are what later assertions look for: identity[0] == 9 and
  // names starting LV_SN123_.
  static KeySpec spec(const char* password, BYTE master = 0x30) {
    KeySpec k;
    k.letter = 'F';
    k.serial = "SN123";
    k.identitySeed = 9;
    k.password = password;
    k.masterSeed = master;
    k.hint = u"key hint";
    return k;
  }

  std::shared_ptr<lockvane::clock::MockClock> m_clock;
  std::unique_ptr<lockvane::clock::ScopedClock> m_scoped;
};

TEST_F(BackupFileTest, OwnPasswordBackupOutlivesAPasswordChange) {
  TokenInfo token = tokenOf(spec("master pw"));
  // TRUE with no separate password means the backup opens with the key's own password.
  ASSERT_EQ(WriteBackupFile(path("a.lvb").c_str(), token, u"backup hint", TRUE, nullptr), 1);
  EXPECT_EQ(fs::file_size(m_dir / "a.lvb"), 512u);
  std::vector<char> before = bytesOf(m_dir / "a.lvb");

  BackupRecord record;
  ASSERT_EQ(ReadBackupFile(path("a.lvb").c_str(), &record), 0u);
  EXPECT_TRUE(record.hasTag());
  EXPECT_EQ(record.identity[0], 9);
  EXPECT_EQ(record.type, TOKEN_TYPE_KEY);
  EXPECT_EQ(std::u16string(record.hint), u"backup hint");
  EXPECT_STREQ(record.serial, "SN123");
  EXPECT_EQ(record.backupTime, static_cast<ULONGLONG>(lockvane::clock::FileTimeNow()));
  EXPECT_TRUE(VerifyBackupPassword(record, "master pw"));
  EXPECT_FALSE(VerifyBackupPassword(record, "master pW"));

  // Default PC settings are written and the token is bound before the key password is changed.
  ASSERT_EQ(WriteDefaultPcSettings(), 0u);
  TokenRecord bound = TokenRecord::Parse(m_keys->sector(0, 0).data());
  ASSERT_EQ(BindTokenToPc(&bound), 0u);
  ASSERT_EQ(ChangeKeyPassword(&token, "changed", u""), 1);
  // The file is byte-identical after the password change, and it still verifies with the old
  // password.
  EXPECT_EQ(bytesOf(m_dir / "a.lvb"), before);
  EXPECT_TRUE(VerifyBackupPassword(record, "master pw"));
}

TEST_F(BackupFileTest, SeparatePasswordBackupOpensOnlyWithIt) {
  // Master seed 0x51 lets the restored master key be compared with MasterKey(0x51).
  TokenInfo token = tokenOf(spec("master pw", 0x51));
  ASSERT_EQ(WriteBackupFile(path("b.lvb").c_str(), token, u"", FALSE, "backup pw"), 1);
  BackupRecord record;
  ASSERT_EQ(ReadBackupFile(path("b.lvb").c_str(), &record), 0u);
  EXPECT_FALSE(VerifyBackupPassword(record, "master pw"));
  ASSERT_TRUE(VerifyBackupPassword(record, "backup pw"));
  // BuildTokenFromBackup is handed a writable 33-byte password buffer.
  char password[33] = "backup pw";
  TokenInfo restored{};
  ASSERT_EQ(BuildTokenFromBackup(record, &restored, password), 1);
  BYTE master[32];
  ASSERT_EQ(GetTokenMasterKey(restored, master), 1);
  EXPECT_EQ(std::vector<BYTE>(master, master + 32), MasterKey(0x51));
  // A backup of a backup token carries no serial.
  ASSERT_EQ(WriteBackupFile(path("c.lvb").c_str(), restored, u"", TRUE, nullptr), 1);
  ASSERT_EQ(ReadBackupFile(path("c.lvb").c_str(), &record), 0u);
  EXPECT_EQ(record.serial[0], '\0');
  // The second-generation backup keeps the separate password of the backup it was restored from.
  EXPECT_TRUE(VerifyBackupPassword(record, "backup pw"));
}

// Decrypts the whole file with AES-256-CBC, a zero IV, no padding and the built-in seal key. It
// expects 512 bytes that start with the backup tag, with 220 record bytes followed by 292 zero
// bytes.
TEST_F(BackupFileTest, OpensslSeesTheRecordTag) {
  if (!lockvane::test::HaveOpenssl()) GTEST_SKIP() << "openssl not installed";
  TokenInfo token = tokenOf(spec("pw"));
  ASSERT_EQ(WriteBackupFile(path("d.lvb").c_str(), token, u"", TRUE, nullptr), 1);
  BYTE key[32];
  ASSERT_TRUE(GetBuiltInKey(BUILTIN_KEY_SEAL, key));
  std::string plain = lockvane::test::ShellOutput("openssl enc -d -aes-256-cbc -nopad -K " +
                                                 lockvane::test::ToHex(key, 32) +
                                                 " -iv 00000000000000000000000000000000 -in " + (m_dir / "d.lvb").string());
  ASSERT_EQ(plain.size(), 512u);
  EXPECT_EQ(plain.substr(0, 8), "QMLV4_BK");
  EXPECT_EQ(plain.substr(220), std::string(292, '\0'));
}

TEST_F(BackupFileTest, OtherFilesDoNotRead) {
  std::vector<BYTE> random(512);
  ASSERT_TRUE(lockvane::RandomBytes(random.data(), random.size()));
  lockvane::test::WriteBytes(m_dir / "random.lvb", random.data(), random.size());
  lockvane::test::WriteBytes(m_dir / "short.lvb", random.data(), 100);
  BackupRecord record;
  // 512 random bytes decrypt to something without the tag and are refused as invalid. A 100-byte
  // file is refused too. A missing file reports not found.
  EXPECT_EQ(ReadBackupFile(path("random.lvb").c_str(), &record), ERROR_FILE_INVALID);
  EXPECT_EQ(ReadBackupFile(path("short.lvb").c_str(), &record), ERROR_FILE_INVALID);
  EXPECT_EQ(ReadBackupFile(path("missing.lvb").c_str(), &record), ERROR_FILE_NOT_FOUND);
  // A backup cut inside its first block does not read either.
  TokenInfo token = tokenOf(spec("pw"));
  ASSERT_EQ(WriteBackupFile(path("cut.lvb").c_str(), token, u"", TRUE, nullptr), 1);
  // 8 bytes is less than one 16-byte cipher block.
  fs::resize_file(m_dir / "cut.lvb", 8);
  EXPECT_EQ(ReadBackupFile(path("cut.lvb").c_str(), &record), ERROR_FILE_INVALID);
  // Only a file of exactly 512 bytes is a backup: one cut after its tag, or
  // one with bytes after it, is refused and hands out nothing.
  for (std::uintmax_t size : {100u, 511u, 513u, 1024u}) {
    ASSERT_EQ(WriteBackupFile(path("sized.lvb").c_str(), token, u"", TRUE, nullptr), 1);
    // Each pass first confirms the freshly written file reads, so the later refusal comes only
    // from the resize.
    ASSERT_EQ(ReadBackupFile(path("sized.lvb").c_str(), &record), ERROR_SUCCESS);
    fs::resize_file(m_dir / "sized.lvb", size);
    BackupRecord read;
    // This sentinel tag shows that a refused read leaves the output record untouched.
    std::memcpy(read.tag, "UNTOUCH!", 8);
    EXPECT_EQ(ReadBackupFile(path("sized.lvb").c_str(), &read), ERROR_FILE_INVALID) << size;
    EXPECT_EQ(std::memcmp(read.tag, "UNTOUCH!", 8), 0) << size;
    fs::remove(m_dir / "sized.lvb");
  }
}

TEST_F(BackupFileTest, FailedWriteLeavesNothingAndKeepsTheOldFile) {
  TokenInfo token = tokenOf(spec("pw"));
  lockvane::test::WriteBytes(m_dir / "old.lvb", "old content", 11);
  std::string tooLong(33, 'x');
  // A 33-character separate password is refused, both over an existing file and for a new name.
  EXPECT_EQ(WriteBackupFile(path("old.lvb").c_str(), token, u"", FALSE, tooLong.c_str()), 0);
  EXPECT_EQ(WriteBackupFile(path("new.lvb").c_str(), token, u"", FALSE, tooLong.c_str()), 0);
  // A path inside a folder that does not exist fails as well.
  EXPECT_EQ(WriteBackupFile(path("none/x.lvb").c_str(), token, u"", TRUE, nullptr), 0);
  EXPECT_EQ(bytesOf(m_dir / "old.lvb").size(), 11u);
  EXPECT_FALSE(fs::exists(m_dir / "new.lvb"));
  // The folder holds only old.lvb and the machine folder kept by MachineTest, so no temporary file
  // is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), {}), 1 + 1);  // old.lvb and the machine folder
}

TEST_F(BackupFileTest, NumberedNamesOnTheSameDay) {
  TokenInfo token = tokenOf(spec("pw"));
  const std::u16string folder = lockvane::text::Utf8ToUtf16(m_dir.string());
  // Names follow LV_<serial>_<day>.lvb on the mocked day. A clash adds (1), (2) and so on.
  const char* expected[] = {"LV_SN123_20260304.lvb", "LV_SN123_20260304(1).lvb", "LV_SN123_20260304(2).lvb"};
  for (const char* name : expected) {
    std::u16string written;
    ASSERT_EQ(WriteBackupFileInFolder(folder.c_str(), token, u"", TRUE, nullptr, &written), 1);
    // The reported path is the folder, a forward slash and the chosen name.
    EXPECT_EQ(written, folder + u"/" + lockvane::text::Utf8ToUtf16(name));
    EXPECT_EQ(fs::file_size(m_dir / name), 512u);
  }
  // The key's own backup at set-up takes the next name.
  PendlinkContext context;
  lockvane::core::OpenKeyAccess(&context);
  QM_SetCurrentDrive(&context, 0);
  std::u16string written;
  // The write straight from key 0 shares the same numbering, so after three files it takes (3).
  ASSERT_EQ(WriteBackupFileFromKeyInFolder(folder.c_str(), &context, &written), 1);
  QM_FreeAPI(&context);
  EXPECT_TRUE(fs::exists(m_dir / "LV_SN123_20260304(3).lvb"));
}

TEST_F(BackupFileTest, AtAPathTheFileIsNewOrReplacedOwnerOnlyAndALinkIsNeverFollowed) {
  TokenInfo token = tokenOf(spec("pw"));
  // New: created for its owner only; a second new write of the name fails.
  ASSERT_EQ(WriteBackupFileAt(path("a.lvb").c_str(), token, u"h", TRUE, nullptr, false), 1);
  // Only the owner read and write bits are set on a new file.
  EXPECT_EQ(fs::status(m_dir / "a.lvb").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(WriteBackupFileAt(path("a.lvb").c_str(), token, u"h", TRUE, nullptr, false), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  // A link planted at the name: a new write refuses it, a replacing one
  // replaces the link and leaves its target alone.
  lockvane::test::WriteBytes(m_dir / "target", "target", 6);
  fs::create_symlink(m_dir / "target", m_dir / "b.lvb");
  // A new-file write refuses the name because the link occupies it.
  EXPECT_EQ(WriteBackupFileAt(path("b.lvb").c_str(), token, u"", TRUE, nullptr, false), 0);
  // A replacing write swaps out the link itself. The checks below confirm the link is gone, the
  // target keeps its 6 bytes, and the new file is owner-only.
  ASSERT_EQ(WriteBackupFileAt(path("b.lvb").c_str(), token, u"", FALSE, "backup pw", true), 1);
  EXPECT_FALSE(fs::is_symlink(m_dir / "b.lvb"));
  EXPECT_EQ(fs::file_size(m_dir / "b.lvb"), 512u);
  EXPECT_EQ(bytesOf(m_dir / "target").size(), 6u);
  EXPECT_EQ(fs::status(m_dir / "b.lvb").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  BackupRecord record;
  ASSERT_EQ(ReadBackupFile(path("b.lvb").c_str(), &record), 0u);
  EXPECT_TRUE(VerifyBackupPassword(record, "backup pw"));
}

TEST_F(BackupFileTest, SerialsThatWouldLeaveTheFolderAreRefused) {
  // SYSTEMTIME fields are year, month, weekday, day and then the time. Only year, month and day
  // appear in the name.
  SYSTEMTIME day{2026, 3, 0, 4, 0, 0, 0, 0};
  EXPECT_EQ(BackupFileName(u"SN1", day, 0), u"LV_SN1_20260304.lvb");
  // An index above 0 adds "(index)". Index 12 gives "(12)".
  EXPECT_EQ(BackupFileName(u"SN1", day, 12), u"LV_SN1_20260304(12).lvb");
  // Serials with "..", either slash or a colon give an empty name.
  for (const char16_t* bad : {u"../x", u"a\\b", u"C:x", u"a/b"}) EXPECT_TRUE(BackupFileName(bad, day, 0).empty());

  KeySpec k = spec("pw");
  k.serial = "../../evil";
  TokenInfo token = tokenOf(k);
  fs::create_directory(m_dir / "sub");
  const std::u16string folder = lockvane::text::Utf8ToUtf16((m_dir / "sub").string());
  // A serial of "../../evil" makes the folder write fail, and nothing is created in or above sub.
  EXPECT_EQ(WriteBackupFileInFolder(folder.c_str(), token, u"", TRUE, nullptr, nullptr), 0);
  EXPECT_TRUE(fs::is_empty(m_dir / "sub"));
}

// The fields are: a case label, the key's restored flag, the key password, the serial and first
// identity byte the backup should carry, and the password it should open with.
struct FromKeyCase {
  const char* name;
  BYTE restored;
  const char* password;
  const char* expectedSerial;
  BYTE expectedIdentity;
  const char* opensWith;
};

TEST_F(BackupFileTest, BackupStraightFromTheKey) {
  const FromKeyCase cases[] = {
      {"own key", 0, "key pw", "SN123", 9, "key pw"},
      {"restored key carries the original", 1, "key pw", "ORIGINAL-SN", 4, "key pw"},
      {"factory state opens with the default password", 0, "", "SN123", 9, DEFAULT_KEY_PASSWORD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh TearDown and SetUp per case gives a new backend, so the one key added is always
    // index 0 and the clock is pinned again.
    TearDown();
    SetUp();
    KeySpec k = spec(c.password, 0x60);
    // A restored key backs up the carried identity and carried serial rather than its own. The
    // second case expects 4 and "ORIGINAL-SN".
    k.restored = c.restored;
    k.carriedSeed = 4;
    k.carriedSerial = "ORIGINAL-SN";
    addKey(k);
    PendlinkContext context;
    lockvane::core::OpenKeyAccess(&context);
    QM_SetCurrentDrive(&context, 0);
    ASSERT_EQ(WriteBackupFileFromKey(&context, path("k.lvb").c_str()), 1);
    QM_FreeAPI(&context);
    // The write straight from the key must leave no key context open.
    expectAllFreed();
    BackupRecord record;
    ASSERT_EQ(ReadBackupFile(path("k.lvb").c_str(), &record), 0u);
    EXPECT_STREQ(record.serial, c.expectedSerial);
    EXPECT_EQ(record.identity[0], c.expectedIdentity);
    EXPECT_EQ(std::u16string(record.hint), u"key hint");
    EXPECT_TRUE(VerifyBackupPassword(record, c.opensWith));
  }
}

TEST_F(BackupFileTest, BackupFromKeyNeedsAToken) {
  KeySpec k = spec("pw");
  // A sector whose tag is not a token tag yields no backup and no file.
  k.tag = "NOTATOKN";
  addKey(k);
  PendlinkContext context;
  lockvane::core::OpenKeyAccess(&context);
  QM_SetCurrentDrive(&context, 0);
  EXPECT_EQ(WriteBackupFileFromKey(&context, path("k.lvb").c_str()), 0);
  QM_FreeAPI(&context);
  EXPECT_FALSE(fs::exists(m_dir / "k.lvb"));
}

// A backup written where a person chose is written with their rights and is
// theirs; what they may not reach (root's folder, a link, a FIFO) is never
// written or read for them.
TEST_F(BackupFileTest, WithAPersonsRightsTheBackupIsTheirsAndOnlyWhereTheyMayWrite) {
  // Creating an account and switching rights needs root, so the test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  // m_dir is opened to 0755 so the new account can reach its home inside it.
  fs::permissions(m_dir, fs::perms(0755));
  const fs::path home = m_dir / "home";
  lockvane::testing::ScratchUser person("lvbku", home.string());
  ASSERT_TRUE(person.made()) << "useradd failed";
  lockvane::asuser::Account account;
  ASSERT_TRUE(lockvane::asuser::AccountByName(person.name(), &account));
  fs::create_directory(m_dir / "rootonly");
  // With mode 0700, the account cannot enter rootonly.
  fs::permissions(m_dir / "rootonly", fs::perms(0700));
  TokenInfo token = tokenOf(spec("pw"));
  auto at = [](const fs::path& p) { return lockvane::text::Utf8ToUtf16(p.string()); };

  ASSERT_EQ(WriteBackupFileAtAs(account, at(home / "mine.lvb").c_str(), token, u"h", TRUE, nullptr, false), 1);
  PendlinkContext context;
  lockvane::core::OpenKeyAccess(&context);
  QM_SetCurrentDrive(&context, 0);
  std::u16string written;
  ASSERT_EQ(WriteBackupFileFromKeyInFolderAs(account, at(home).c_str(), &context, &written), 1);
  EXPECT_EQ(written, at(home / "LV_SN123_20260304.lvb"));
  ASSERT_EQ(WriteBackupFileFromKeyInFolderAs(account, at(home).c_str(), &context, &written), 1);
  EXPECT_EQ(written, at(home / "LV_SN123_20260304(1).lvb"));
  // Every file written for the person is owned by their uid with mode 0600, and it reads back with
  // their rights.
  for (const char* name : {"mine.lvb", "LV_SN123_20260304.lvb", "LV_SN123_20260304(1).lvb"}) {
    struct stat st {};
    ASSERT_EQ(stat((home / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, person.uid()) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    BackupRecord record;
    EXPECT_EQ(ReadBackupFileAs(account, at(home / name).c_str(), &record), 0u) << name;
  }

  // Root's folder takes nothing from them; a link is never written through.
  EXPECT_EQ(WriteBackupFileAtAs(account, at(m_dir / "rootonly" / "x.lvb").c_str(), token, u"", TRUE, nullptr, true), 0);
  // The failed write reports access denied through GetLastError.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(WriteBackupFileFromKeyAs(account, &context, at(m_dir / "rootonly" / "y.lvb").c_str()), 0);
  EXPECT_TRUE(fs::is_empty(m_dir / "rootonly"));
  QM_FreeAPI(&context);
  // Root's own write succeeds. The file then becomes the target of a link in the person's home.
  ASSERT_EQ(WriteBackupFile(at(m_dir / "rootonly" / "root.lvb").c_str(), token, u"", TRUE, nullptr), 1);
  fs::create_symlink(m_dir / "rootonly" / "root.lvb", home / "link.lvb");
  fs::create_directory(m_dir / "sub");
  fs::create_directory_symlink(m_dir / "sub", home / "linked");
  ASSERT_EQ(mkfifo((home / "fifo.lvb").c_str(), 0644), 0);
  // The links and the FIFO are given to the person so that any refusal comes from their kind, not
  // from ownership.
  for (const char* name : {"link.lvb", "linked", "fifo.lvb"}) lchown((home / name).c_str(), person.uid(), person.gid());
  // A write through a directory link in the path is refused, and the linked folder stays empty.
  EXPECT_EQ(WriteBackupFileAtAs(account, at(home / "linked" / "z.lvb").c_str(), token, u"", TRUE, nullptr, true), 0);
  EXPECT_TRUE(fs::is_empty(m_dir / "sub"));
  // Reading a file link, a FIFO or root's own file with the person's rights all fail.
  for (const fs::path& p : {home / "link.lvb", home / "fifo.lvb", m_dir / "rootonly" / "root.lvb"}) {
    BackupRecord record;
    EXPECT_NE(ReadBackupFileAs(account, at(p).c_str(), &record), 0u) << p;
  }
}

}  // namespace
