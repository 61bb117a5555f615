/*
 * Checks the low-level readers that cloud-folder detection builds on: base64 record decoding, JSON
 * and XML value extraction, folder-list building, bounded file and INI reads, path joining and
 * single-row SQLite queries. File-based tests write their inputs into a temporary folder through
 * TempFolder::file and pass the path, converted to UTF-16 by u, to the function under test. The
 * last test runs only as root. It checks that files in the console user's home are read with that
 * user's rights, and that FIFOs, links, devices and oversized files are refused.
 */
#include "core/cloud/cloud_client_settings.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/cloud/cloud_files.h"
#include "core/cloud/tests/support/base64_text.h"
#include "platform/text/utf16.h"
#include "testsupport/scratch_user.h"
#include "testsupport/temp_folder.h"
#include "testsupport/temp_machine.h"

using namespace lockvane::cloud;
using lockvane::text::Utf8ToUtf16;

namespace {

// A temporary folder that takes settings files.
class TempFolder : public lockvane::testing::TempFolder {
 public:
  TempFolder() : lockvane::testing::TempFolder("lv-cloudset") {}
  // Writes bytes in binary mode so CRLF pairs and byte-order marks reach the file unchanged. The
  // stream is a temporary, so it is closed and flushed before the path is returned, and an
  // existing file of that name is overwritten.
  std::string file(const std::string& name, const std::string& bytes) const {
    std::string p = folder() + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  const std::string& path() const { return folder(); }
};

// The functions under test take or return UTF-16, so literals are written in UTF-8 and converted
// here.
std::u16string u(const std::string& s) { return Utf8ToUtf16(s); }

std::string base64(const std::string& in) { return lockvane::test::Base64Text(in); }

}  // namespace

// Each stored path is base64-encoded first. Decoding must give UTF-16 text, strip a leading
// long-path prefix, and ignore the '=' padding, as in the four-byte last case, whose encoding ends
// in two '=' signs.
TEST(DropboxRecord, DecodesPathsInThreeLanguages) {
  struct Case {
    std::string stored;
    std::string expected;
  } cases[] = {
      {"C:\\Users\\alice\\Dropbox", "C:\\Users\\alice\\Dropbox"},
      {"\\\\?\\D:\\雲端\\Dropbox", "D:\\雲端\\Dropbox"},  // the long-path prefix goes
      {"E:\\云盘\\Dropbox (Personal)", "E:\\云盘\\Dropbox (Personal)"},
      {"F:\\a", "F:\\a"},  // padding bytes are dropped
  };
  for (const auto& c : cases) {
    std::u16string folder;
    // ASSERT stops at the first undecodable case, since comparing the folder after a failed decode
    // would say nothing; the stored text is printed to tell cases apart.
    ASSERT_TRUE(decodeDropboxRecord(base64(c.stored), &folder)) << c.stored;
    EXPECT_EQ(folder, u(c.expected)) << c.stored;
  }
}

// The first input holds a '*' and the second a space, both outside the base64 alphabet; an empty
// record and one of padding alone are refused as well.
TEST(DropboxRecord, RefusesCharactersOutsideTheAlphabet) {
  std::u16string folder = u"unchanged";
  EXPECT_FALSE(decodeDropboxRecord("QzpcVXNl*nNcYWxpY2U=", &folder));
  EXPECT_FALSE(decodeDropboxRecord("QzpcVXNlcnNc YWxpY2U", &folder));
  EXPECT_FALSE(decodeDropboxRecord("", &folder));
  EXPECT_FALSE(decodeDropboxRecord("====", &folder));
  // A refused record leaves the output exactly as it was.
  EXPECT_EQ(folder, u"unchanged");
}

TEST(JsonMember, FindsValueAndUndoesPathEscapes) {
  const std::string json =
      R"({"other": "x", "bind_sync_directory": "D:\\\\Kanbox\\\\\u9177\u76d8\\\\\"q\"", "z": 1})";
  std::string raw;
  ASSERT_TRUE(findJsonStringMember(json, "bind_sync_directory", &raw));
  EXPECT_EQ(unescapeJson(u(raw)), u"D:\\\\Kanbox\\\\酷盘\\\\\"q\"");
  // The client writes single backslashes doubled once.
  ASSERT_TRUE(findJsonStringMember(R"({"bind_sync_directory": "C:\\Users\\bob\\\u9177\u76e4"})",
                                   "bind_sync_directory", &raw));
  EXPECT_EQ(unescapeJson(u(raw)), u"C:\\Users\\bob\\酷盤");
  // A value with no closing quote is not found.
  EXPECT_FALSE(findJsonStringMember(R"({"bind_sync_directory": "open)", "bind_sync_directory", &raw));
  // The member is matched only when written with a colon and one space before its value.
  EXPECT_FALSE(findJsonStringMember(R"({"bind_sync_directory":"no space"})", "bind_sync_directory", &raw));
  // A broken escape stays as written rather than reading past the text.
  EXPECT_EQ(unescapeJson(u"a\\u12"), u"a\\u12");
  EXPECT_EQ(unescapeJson(u"a\\uZZZZ"), u"a\\uZZZZ");
  EXPECT_EQ(unescapeJson(u"end\\"), u"end\\");
}

