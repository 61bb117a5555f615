/*
 * Tests the cloud box slot layer against one registry key. It covers slot key naming, the mount
 * point's drive letter, reading a slot's four string values, adding user slots, writing service
 * slots from the global box table, and deleting slots. SetUp and TearDown switch UseMemoryStore on
 * and off, and TearDown also clears every g_cloudBoxTable entry under its lock so one test's
 * entries never reach the next. The helpers read and write raw REG_SZ values directly, so the
 * tests check both what the functions store and how they handle values planted by hand.
 */
#include "core/cloud/cloud_slots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/state/cloud_box_table.h"
#include "testsupport/temp_machine.h"
#include "platform/registry/registry_control.h"
#include "platform/text/utf16.h"

namespace {

constexpr const char16_t* kBase = u"SOFTWARE\\Quelmar\\Lockvane4\\CloudSyncSafetybox";

// Converts the UTF-8 test strings to the UTF-16 the registry calls take.
std::u16string u(const std::string& s) { return lockvane::text::Utf8ToUtf16(s); }

// Upper-cases only ASCII a to z, which is enough to build a case variant of a folder path for the
// case-insensitive duplicate check.
std::u16string upper(std::u16string s) {
  for (auto& c : s) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return s;
}

class CloudSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override { lockvane::registry::UseMemoryStore(true); }
  void TearDown() override {
    lockvane::registry::UseMemoryStore(false);
    std::unique_lock lock(g_cloudBoxTableLock);
    for (auto& entry : g_cloudBoxTable) entry = CloudBoxEntry{};
  }

  std::u16string folder(const std::string& name) {
    return u(m_machine.makeFolder(name));
  }

  // The raw bytes of a value, or nullopt-like empty with found = false.
  bool rawValue(const std::u16string& subKey, const char16_t* name, std::u16string* text, DWORD* bytes = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ, &key) != 0) return false;
    char16_t buffer[600] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    LSTATUS r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (r != 0 || type != REG_SZ) return false;
    *text = buffer;
    if (bytes) *bytes = size;
    return true;
  }

  // Creates the key if needed and writes the string with its NUL: "7:" takes (2 + 1) * 2 = 6
  // bytes. A failed ASSERT here returns from this helper only, not from the calling test.
  void setValue(const std::u16string& subKey, const char16_t* name, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              0);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(key);
  }

  // Plants all four values a slot needs without going through the code under test, so reads and
  // duplicate checks can run against slots it did not write.
  void writeSlot(int slot, const std::u16string& flag, const std::u16string& name, const std::u16string& path,
                 const std::u16string& autoMount) {
    const std::u16string key = std::u16string(kBase) + u"\\" + CloudSlotKeyName(slot);
    setValue(key, u"Flag", flag);
    setValue(key, u"Name", name);
    setValue(key, u"FolderPath", path);
    setValue(key, u"AutoMount", autoMount);
  }

  // Fills a g_cloudBoxTable entry under the table lock; created set to false stands for a service
  // that was found but has no box.
  void setEntry(int slot, const std::u16string& name, const std::u16string& path, bool created) {
    std::unique_lock lock(g_cloudBoxTableLock);
    g_cloudBoxTable[slot].name = name;
    g_cloudBoxTable[slot].folder = path;
    g_cloudBoxTable[slot].created = created ? 1 : 0;
  }

  std::u16string slotKey(int slot) { return std::u16string(kBase) + u"\\" + CloudSlotKeyName(slot); }

  lockvane::testing::TempMachine m_machine;
};

// Slots 0 to 8 take the service key names, and slots 9 to 16 take the user key names counted from
// 9: slot 16 gives 16 - 9 = 7, which is csbUData007. Indices outside 0 to 16 give an empty name.
TEST_F(CloudSlotsTest, SlotKeyNames) {
  const std::pair<int, std::u16string> cases[] = {
      {0, u"csbData000"}, {8, u"csbData008"}, {9, u"csbUData000"}, {16, u"csbUData007"}, {-1, u""}, {17, u""}};
  for (const auto& [slot, name] : cases) EXPECT_EQ(CloudSlotKeyName(slot), name) << slot;
}

