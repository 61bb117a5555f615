/*
 * Drives WriteUserLog and WriteUserLogLimited against a temporary machine with a mock clock, and
 * checks the exact bytes that land in the log files. The fixture points the program's module file
 * into a fresh folder, so a null folder writes to programLog(). It also fixes the clock, so every
 * timestamp is predictable. Tests build the expected content from kBom and le() and compare whole
 * files, so any change to the line head, escaping, cut length or mark shows up here.
 */
#include "core/system/user_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock/mock_clock.h"
#include "platform/drives/drive_table.h"
#include "platform/drives/dos_devices.h"
#include "testsupport/temp_machine.h"
#include "platform/module/module_file.h"

namespace fs = std::filesystem;

namespace {

// UTF-16LE bytes of an ASCII text.
std::string le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// Reads the file's raw bytes; a missing file yields an empty string instead of failing.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The byte-order mark, which the log writes only when it starts a file.
const std::string kBom("\xFF\xFE", 2);

class UserLogTest : public ::testing::Test {
 protected:
  // Redirects the program's module file so that the program folder, and with it the program log,
  // lies inside the temporary machine.
  void SetUp() override {
    m_programFolder = m_machine.makeFolder("program");
    lockvane::module::SetFileNameForTests((m_programFolder + "/Lockvane4").c_str());
    // 2026-03-09 07:05:04 UTC, shown one hour later in local time.
    m_clock->setUnixSeconds(1773039904);
    m_clock->setLocalOffset(3600);
  }
  // Clears the redirect so later tests see the real module file again.
  void TearDown() override { lockvane::module::SetFileNameForTests(nullptr); }

  std::string programLog() const { return m_programFolder + "/UserLogfile.log"; }

