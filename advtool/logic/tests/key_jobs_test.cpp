// Restoring and formatting keys made by lvmachine on a scratch machine, and
// checking the result through the core's own token code.
#include "advtool/logic/key_jobs.h"

#include <gtest/gtest.h>

#include <string.h>

#include <cstring>
#include <filesystem>

#include "advtool/logic/key_tokens.h"
#include "advtool/logic/tests/support/scratch_key.h"
#include "core/keys/block_crypto.h"
#include "core/keys/key_derivation.h"
#include "core/keys/token_info.h"
#include "core/keys/token_record.h"
#include "core/records/backup_file.h"
#include "core/records/token_store.h"
#include "advtool/logic/console_client.h"
#include "platform/clock/win32_time.h"
#include "platform/pendlink/memory_backend.h"
#include "platform/rootsocket/root_socket.h"
#include "platform/text/utf16.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"

namespace lockvane::advtool {
namespace {

class KeyJobsTest : public ::testing::Test {
 protected:
  // Runs the LVMACHINE command with stderr merged in, and fails with its output when it exits
  // non-zero. The ASSERT returns only from this helper.
  void lv(const std::string& args) {
    std::string out;
    ASSERT_EQ(testing::RunShell(std::string(LVMACHINE) + " " + args + " 2>&1", &out), 0) << args << ": " << out;
  }
  // Plugs a key image named `name` into the temporary machine's folder, on the given letter, with
  // the given serial.
  void makeKey(const std::string& name, char letter, const std::string& serial) {
    test::PlugFactoryKey(m_machine.folder(), name, letter, serial);
  }
  // Sets the password and the hint "a hint".
  void setPassword(const char* password) { test::SetKeyPassword(password, u"a hint"); }
  // Both hidden sectors of the only key listed with `flag`.
  bool sectors(int flag, BYTE s0[512], BYTE s1[512]) {
    // False unless exactly one key matches `flag`. The list context is freed on both paths.
    PendlinkContext* context = nullptr;
    DWORD indexes[32];
    if (ListFactoryKeys(&context, indexes, 32, flag) != 1) {
      FreeKeyListContext(context);
      return false;
    }
    QM_SetCurrentDrive(context, indexes[0]);
    const bool ok = QM_ReadHiddenArea(context, 0, 1, s0) == 1 && QM_ReadHiddenArea(context, 1, 1, s1) == 1;
    FreeKeyListContext(context);
    return ok;
  }
  // The context is freed even when nothing was listed.
  int count(int flag) {
    PendlinkContext* context = nullptr;
    DWORD indexes[32];
    const int n = ListFactoryKeys(&context, indexes, 32, flag);
    FreeKeyListContext(context);
    return n;
  }
  // Requires exactly one key with a password, and writes its backup to source.lvb in the machine
  // folder.
  std::u16string backupOfKey() {
    PendlinkContext* context = nullptr;
    DWORD indexes[32];
    EXPECT_EQ(ListFactoryKeys(&context, indexes, 32, LIST_KEYS_WITH_PASSWORD), 1);
    QM_SetCurrentDrive(context, indexes[0]);
    const std::u16string path = text::Utf8ToUtf16(m_machine.folder() + "/source.lvb");
    EXPECT_EQ(WriteBackupFileFromKey(context, path.c_str()), 1);
    FreeKeyListContext(context);
    return path;
  }

  // As the restore page does: the backup loaded from `path`, written onto
  // the key listed when exactly one blank key is.
  RestoreOutcome restore(const std::u16string& path, const char* password) {
    // Mirrors what the page hands on: a null record when the path is empty or unreadable, and a
    // null context unless exactly one blank key is listed. An empty path therefore yields
    // kNoBackupPath.
    BackupRecord record;
    const bool loaded = !path.empty() && ReadBackupFile(path.c_str(), &record) == 0;
    PendlinkContext* context = nullptr;
    DWORD indexes[32];
    const bool one = ListFactoryKeys(&context, indexes, 32, LIST_BLANK_KEYS) == 1;
    if (one) QM_SetCurrentDrive(context, indexes[0]);
    const RestoreOutcome outcome = RestoreBackupOntoKey(path, loaded ? &record : nullptr, password, one ? context : nullptr);
    FreeKeyListContext(context);
    return outcome;
  }