// The first read finds no value, writes "?:" and reports 0. Written letters are upper-cased and
// stored as the letter plus a colon; anything else, including 0 and digits, is stored as "?:" and
// reads back as 0.
TEST_F(CloudSlotsTest, MountPointReadsLettersOnlyAndCreatesAMissingValue) {
  std::u16string stored;
  EXPECT_EQ(ReadCloudMountPoint(), 0);
  ASSERT_TRUE(rawValue(kBase, u"MountPoint", &stored));
  EXPECT_EQ(stored, u"?:");

  const struct {
    char written;
    std::u16string stored;
    char read;
  } cases[] = {{'g', u"G:", 'G'}, {'Q', u"Q:", 'Q'}, {'?', u"?:", 0}, {0, u"?:", 0}, {'5', u"?:", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(WriteCloudMountPoint(c.written), 1);
    DWORD bytes = 0;
    ASSERT_TRUE(rawValue(kBase, u"MountPoint", &stored, &bytes));
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(bytes, 6u);  // two characters and the NUL
    EXPECT_EQ(ReadCloudMountPoint(), c.read);
  }
  // Values planted by hand are parsed the same way: a digit or an empty string reads as 0.
  setValue(kBase, u"MountPoint", u"7:");
  EXPECT_EQ(ReadCloudMountPoint(), 0);
  setValue(kBase, u"MountPoint", u"");
  EXPECT_EQ(ReadCloudMountPoint(), 0);
}

TEST_F(CloudSlotsTest, ReadSlotNeedsAllFourValuesThatFit) {
  // The sizes match the buffers ReadCloudSlot fills: 33 units for a name and 260 for a path, each
  // including the NUL.
  WCHAR name[33] = u"untouched";
  WCHAR path[260] = u"untouched";
  BYTE autoMount = 9;
  int flag = -7;
  EXPECT_FALSE(ReadCloudSlot(9, name, path, &autoMount, &flag));

  writeSlot(9, u"254", u"百度 box", u"D:\\同步", u"yes");
  ASSERT_TRUE(ReadCloudSlot(9, name, path, &autoMount, &flag));
  EXPECT_EQ(std::u16string(name), u"百度 box");
  EXPECT_EQ(std::u16string(path), u"D:\\同步");
  EXPECT_EQ(autoMount, 1);  // "yes" in any case opens automatically
  EXPECT_EQ(flag, 254);
  EXPECT_TRUE(ReadCloudSlot(9, nullptr, nullptr, nullptr, nullptr));

  // A missing value or one longer than its output: the slot reads as absent
  // and the outputs stay as they were.
  const struct {
    const char16_t* value;
    std::u16string text;
  } broken[] = {{u"Name", std::u16string(33, u'n')}, {u"FolderPath", std::u16string(260, u'f')}};
  for (const auto& b : broken) {
    writeSlot(10, u"255", u"mine", u"E:\\x", u"No");
    setValue(slotKey(10), b.value, b.text);
    WCHAR n[33] = u"kept";
    WCHAR f[260] = u"kept";
    EXPECT_FALSE(ReadCloudSlot(10, n, f, nullptr, nullptr));
    EXPECT_EQ(std::u16string(n), u"kept");
    EXPECT_EQ(std::u16string(f), u"kept");
  }
  // Exactly at the limits still reads.
  writeSlot(11, u"255", std::u16string(32, u'n'), std::u16string(259, u'f'), u"No");
  ASSERT_TRUE(ReadCloudSlot(11, name, path, &autoMount, nullptr));
  // 32 units plus the NUL fill the 33-unit name buffer, and 259 plus the NUL fill the 260-unit
  // path buffer; "No" gives 0.
  EXPECT_EQ(std::u16string(name).size(), 32u);
  EXPECT_EQ(std::u16string(path).size(), 259u);
  EXPECT_EQ(autoMount, 0);

  // Indices outside 0 to 16 never read as present.
  for (int bad : {-1, 17, 1000}) EXPECT_FALSE(ReadCloudSlot(bad, name, path, &autoMount, &flag));
}

// AddUserCloudSlot returns the slot it used (9 here, the first user slot) or a code: -2 for a name
// in use, -3 for a folder in use, and 0 for an unreachable folder, a value too long, or an empty
// or null name. The name and folder checks ignore case and also cover table entries whose box was
// created, so entry 1, with created false, blocks nothing.
TEST_F(CloudSlotsTest, AddUserSlotResults) {
  const std::u16string a = folder("a");
  const std::u16string b = folder("b");
  const std::u16string dropbox = folder("Dropbox");
  setEntry(0, u"Dropbox", dropbox, true);
  setEntry(1, u"Google Drive", folder("gd"), false);  // detected, no box: takes no part

  EXPECT_EQ(AddUserCloudSlot(CLOUD_SERVICE_CUSTOM, u"Private", a.c_str()), 9);
  const struct {
    std::u16string name, path;
    int result;
  } cases[] = {
      {u"PRIVATE", b, -2},                                   // name taken, any case
      {u"dropbox", b, -2},                                   // the service box's name
      {u"Other", a, -3},                                     // folder taken
      {u"Other", upper(a), -3},                              // any case
      {u"Other", dropbox, -3},                               // the service box's folder
      {u"Other", u(m_machine.folder() + "/missing"), 0},     // cannot be reached
      {std::u16string(33, u'x'), b, 0},                      // name does not fit
      {u"Other", b + u"/" + std::u16string(260, u'p'), 0},   // folder does not fit
      {u"", b, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(AddUserCloudSlot(CLOUD_SERVICE_CUSTOM, c.name.c_str(), c.path.c_str()), c.result);
  EXPECT_EQ(AddUserCloudSlot(CLOUD_SERVICE_CUSTOM, nullptr, b.c_str()), 0);

  // A successful add writes Flag "255" and AutoMount "No". Name holds the seven units of "Private"
  // plus the NUL, (7 + 1) * 2 = 16 bytes.
  std::u16string stored;
  DWORD bytes = 0;
  ASSERT_TRUE(rawValue(slotKey(9), u"Flag", &stored));
  EXPECT_EQ(stored, u"255");
  ASSERT_TRUE(rawValue(slotKey(9), u"Name", &stored, &bytes));
  EXPECT_EQ(stored, u"Private");
  EXPECT_EQ(bytes, (7u + 1) * 2);
  ASSERT_TRUE(rawValue(slotKey(9), u"AutoMount", &stored));
  EXPECT_EQ(stored, u"No");
  ASSERT_TRUE(rawValue(slotKey(9), u"FolderPath", &stored));
  EXPECT_EQ(stored, a);
}

// User slots 9 to 16 are filled by hand except slot 12 (9 + 3), so the add takes that gap. With
// all eight taken the result is -1, yet an unreachable folder still gives 0 first, so the folder
// check comes before the free-slot search.
TEST_F(CloudSlotsTest, AddUserSlotFillsTheFirstFreeSlotAndStopsAtEight) {
  for (int i = 0; i < 8; ++i) {
    if (i == 3) continue;
    writeSlot(9 + i, u"254", u"box" + u(std::to_string(i)), u"/nowhere/" + u(std::to_string(i)), u"No");
  }
  EXPECT_EQ(AddUserCloudSlot(CLOUD_SERVICE_BAIDU, u"new", folder("n").c_str()), 12);
  // Every user slot taken: -1, but a missing folder is reported first.
  EXPECT_EQ(AddUserCloudSlot(CLOUD_SERVICE_BAIDU, u"newer", u(m_machine.folder() + "/gone").c_str()), 0);
  EXPECT_EQ(AddUserCloudSlot(CLOUD_SERVICE_BAIDU, u"newer", folder("m").c_str()), -1);
}

// WriteCloudServiceSlot copies a table entry into its slot key only for service slots 0 to 8 that
// have an entry. User slot 9 and -1 are refused even with an entry. The stored flag equals the
// slot number, 2 here, and the second argument becomes AutoMount.
TEST_F(CloudSlotsTest, ServiceSlotWritesFromTheTable) {
  EXPECT_EQ(WriteCloudServiceSlot(2, 1), 0);  // no entry yet
  setEntry(2, u"OneDrive", u"C:\\Users\\a\\OneDrive", false);
  setEntry(9, u"User", u"D:\\u", true);
  EXPECT_EQ(WriteCloudServiceSlot(9, 1), 0);
  EXPECT_EQ(WriteCloudServiceSlot(-1, 1), 0);
  ASSERT_EQ(WriteCloudServiceSlot(2, 1), 1);
  WCHAR name[33];
  WCHAR path[260];
  BYTE autoMount = 0;
  int flag = 0;
  ASSERT_TRUE(ReadCloudSlot(2, name, path, &autoMount, &flag));
  EXPECT_EQ(std::u16string(name), u"OneDrive");
  EXPECT_EQ(std::u16string(path), u"C:\\Users\\a\\OneDrive");
  EXPECT_EQ(autoMount, 1);
  EXPECT_EQ(flag, 2);

  // Both setters change only a slot that already reads as present: slot 5 was never written, and
  // 17 is out of range.
  EXPECT_EQ(SetCloudSlotAutoMount(2, 0), 1);
  ASSERT_TRUE(ReadCloudSlot(2, nullptr, nullptr, &autoMount, nullptr));
  EXPECT_EQ(autoMount, 0);
  EXPECT_EQ(SetCloudSlotAutoMount(5, 1), 0);  // no name or folder
  EXPECT_EQ(SetCloudSlotAutoMount(17, 1), 0);

  EXPECT_EQ(SetCloudSlotFolder(2, u"E:\\Moved"), 1);
  ASSERT_TRUE(ReadCloudSlot(2, nullptr, path, nullptr, nullptr));
  EXPECT_EQ(std::u16string(path), u"E:\\Moved");
  EXPECT_EQ(SetCloudSlotFolder(2, nullptr), 0);
  EXPECT_EQ(SetCloudSlotFolder(9, u"E:\\x"), 0);   // user slots keep their own folder
  // 260 units do not fit the 259 units plus NUL that a slot path holds.
  EXPECT_EQ(SetCloudSlotFolder(2, std::u16string(260, u'p').c_str()), 0);
}

// Deleting removes the slot key together with its subkeys. A second delete of slot 16 therefore
// reports 0, as do out-of-range indices.
TEST_F(CloudSlotsTest, DeleteRemovesTheSlotKeyWithEverythingBelow) {
  writeSlot(16, u"255", u"last", u"D:\\l", u"No");
  setValue(slotKey(16) + u"\\extra", u"x", u"y");
  EXPECT_EQ(DeleteCloudSlot(16), 1);
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, slotKey(16).c_str(), 0, KEY_READ, &key), 0);
  EXPECT_EQ(DeleteCloudSlot(16), 0);
  EXPECT_EQ(DeleteCloudSlot(17), 0);
  EXPECT_EQ(DeleteCloudSlot(-1), 0);
}

}  // namespace