  lockvane::testing::TempMachine m_machine;
  std::string m_programFolder;
  std::shared_ptr<lockvane::clock::MockClock> m_clock = std::make_shared<lockvane::clock::MockClock>();
  // Declared after m_clock because its initializer reads it; it installs the mock for the lifetime
  // of each test.
  lockvane::clock::ScopedClock m_scopedClock{m_clock};
};

TEST_F(UserLogTest, LinesAreUtf16WithOneByteOrderMarkAndCrLf) {
  WriteUserLog(nullptr, u"User change password success");
  // Sixty-one seconds later, so the second line's time moves by one minute and one second.
  m_clock->setUnixSeconds(1773039904 + 61);
  WriteUserLog(nullptr, u"Setting %ls to %d", u"dwLanguage", 2);
  // Each call opens the file and appends to it. Only the first call finds an empty file and writes
  // the mark, so the file holds one mark and two CR LF lines.
  EXPECT_EQ(readAll(programLog()), kBom + le("[2026/03/09, 08:05:04]:\tUser change password success\r\n") +
                                       le("[2026/03/09, 08:06:05]:\tSetting dwLanguage to 2\r\n"));
}

TEST_F(UserLogTest, NonAsciiTextIsWrittenAsUtf16) {
  WriteUserLog(nullptr, u"%ls", u"\u4fdd\u96aa\u7bb1 \U0001F511");
  const std::string bytes = readAll(programLog());
  // Only the end of the file is compared, so the line head need not be spelled out; the expected
  // bytes are the message's code units, low byte first, then CR LF.
  const std::string tail = std::string("\xdd\x4f\xaa\x96\xb1\x7b\x20\x00\x3d\xd8\x11\xdd", 12) + le("\r\n");
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

TEST_F(UserLogTest, MessagesAreCutAt1024Characters) {
  const std::u16string longText(1500, u'x');
  WriteUserLog(nullptr, u"%ls", longText.c_str());
  // The 1500 characters are cut to exactly 1024, since 'x' is never half of a surrogate pair.
  EXPECT_EQ(readAll(programLog()), kBom + le("[2026/03/09, 08:05:04]:\t" + std::string(1024, 'x') + "\r\n"));
}

TEST_F(UserLogTest, LineBreaksFromOutsideTextCannotForgeALine) {
  WriteUserLog(nullptr, u"Mount %ls", u"box\r\n[2026/01/01, 00:00:00]:\tforged");
  // CR and LF inside the argument appear as backslash-r and backslash-n, so the whole message
  // stays on one line; the tab is kept as it is.
  EXPECT_EQ(readAll(programLog()),
            kBom + le("[2026/03/09, 08:05:04]:\tMount box\\r\\n[2026/01/01, 00:00:00]:\tforged\r\n"));
}

TEST_F(UserLogTest, BoxFolderLogOnItsHostDrive) {
  const std::string driveFolder = m_machine.makeFolder("drive-d");
  lockvane::drives::DriveRecord drive;
  drive.letter = 'D';
  drive.type = DRIVE_FIXED;
  drive.fileSystem = "NTFS";
  drive.hostFolder = driveFolder;
  // Registers D: with driveFolder as its host folder, so paths on D: resolve inside the temporary
  // machine.
  ASSERT_TRUE(lockvane::drives::PutDrive(drive));

  // No "$QMLV" folder yet: nothing is written and no folder appears.
  WriteUserLog(u"D:\\$QMLV", u"Mount VDiskSafetyBox LocalDisk %ls on %ls", u"D:\\$QMLV\\A.vd", u"D:\\$QMLV");
  // The folder is checked with lstat before anything is written; a missing one drops the line and
  // is not created.
  EXPECT_FALSE(fs::exists(driveFolder + "/$QMLV"));

  fs::create_directory(driveFolder + "/$QMLV");
  WriteUserLog(u"D:\\$QMLV", u"Detele VDiskSafetybox LocalDisk %ls on %ls", u"D:\\$QMLV\\A.vd", u"D:\\$QMLV");
  // A trailing backslash names the same folder, so this line appends to the same file.
  WriteUserLog(u"D:\\$QMLV\\", u"second");
  EXPECT_EQ(readAll(driveFolder + "/$QMLV/UserLogfile.log"),
            kBom + le("[2026/03/09, 08:05:04]:\tDetele VDiskSafetybox LocalDisk D:\\$QMLV\\A.vd on D:\\$QMLV\r\n") +
                le("[2026/03/09, 08:05:04]:\tsecond\r\n"));
  // It names the key and the boxes: the drive's users do not read it.
  EXPECT_EQ(fs::status(driveFolder + "/$QMLV/UserLogfile.log").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // A line for a box folder goes only there and never also to the program log.
  EXPECT_FALSE(fs::exists(programLog()));

  // A link planted in place of the log or of the folder is not followed.
  std::ofstream(m_machine.folder() + "/precious") << "precious";
  fs::remove(driveFolder + "/$QMLV/UserLogfile.log");
  // O_NOFOLLOW makes the open fail on this link, so the line is dropped and the link's target
  // keeps its content.
  fs::create_symlink(m_machine.folder() + "/precious", driveFolder + "/$QMLV/UserLogfile.log");
  WriteUserLog(u"D:\\$QMLV", u"into the link");
  const std::string elsewhere = m_machine.makeFolder("elsewhere");
  fs::rename(driveFolder + "/$QMLV", driveFolder + "/old");
  // lstat sees a link rather than a directory, so the folder is refused before any file is opened.
  fs::create_directory_symlink(elsewhere, driveFolder + "/$QMLV");
  WriteUserLog(u"D:\\$QMLV", u"through the folder link");
  EXPECT_EQ(readAll(m_machine.folder() + "/precious"), "precious");
  EXPECT_FALSE(fs::exists(elsewhere + "/UserLogfile.log"));

  // A drive that does not exist drops the line.
  WriteUserLog(u"Q:\\$QMLV", u"lost");
  // An unknown drive makes the host path lookup fail, and the line is not sent to the program log
  // instead.
  EXPECT_FALSE(fs::exists(programLog()));
}


// Refused console messages wrote 5.7 GB an hour into the log.
TEST_F(UserLogTest, RepeatedOutsideLinesAreDroppedAndCounted) {
  // Twenty calls with the same text fall within one window: kUserLogRepeatBurst of them are
  // written and the remaining 15 are counted as dropped.
  for (int i = 0; i < 20; ++i) WriteUserLogLimited(nullptr, u"LV3Console: Connection from user %d refused.", 4242);
  // Repeats are keyed by file and text, so a different message is written regardless.
  WriteUserLogLimited(nullptr, u"other");
  std::string line = le("[2026/03/09, 08:05:04]:\tLV3Console: Connection from user 4242 refused.\r\n");
  std::string expected = kBom;
  for (int i = 0; i < lockvane::core::kUserLogRepeatBurst; ++i) expected += line;
  expected += le("[2026/03/09, 08:05:04]:\tother\r\n");
  EXPECT_EQ(readAll(programLog()), expected);

  // After the pause the next one is written, with the count of the dropped.
  m_clock->advanceMilliseconds(lockvane::core::kUserLogRepeatWindowMs);
  WriteUserLogLimited(nullptr, u"LV3Console: Connection from user %d refused.", 4242);
  line = le("[2026/03/09, 08:06:04]:\tLV3Console: Connection from user 4242 refused.\r\n");
  // The count is 15, the 20 calls minus the 5 written, and it appears on its own line just before
  // the line that ended the pause.
  expected += le("[2026/03/09, 08:06:04]:\t(15 more lines like the next one were dropped)\r\n") + line;
  EXPECT_EQ(readAll(programLog()), expected);

  // The program's own events are never dropped.
  std::filesystem::remove(programLog());
  for (int i = 0; i < 10; ++i) WriteUserLog(nullptr, u"Mount VDiskSafetyBox");
  const std::string all = readAll(programLog());
  // All ten identical lines are written because WriteUserLog never consults the repeat table.
  EXPECT_EQ(all.size(), kBom.size() + 10 * le("[2026/03/09, 08:06:04]:\tMount VDiskSafetyBox\r\n").size());
}

TEST_F(UserLogTest, AFullLogMovesAsideAndBothStayPrivate) {
  // An older log readable by all is made private at the next line.
  std::ofstream(programLog(), std::ios::binary) << kBom;
  // The file is owned by the test's user, so the next write tightens it to owner-only.
  fs::permissions(programLog(), fs::perms(0644));
  const std::u16string text(400, u'x');
  std::uint64_t written = 0;
  for (int i = 0; written < lockvane::core::kUserLogMaxBytes + 100000; ++i) {
    WriteUserLog(nullptr, u"%d %ls", i, text.c_str());
    // This is the estimated UTF-16 size of one line: a 24-character head, 400 'x', and about 8 for
    // the number, its space and CR LF, at two bytes each. The loop runs 100000 bytes past the
    // limit, so a move aside surely happens.
    written += 2 * (24 + 400 + 8);
  }
  // A full log is renamed with ".1" appended, and a later move replaces the earlier one.
  const std::string moved = programLog() + ".1";
  ASSERT_TRUE(fs::exists(moved));
  EXPECT_LE(fs::file_size(programLog()), lockvane::core::kUserLogMaxBytes);
  EXPECT_LE(fs::file_size(moved), lockvane::core::kUserLogMaxBytes);
  // The log moves aside only when the next line would not fit, so the moved file falls short of
  // the limit by less than one line, well under 2000 bytes.
  EXPECT_GT(fs::file_size(moved), lockvane::core::kUserLogMaxBytes - 2000);
  // After the move the new log starts empty, so its first line brings the mark again.
  EXPECT_EQ(readAll(programLog()).substr(0, 2), kBom);
  for (const std::string& file : {programLog(), moved})
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write) << file;

  // A log another user made in its place is not written into: it is
  // replaced by one of ours.
  if (geteuid() != 0) return;
  fs::remove(programLog());
  std::ofstream(programLog(), std::ios::binary) << "planted";
  // Hands the planted file to a different user and group.
  ASSERT_EQ(chown(programLog().c_str(), 65534, 65534), 0);
  WriteUserLog(nullptr, u"after");
  struct stat st {};
  ASSERT_EQ(stat(programLog().c_str(), &st), 0);
  // openLog saw a foreign owner, unlinked the file and created a new one with O_EXCL, so it is
  // owned by the writer.
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(readAll(programLog()), kBom + le("[2026/03/09, 08:05:04]:\tafter\r\n"));
}

}  // namespace