  testing::TempMachine m_machine;
};

// Key K is given a password and backed up, then swapped for the blank key L, whose sectors are
// captured before any restore.
TEST_F(KeyJobsTest, RestoreOntoABlankKeyThenUnlockWithTheBackupPassword) {
  makeKey("a.img", 'K', "AAA111");
  setPassword("source-pw");
  const std::u16string backup = backupOfKey();
  BackupRecord record;
  ASSERT_EQ(ReadBackupFile(backup.c_str(), &record), 0u);
  lv("unplug K");
  makeKey("b.img", 'L', "BBB222");
  BYTE before0[512], before1[512];
  ASSERT_TRUE(sectors(LIST_BLANK_KEYS, before0, before1));

  struct Case {
    std::u16string path;
    const char* password;
    RestoreOutcome outcome;
  };
  // The refusals are checked in this order: no path, missing file, empty password, wrong password.
  // The successful restore follows on the same blank key.
  const Case refused[] = {
      {u"", "source-pw", RestoreOutcome::kNoBackupPath},
      {backup + u".gone", "source-pw", RestoreOutcome::kFileMissing},
      {backup, "", RestoreOutcome::kEmptyPassword},
      {backup, "wrong", RestoreOutcome::kWrongPassword},
  };
  for (const Case& c : refused) EXPECT_EQ(restore(c.path, c.password), c.outcome);
  ASSERT_EQ(restore(backup, "source-pw"), RestoreOutcome::kDone);

  // The restored key now has a password, so no blank key is left.
  EXPECT_EQ(count(LIST_BLANK_KEYS), 0);
  BYTE s0[512], s1[512];
  ASSERT_TRUE(sectors(LIST_KEYS_WITH_PASSWORD, s0, s1));
  EXPECT_EQ(0, std::memcmp(s0, s1, 512)) << "sector 1 holds the same token";
  // The restored token keeps the blank key's own identity, is marked restored, and carries the
  // backup's identity and the source key's serial. Bytes 256 to 511 of sector 0 are unchanged.
  TokenRecord restored = TokenRecord::Parse(s0);
  const TokenRecord blank = TokenRecord::Parse(before0);
  EXPECT_EQ(0, std::memcmp(restored.identity, blank.identity, 20)) << "the key keeps its own identity";
  EXPECT_EQ(restored.restored, 1);
  EXPECT_EQ(0, std::memcmp(restored.carriedIdentity, record.identity, 20));
  EXPECT_EQ(std::string(restored.carriedSerial), "AAA111");
  EXPECT_EQ(0, std::memcmp(s0 + 256, before0 + 256, 256)) << "the rest of the sector is as it was";

  // The core unlocks it with the backup's password, to the backup's master key.
  PendlinkContext* context = nullptr;
  DWORD indexes[32];
  // The core's own token code must accept the restored key with the backup's password. The SHA-1
  // of the master key it yields must equal the backup's digest.
  ASSERT_EQ(ListFactoryKeys(&context, indexes, 32, LIST_KEYS_WITH_PASSWORD), 1);
  QM_SetCurrentDrive(context, indexes[0]);
  TokenInfo token{};
  ASSERT_EQ(BuildTokenFromRecord(restored, &token, context), 1);
  FreeKeyListContext(context);
  EXPECT_TRUE(VerifyTokenPassword("source-pw", token));
  BYTE master[32], digest[20];
  ASSERT_EQ(GetTokenMasterKey(token, master), 1);
  ASSERT_EQ(core::Sha1Digest(master, 32, digest), 0);
  EXPECT_EQ(0, std::memcmp(digest, record.masterKeyDigest, 20));
}

// With two blank keys listed, no context is passed on and neither key changes: both remain blank.
TEST_F(KeyJobsTest, TwoBlankKeysRefuseTheRestore) {
  makeKey("a.img", 'K', "AAA111");
  setPassword("source-pw");
  const std::u16string backup = backupOfKey();
  lv("unplug K");
  makeKey("b.img", 'L', "BBB222");
  makeKey("c.img", 'M', "CCC333");
  EXPECT_EQ(count(LIST_BLANK_KEYS), 2);
  EXPECT_EQ(restore(backup, "source-pw"), RestoreOutcome::kNoSingleKey);
  EXPECT_EQ(count(LIST_BLANK_KEYS), 2);
}

// Confirms the backup question and counts it in *asked, chooses no file, and declines any
// overwrite. `asked` must outlive the returned callbacks.
FormatQuestions yesTo(int* asked) {
  FormatQuestions q;
  q.confirmBackupFirst = [asked] { return ++*asked, true; };
  q.chooseBackupFile = [] { return std::u16string(); };
  q.confirmOverwrite = [](const std::u16string&) { return false; };
  return q;
}

// The old master key is unwrapped first, to compare later. A declined backup question cancels the
// format, and the key keeps its password.
TEST_F(KeyJobsTest, FormatBacksUpFirstThenLeavesABlankKeyWithANewMasterKey) {
  makeKey("a.img", 'K', "AAA111");
  setPassword("old-pw");
  BYTE old0[512], old1[512];
  ASSERT_TRUE(sectors(LIST_KEYS_WITH_PASSWORD, old0, old1));
  const TokenRecord old = TokenRecord::Parse(old0);
  BYTE oldMaster[32];
  ASSERT_TRUE(UnwrapMasterKey("old-pw", old.wrappedMasterKey, oldMaster));

  const std::string folder = m_machine.makeFolder("backups");
  int asked = 0;
  FormatQuestions no = yesTo(&asked);
  no.confirmBackupFirst = [] { return false; };
  std::u16string written;
  EXPECT_EQ(FormatAttachedKey(text::Utf8ToUtf16(folder), no, &written), FormatOutcome::kCancelled);
  EXPECT_EQ(count(LIST_KEYS_WITH_PASSWORD), 1);

  // With a folder given, the backup is written there under BackupFileName for the key's serial,
  // today's date and 0, after exactly one question.
  ASSERT_EQ(FormatAttachedKey(text::Utf8ToUtf16(folder), yesTo(&asked), &written), FormatOutcome::kDone);
  EXPECT_EQ(asked, 1);
  SYSTEMTIME today;
  GetLocalTime(&today);
  EXPECT_EQ(written, text::Utf8ToUtf16(folder) + u"/" + BackupFileName(u"AAA111", today, 0));
  BackupRecord backup;
  ASSERT_EQ(ReadBackupFile(written.c_str(), &backup), 0u);
  EXPECT_TRUE(VerifyBackupPassword(backup, "old-pw")) << "the backup keeps the old key";

  // Afterwards the key is listed as blank. Both sectors hold the same token, with no trace of
  // "old-pw", the same identity, and a new master key under DEFAULT_KEY_PASSWORD that differs from
  // the old one.
  EXPECT_EQ(count(LIST_KEYS_WITH_PASSWORD), 0);
  BYTE s0[512], s1[512];
  ASSERT_TRUE(sectors(LIST_BLANK_KEYS, s0, s1)) << "listed as blank afterwards";
  EXPECT_EQ(0, std::memcmp(s0, s1, 512)) << "sector 1 no longer holds the old password and key";
  EXPECT_EQ(::memmem(s1, 512, "old-pw", 6), nullptr);
  const TokenRecord formatted = TokenRecord::Parse(s0);
  EXPECT_EQ(0, std::memcmp(formatted.identity, old.identity, 20));
  BYTE newMaster[32];
  ASSERT_TRUE(UnwrapMasterKey(DEFAULT_KEY_PASSWORD, formatted.wrappedMasterKey, newMaster));
  EXPECT_NE(0, std::memcmp(newMaster, oldMaster, 32));
}

// Overwrites sector 0's tag with the older generation's. The key is still listed as having a
// password, and TokenGeneration reports 3.
TEST_F(KeyJobsTest, AnOlderGenerationKeyIsConfirmedAndBackedUpToo) {
  makeKey("a.img", 'K', "AAA111");
  setPassword("old-pw");
  {
    PendlinkContext* context = nullptr;
    DWORD indexes[32];
    ASSERT_EQ(ListFactoryKeys(&context, indexes, 32, LIST_KEYS_WITH_PASSWORD), 1);
    QM_SetCurrentDrive(context, indexes[0]);
    BYTE sector[512];
    ASSERT_EQ(QM_ReadHiddenArea(context, 0, 1, sector), 1);
    std::memcpy(sector, TOKEN_TAG_V3, 8);
    ASSERT_EQ(QM_WriteHiddenArea(context, 0, 1, sector), 1);
    EXPECT_EQ(TokenGeneration(context), 3);
    FreeKeyListContext(context);
  }
  // No backup folder: the user is asked for a file; cancelling formats nothing.
  int asked = 0;
  std::u16string written;
  // Without a backup folder the file chooser is used; its empty answer cancels after the
  // confirmation was counted.
  EXPECT_EQ(FormatAttachedKey(u"", yesTo(&asked), &written), FormatOutcome::kCancelled);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(count(LIST_KEYS_WITH_PASSWORD), 1);

  // Once a file is chosen the backup goes there, the question count reaches 2, and the formatted
  // key carries the current tag.
  FormatQuestions toFile = yesTo(&asked);
  const std::u16string chosen = text::Utf8ToUtf16(m_machine.folder() + "/chosen.lvb");
  toFile.chooseBackupFile = [chosen] { return chosen; };
  ASSERT_EQ(FormatAttachedKey(u"", toFile, &written), FormatOutcome::kDone);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(written, chosen);
  BackupRecord backup;
  EXPECT_EQ(ReadBackupFile(chosen.c_str(), &backup), 0u);
  BYTE s0[512], s1[512];
  ASSERT_TRUE(sectors(LIST_BLANK_KEYS, s0, s1));
  EXPECT_EQ(0, std::memcmp(s0, TOKEN_TAG_V4, 8));
}

// Only .lvb files count: newer.txt (0 hours old) is ignored, and today.lvb (1 hour) beats
// yesterday.lvb (24 hours). An empty folder, or an empty folder path, gives "".
TEST_F(KeyJobsTest, NewestBackupFileIsPreselected) {
  const std::string folder = m_machine.makeFolder("data");
  auto touch = [&](const std::string& name, int hoursAgo) {
    const std::string p = folder + "/" + name;
    std::FILE* f = std::fopen(p.c_str(), "w");
    std::fclose(f);
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - std::chrono::hours(hoursAgo));
  };
  EXPECT_EQ(FindNewestBackupFile(text::Utf8ToUtf16(folder)), u"");
  touch("yesterday.lvb", 24);
  touch("today.lvb", 1);
  touch("newer.txt", 0);
  EXPECT_EQ(FindNewestBackupFile(text::Utf8ToUtf16(folder)), text::Utf8ToUtf16(folder + "/today.lvb"));
  EXPECT_EQ(FindNewestBackupFile(u""), u"");
}

// A key whose writes start failing part-way: whatever the page says, the key
// holds it. Format writes sector 0 back once to test the key, then the
// token to sector 0 and its copy to sector 1; restore writes the last two.
TEST(KeyJobsOnAFailingKey, ThePageReportsWhatSectorZeroHoldsAndAsksForARedetect) {
  if (geteuid() != 0) GTEST_SKIP() << "the console pipe is root's";
  testing::TempMachine machine;
  std::filesystem::create_directories(machine.folder() + "/run");
  const std::string folder = machine.makeFolder("Backup");
  // writesBeforeFailure is how many writes the memory key accepts before failing. With the write
  // order in the comment above, format at 2 and restore at 1 fail only on the sector 1 copy, which
  // counts as done.
  struct Case {
    const char* job;
    int writesBeforeFailure;
    bool formats;
    bool done;
  };
  const Case kCases[] = {
      {"format, the test write fails", 0, true, false},   {"format, sector 0 fails", 1, true, false},
      {"format, only the copy fails", 2, true, true},     {"restore, sector 0 fails", 0, false, false},
      {"restore, only the copy fails", 1, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.job);
    // Each case gets a fresh in-memory key backend; the previous backend is put back at the end.
    auto backend = std::make_shared<pendlink::MemoryBackend>();
    const auto previous = pendlink::SetBackend(backend);
    // One key with a password (its backup is the restore's source) and one blank key.
    auto token = [](const std::string& serial, const char* password) {
      TokenRecord record;
      std::memcpy(record.tag, "QMLV4_TK", 8);
      core::Sha1Digest(serial.data(), static_cast<DWORD>(serial.size()), record.identity);
      record.type = TOKEN_TYPE_KEY;
      std::strncpy(record.password, password, sizeof record.password - 1);
      BYTE master[32] = {7};
      WrapMasterKey(*password != 0 ? password : DEFAULT_KEY_PASSWORD, master, record.wrappedMasterKey);
      std::vector<BYTE> sector(512, 0);
      record.Serialize(sector.data());
      return sector;
    };
    pendlink::MemoryKey owned;
    owned.serial = "AAA111";
    owned.letter = 'K';
    pendlink::MemoryKey blank;
    blank.serial = "BBB222";
    blank.letter = 'L';
    const std::size_t a = backend->addKey(owned);
    const std::size_t b = backend->addKey(blank);
    // Both sectors of each key start with the same token.
    for (DWORD s : {0u, 1u}) {
      backend->setSector(a, s, token("AAA111", "pw"));
      backend->setSector(b, s, token("BBB222", ""));
    }
    // Key a is the only one with a password, so it is listed and backed up.
    const std::u16string backup = text::Utf8ToUtf16(folder + "/source.lvb");
    {
      PendlinkContext* context = nullptr;
      DWORD indexes[32];
      ASSERT_EQ(ListFactoryKeys(&context, indexes, 32, LIST_KEYS_WITH_PASSWORD), 1);
      QM_SetCurrentDrive(context, indexes[0]);
      ASSERT_EQ(WriteBackupFileFromKey(context, backup.c_str()), 1);
      FreeKeyListContext(context);
    }
    // Format works on key a, restore on the blank key b. `before` is taken before the failure is
    // armed.
    const std::size_t target = c.formats ? a : b;
    const std::vector<BYTE> before = backend->sector(target, 0);
    backend->key(target).writesBeforeFailure = c.writesBeforeFailure;

    // The main program's console pipe, as it listens for the redetect.
    const int listener = rootsocket::Listen(rootsocket::SocketPath("Lockvane4ConsolePipe"));
    ASSERT_GE(listener, 0);
    bool done = false;
    if (c.formats) {
      // Only the confirmation is set: the folder is given, so no file is chosen, and the written
      // path is not asked for.
      FormatQuestions yes;
      yes.confirmBackupFirst = [] { return true; };
      done = FormatAttachedKey(text::Utf8ToUtf16(folder), yes, nullptr) == FormatOutcome::kDone;
    } else {
      BackupRecord record;
      ASSERT_EQ(ReadBackupFile(backup.c_str(), &record), 0u);
      PendlinkContext* context = nullptr;
      DWORD indexes[32];
      ASSERT_EQ(ListFactoryKeys(&context, indexes, 32, LIST_BLANK_KEYS), 1);
      QM_SetCurrentDrive(context, indexes[0]);
      done = RestoreBackupOntoKey(backup, &record, "pw", context) == RestoreOutcome::kDone;
      FreeKeyListContext(context);
    }
    EXPECT_EQ(done, c.done);
    const TokenRecord now = TokenRecord::Parse(backend->sector(target, 0).data());
    // Since both sectors started equal, `before` is also the old sector 1. On success sector 0
    // holds a password of 0 characters after format, or 2 ("pw") after restore.
    if (c.done) {
      // Sector 0 holds the new token (the copy in sector 1 is the old one).
      EXPECT_EQ(now.passwordLength(), c.formats ? 0u : 2u);
      EXPECT_EQ(backend->sector(target, 1), before);
    } else {
      EXPECT_EQ(backend->sector(target, 0), before) << "the key holds what it held";
    }
    // Waits 2000 ms for a peer when the job succeeded, and 200 ms otherwise. The message is
    // CONSOLE_CODE_REDETECT_KEY followed by seven zero bytes.
    const int peer = rootsocket::AcceptFromRoot(listener, c.done ? 2000 : 200);
    EXPECT_EQ(peer >= 0, c.done) << "a redetect after a write, none otherwise";
    if (peer >= 0) {
      const auto message = rootsocket::ReceiveWithin(peer, 64, 1000);
      ASSERT_TRUE(message.has_value());
      EXPECT_EQ(*message, (std::vector<std::uint8_t>{CONSOLE_CODE_REDETECT_KEY, 0, 0, 0, 0, 0, 0, 0}));
      rootsocket::Close(peer);
    }
    // Removes the socket file and every file in the backup folder, so the next case can listen
    // again and starts with an empty folder.
    rootsocket::Close(listener);
    ::unlink(rootsocket::SocketPath("Lockvane4ConsolePipe").c_str());
    std::filesystem::remove(folder + "/source.lvb");
    for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove(entry.path());
    pendlink::SetBackend(previous);
  }
}

}  // namespace
}  // namespace lockvane::advtool