// The attribute value is taken as raw text up to the next double quote, so backslashes stay as
// they are. An unclosed value or an absent attribute gives false.
TEST(XmlAttribute, TakesTextUpToTheNextQuote) {
  std::u16string value;
  ASSERT_TRUE(findXmlAttribute(R"(<User Name="a" RootSyncFolderLocation="C:\Users\李\Box" />)",
                               "RootSyncFolderLocation", &value));
  EXPECT_EQ(value, u"C:\\Users\\李\\Box");
  EXPECT_FALSE(findXmlAttribute(R"(<User RootSyncFolderLocation="C:\open)", "RootSyncFolderLocation", &value));
  EXPECT_FALSE(findXmlAttribute("<User/>", "RootSyncFolderLocation", &value));
}

// The list is split on '|'. Empty fields and a field equal to the sync path are dropped, and each
// kept field gets the sync path in front. count is the number of '|' characters, not of kept
// folders, e.g. 4 for "||a||". With one bar the single folder has no bar after it; with more, each
// kept folder ends in one.
TEST(FolderList360, BuildsListAndCount) {
  struct Case {
    std::u16string sync, list, expected;
    int count;
  } cases[] = {
      {u"D:\\360云盘\\", u"D:\\360云盘\\|1234567|", u"D:\\360云盘\\1234567|", 2},
      {u"D:\\360\\", u"a|b|", u"D:\\360\\a|D:\\360\\b|", 2},
      {u"D:\\360\\", u"a|", u"D:\\360\\a", 1},
      {u"D:\\360\\", u"D:\\360\\|", u"", 1},
      {u"D:\\360\\", u"||a||", u"D:\\360\\a|", 4},
      {u"D:\\360\\", u"", u"", 0},
  };
  for (const auto& c : cases) {
    // Starting at -1 makes a call that never writes the count fail, even for the empty list whose
    // count is 0.
    int count = -1;
    EXPECT_EQ(build360FolderList(c.sync, c.list, &count), c.expected);
    EXPECT_EQ(count, c.count);
  }
}

// readLastLine drops the line ending, whether CRLF or LF, and still takes a last line that has
// none.
TEST(CloudFiles, LastLineEndsOnLinesLongerThanTheBuffer) {
  TempFolder dir;
  std::string last;
  EXPECT_TRUE(readLastLine(u(dir.file("two", "first\r\nsecond\r\n")), 511, &last));
  EXPECT_EQ(last, "second");
  EXPECT_TRUE(readLastLine(u(dir.file("noend", "first\nsecond")), 511, &last));
  EXPECT_EQ(last, "second");
  // 1200 characters on one line: read as pieces of 511, the last one wins.
  EXPECT_TRUE(readLastLine(u(dir.file("long", "x\n" + std::string(1200, 'A') + "B")), 511, &last));
  // 1201 characters follow the first line. Two full pieces of 511 take 1022 of them, so the last
  // piece holds the remaining 179: 178 'A's and the 'B'.
  EXPECT_EQ(last, std::string(1201 - 2 * 511 - 1, 'A') + "B");
  // An empty file has no last line and a missing file cannot be opened; both give false.
  EXPECT_FALSE(readLastLine(u(dir.file("empty", "")), 511, &last));
  EXPECT_FALSE(readLastLine(u(dir.path() + "/missing"), 511, &last));
}

// The bound is inclusive: three bytes fit a limit of 3, four do not.
TEST(CloudFiles, WholeFileIsBounded) {
  TempFolder dir;
  std::string bytes;
  EXPECT_TRUE(readWholeFile(u(dir.file("small", "abc")), &bytes, 3));
  EXPECT_EQ(bytes, "abc");
  EXPECT_FALSE(readWholeFile(u(dir.file("big", "abcd")), &bytes, 3));
}

// The tails start with a backslash. On a base that uses '/', their separators become '/', while a
// backslash base keeps them. A base ending in its separator, the root "/" included, gets no second
// one.
TEST(CloudFiles, JoinKeepsHostPathsUsable) {
  const struct {
    std::u16string base, tail, joined;
  } cases[] = {
      {u"C:\\Users\\a", u"\\AppData\\x.db", u"C:\\Users\\a\\AppData\\x.db"},
      {u"/tmp/p", u"\\AppData\\x.db", u"/tmp/p/AppData/x.db"},
      // A folder that ends in its separator: one at the seam.
      {u"/home/a/Desktop/", u"\\$LockvaneSafetybox_ABC123", u"/home/a/Desktop/$LockvaneSafetybox_ABC123"},
      {u"D:\\Sync\\", u"\\My Box Files", u"D:\\Sync\\My Box Files"},
      {u"/", u"\\x", u"/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinPath(c.base, c.tail), c.joined);
}

// One INI text is stored three ways: plain UTF-8, UTF-8 after its byte-order mark, and UTF-16LE
// after its byte-order mark. Section and key names match whatever their case, the space after 42
// is trimmed, and the ';' line is skipped.
TEST(CloudFiles, IniValuesInEveryEncoding) {
  TempFolder dir;
  const std::string ini = "; comment\r\n[Global]\r\nlastqid = 42 \r\n[user]\r\nsyncpath=D:\\360云盘\\\r\n";
  std::string utf16 = "\xFF\xFE";
  // Each UTF-16 code unit is written low byte first; every character here fits in one unit.
  for (char16_t c : u(ini)) {
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  for (const std::string& bytes : {ini, "\xEF\xBB\xBF" + ini, utf16}) {
    auto path = u(dir.file("config.ini", bytes));
    std::u16string value;
    ASSERT_TRUE(readIniString(path, u"global", u"LASTQID", 30, &value));
    EXPECT_EQ(value, u"42");
    ASSERT_TRUE(readIniString(path, u"user", u"syncpath", 516, &value));
    EXPECT_EQ(value, u"D:\\360云盘\\");
    // The size counts the terminator: a limit of 3 leaves room for two characters, so the path is
    // cut to "D:".
    ASSERT_TRUE(readIniString(path, u"user", u"syncpath", 3, &value));
    EXPECT_EQ(value, u"D:");
    // Keys are looked up only in the named section, and lastqid exists only under [Global].
    EXPECT_FALSE(readIniString(path, u"user", u"lastqid", 30, &value));
    EXPECT_FALSE(readIniString(path, u"none", u"syncpath", 30, &value));
  }
}

namespace {

// sqlite3_exec runs every statement in the string, so CREATE TABLE and the INSERTs go through in
// one call; sqlite3_open creates the file if it is not there.
void makeDatabase(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

}  // namespace

// The field is bound to the ? parameter, and a value comes back only when exactly one row matches.
// No rows, two matching rows, or a row for another field all give false.
TEST(CloudFiles, SingleTextNeedsExactlyOneRow) {
  TempFolder dir;
  const char* query = "SELECT value FROM config WHERE field = ?";
  struct Case {
    const char* rows;
    bool found;
    const char* value;
  } cases[] = {
      {"INSERT INTO config VALUES('BindPath','E:\\快盘');", true, "E:\\快盘"},
      {"", false, ""},
      {"INSERT INTO config VALUES('BindPath','a');INSERT INTO config VALUES('BindPath','b');", false, ""},
      {"INSERT INTO config VALUES('Other','a');", false, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own file, db0, db1 and so on, since CREATE TABLE fails on a database that
    // already has the table.
    std::string path = dir.path() + "/db" + std::to_string(n++);
    makeDatabase(path, (std::string("CREATE TABLE config(field TEXT, value TEXT);") + c.rows).c_str());
    std::string value;
    EXPECT_EQ(querySingleText(u(path), query, "BindPath", &value), c.found) << c.rows;
    // What the output holds after a false return is not checked.
    if (c.found) {
      EXPECT_EQ(value, c.value);
    }
  }
  std::string value;
  EXPECT_FALSE(querySingleText(u(dir.path() + "/missing.db"), query, "BindPath", &value));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/missing.db"));  // read-only: never created
  // A file that is not an SQLite database is refused rather than read.
  EXPECT_FALSE(querySingleText(u(dir.file("text.db", "not a database")), query, "BindPath", &value));
}

// The sync clients' files are the console user's: read with that user's
// rights, never through a link, never a FIFO or a device, never more than
// the bound, so nothing planted in the home stalls or bloats root.
TEST(CloudFiles, TheConsoleUsersFilesAreReadWithTheirRightsWhateverTheyAre) {
  // Making an account and handing files to it with lchown both need root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  lockvane::testing::TempMachine machine;
  // 0755 lets the new account pass through the machine folder into its home.
  chmod(machine.folder().c_str(), 0755);
  const std::string home = machine.folder() + "/home";
  lockvane::testing::ScratchUser person("lvcfu", home);
  ASSERT_TRUE(person.made()) << "useradd failed";
  // Names the new account as the console user, whose rights the readers take on.
  std::ofstream(machine.path() / "console_user") << person.name() << "\n";
  // A database only root can read. It is used as a link target below and then opened directly.
  const std::string secret = machine.folder() + "/root-only.db";
  makeDatabase(secret, "CREATE TABLE config(field TEXT, value TEXT);INSERT INTO config VALUES('BindPath','/root');");
  chmod(secret.c_str(), 0600);
  const std::string db = home + "/config.db";
  makeDatabase(db, "CREATE TABLE config(field TEXT, value TEXT);INSERT INTO config VALUES('BindPath','/home/x');");
  std::ofstream(home + "/host.db") << "one\ntwo\n";
  // Opening or reading a FIFO blocks until a writer appears.
  ASSERT_EQ(mkfifo((home + "/fifo.db").c_str(), 0644), 0);
  // Reading through this link would never reach an end of file.
  std::filesystem::create_symlink("/dev/zero", home + "/zero.db");
  std::filesystem::create_symlink(secret, home + "/secret.db");
  { std::ofstream(home + "/huge.db") << "x"; }
  // 8LL << 30 is 8589934592 bytes: a sparse file that uses almost no disk space.
  ASSERT_EQ(truncate((home + "/huge.db").c_str(), 8LL << 30), 0);
  // lchown changes the links themselves, not their targets. /dev/zero and the root-only file stay
  // root's, while every entry in the home belongs to the account.
  for (const auto& entry : std::filesystem::directory_iterator(home))
    ASSERT_EQ(lchown(entry.path().c_str(), person.uid(), person.gid()), 0);

  const char* query = "SELECT value FROM config WHERE field = ?";
  std::string value;
  // Ordinary files the account owns must still be read.
  ASSERT_TRUE(querySingleText(u(db), query, "BindPath", &value));
  EXPECT_EQ(value, "/home/x");
  std::string last;
  ASSERT_TRUE(readLastLine(u(home + "/host.db"), 511, &last));
  EXPECT_EQ(last, "two");
  // Each of the four traps must be refused by all three readers.
  for (const char* name : {"fifo.db", "zero.db", "secret.db", "huge.db"}) {
    const std::u16string path = u(home + "/" + name);
    std::string bytes;
    EXPECT_FALSE(readWholeFile(path, &bytes)) << name;
    EXPECT_FALSE(readLastLine(path, 511, &last)) << name;
    EXPECT_FALSE(querySingleText(path, query, "BindPath", &value)) << name;
  }
  // Root's own file is out of the user's sight, its existence included.
  EXPECT_FALSE(querySingleText(u(secret), query, "BindPath", &value));
  // With the machine folder closed to others, the account cannot even look up the path. access
  // then fails with EACCES instead of reporting the file absent, and the home it owns looks
  // missing too.
  chmod(machine.folder().c_str(), 0700);
  EXPECT_EQ(pathAccess(u(secret)), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(folderExists(u(home)));
}
