/*
 * Exercises the emulated Win32 registry calls against an on-disk store, mixing direct Reg* calls
 * with the RegistryTest fixture's helpers create, open, set, get, subKeyNames and valueNames. Each
 * test builds a small tree under HKEY_LOCAL_MACHINE, then checks the returned status, the in/out
 * size and type arguments, and the bytes stored. Together the tests pin down rules a change must
 * keep. Refused calls leave the tree as it was, and data sizes follow the ask-then-fetch protocol.
 * Names match without regard to case but keep their first spelling, and the UTF-8 calls convert
 * only names and string data.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock/mock_clock.h"
#include "platform/registry/registry_control.h"
#include "platform/registry/tests/registry_fixture.h"
#include "platform/win32/errors.h"

namespace {

using lockvane::registry::testing::Bytes;
using lockvane::registry::testing::RegistryTest;
using lockvane::registry::testing::WideBytes;

// Base key path that most tests create under HKEY_LOCAL_MACHINE and then fill with their own
// subkeys and values.
constexpr const char16_t* kBase = u"SOFTWARE\\Quelmar\\Lockvane4";

// Every call's refusals, on one small tree: kBase holding the 8-byte value
// "Small" and the subkey "Child".
TEST_F(RegistryTest, CallsReportTheWin32Results) {
  HKEY base = create(HKEY_LOCAL_MACHINE, kBase);
  create(base, u"Child");
  ASSERT_EQ(set(base, u"Small", REG_BINARY, Bytes("12345678")), ERROR_SUCCESS);
  // Two more handles to the same key with narrowed rights: KEY_READ cannot set values, and
  // KEY_SET_VALUE cannot query or enumerate. The cases below can therefore show that access is
  // checked per handle, not per key.
  HKEY readOnly = open(HKEY_LOCAL_MACHINE, kBase, KEY_READ);
  HKEY writeOnly = open(HKEY_LOCAL_MACHINE, kBase, KEY_SET_VALUE);
  // An arbitrary handle value that the test never opened, used to reach the ERROR_INVALID_HANDLE
  // answers.
  HKEY bogus = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x4242));
  // Four bytes, half of Small's eight, so any case that copies Small's data must answer
  // ERROR_MORE_DATA.
  BYTE buf[4];
  DWORD size = sizeof buf, type = 0;
  char16_t name[256];
  DWORD nameSize = 256;
  // Two characters cannot hold Child plus its NUL, which need six, so this drives the
  // too-small-name case.
  DWORD tiny = 2;
  // The reserved cases pass this address: a non-null reserved pointer must be refused even though
  // it points at zero.
  DWORD reserved = 0;
  HKEY out = nullptr;
  // A 256-character key name and a 16384-character value name, lengths the cases expect refused
  // with ERROR_INVALID_PARAMETER.
  const std::u16string longName(256, u'k');
  const std::u16string longValueName(16384, u'v');
  const BYTE one = 1;

  // Each case carries a label for the failure message, one registry call in a lambda that captures
  // the locals above by reference, and the status that call must return.
  struct Case {
    const char* what;
    std::function<LSTATUS()> call;
    LSTATUS expect;
  };
  const Case cases[] = {
      {"open missing key", [&] { return RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nope", 0, KEY_READ, &out); },
       ERROR_FILE_NOT_FOUND},
      {"open missing below a missing key", [&] { return RegOpenKeyExW(base, u"Nope\\Deeper", 0, KEY_READ, &out); },
       ERROR_FILE_NOT_FOUND},
      {"open without result", [&] { return RegOpenKeyExW(base, u"Child", 0, KEY_READ, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"open on unknown handle", [&] { return RegOpenKeyExW(bogus, u"Child", 0, KEY_READ, &out); },
       ERROR_INVALID_HANDLE},
      {"open with an empty name inside", [&] { return RegOpenKeyExW(base, u"Child\\\\X", 0, KEY_READ, &out); },
       ERROR_BAD_PATHNAME},
      {"open with a 256-character name", [&] { return RegOpenKeyExW(base, longName.c_str(), 0, KEY_READ, &out); },
       ERROR_INVALID_PARAMETER},
      {"create without subkey",
       [&] { return RegCreateKeyExW(base, nullptr, 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"create without result",
       [&] { return RegCreateKeyExW(base, u"X", 0, nullptr, 0, KEY_READ, nullptr, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"create below a read-only handle",
       [&] { return RegCreateKeyExW(readOnly, u"New", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr); },
       ERROR_ACCESS_DENIED},
      {"query missing value", [&] { return RegQueryValueExW(base, u"Nope", nullptr, &type, buf, &size); },
       ERROR_FILE_NOT_FOUND},
      {"query missing default value", [&] { return RegQueryValueExW(base, nullptr, nullptr, &type, buf, &size); },
       ERROR_FILE_NOT_FOUND},
      {"query with reserved set", [&] { return RegQueryValueExW(base, u"Small", &reserved, &type, buf, &size); },
       ERROR_INVALID_PARAMETER},
      {"query data without size", [&] { return RegQueryValueExW(base, u"Small", nullptr, &type, buf, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"query into too small a buffer", [&] { return RegQueryValueExW(base, u"Small", nullptr, &type, buf, &size); },
       ERROR_MORE_DATA},
      {"query on a write-only handle",
       [&] { return RegQueryValueExW(writeOnly, u"Small", nullptr, &type, nullptr, &size); }, ERROR_ACCESS_DENIED},
      {"query on unknown handle", [&] { return RegQueryValueExW(bogus, u"Small", nullptr, &type, nullptr, &size); },
       ERROR_INVALID_HANDLE},
      {"set without data but with a size", [&] { return RegSetValueExW(base, u"V", 0, REG_BINARY, nullptr, 4); },
       ERROR_INVALID_PARAMETER},
      {"set a 16384-character name",
       [&] { return RegSetValueExW(base, longValueName.c_str(), 0, REG_BINARY, &one, 1); }, ERROR_INVALID_PARAMETER},
      {"set on a read-only handle", [&] { return RegSetValueExW(readOnly, u"V", 0, REG_BINARY, &one, 1); },
       ERROR_ACCESS_DENIED},
      {"delete missing value", [&] { return RegDeleteValueW(base, u"Nope"); }, ERROR_FILE_NOT_FOUND},
      {"delete value on a read-only handle", [&] { return RegDeleteValueW(readOnly, u"Small"); },
       ERROR_ACCESS_DENIED},
      {"enumerate keys past the end",
       [&] { return RegEnumKeyExW(base, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr); },
       ERROR_NO_MORE_ITEMS},
      {"enumerate keys without a name buffer",
       [&] { return RegEnumKeyExW(base, 0, nullptr, &nameSize, nullptr, nullptr, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"enumerate keys into too small a name",
       [&] { return RegEnumKeyExW(base, 0, name, &tiny, nullptr, nullptr, nullptr, nullptr); }, ERROR_MORE_DATA},
      {"enumerate keys on a write-only handle",
       [&] { return RegEnumKeyExW(writeOnly, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr); },
       ERROR_ACCESS_DENIED},
      {"enumerate values past the end",
       [&] { return RegEnumValueW(base, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr); },
       ERROR_NO_MORE_ITEMS},
      {"enumerate values with reserved set",
       [&] { return RegEnumValueW(base, 0, name, &nameSize, &reserved, nullptr, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"enumerate values into too small data",
       [&] { return RegEnumValueW(base, 0, name, &nameSize, nullptr, &type, buf, &size); }, ERROR_MORE_DATA},
      {"delete missing key", [&] { return RegDeleteKeyW(base, u"Nope"); }, ERROR_FILE_NOT_FOUND},
      {"delete key without a name", [&] { return RegDeleteKeyW(base, nullptr); }, ERROR_INVALID_PARAMETER},
      {"delete a key that has subkeys", [&] { return RegDeleteKeyW(HKEY_LOCAL_MACHINE, kBase); },
       ERROR_ACCESS_DENIED},
      {"delete a hive root", [&] { return RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""); }, ERROR_ACCESS_DENIED},
      {"delete missing tree", [&] { return RegDeleteTreeW(base, u"Nope"); }, ERROR_FILE_NOT_FOUND},
      {"delete a tree through a read-only handle", [&] { return RegDeleteTreeW(readOnly, nullptr); },
       ERROR_ACCESS_DENIED},
      {"query info with reserved set",
       [&] {
         // Reserved is the fourth argument here; pointing it at a zero must still be refused
         // before any counting is done.
         return RegQueryInfoKeyW(base, nullptr, nullptr, &reserved, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
       },
       ERROR_INVALID_PARAMETER},
      {"close unknown handle", [&] { return RegCloseKey(bogus); }, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    // The in/out sizes are reset before every case because earlier calls overwrite them. For
    // example, a MORE_DATA answer writes 8 into size, and without the reset the next case would
    // run with a buffer size other than the one its label describes.
    size = sizeof buf;
    nameSize = 256;
    tiny = 2;
    out = nullptr;
    EXPECT_EQ(c.call(), c.expect) << c.what;
    // A refused open or create must leave the result handle null rather than hand back a partly
    // made handle.
    EXPECT_EQ(out, nullptr) << c.what;
  }
  // None of the refusals changed anything.
  DWORD t = 0;
  std::vector<BYTE> data;
  EXPECT_EQ(get(base, u"Small", t, data), ERROR_SUCCESS);
  EXPECT_EQ(data, Bytes("12345678"));
  // Child is still the only subkey, so neither refused create added New or X.
  EXPECT_EQ(subKeyNames(base), std::vector<std::u16string>{u"Child"});
  EXPECT_EQ(valueNames(base), std::vector<std::u16string>{u"Small"});
}

// The size protocol: NULL data asks for the size; too small a buffer gets 234
// and the size needed, and is left alone.
TEST_F(RegistryTest, ValueSizeProtocol) {
  HKEY key = create(HKEY_LOCAL_MACHINE, kBase);
  // Twenty-one UTF-16 units including the explicit NUL, so the stored size is 42 bytes.
  const std::u16string text(u"C:\\Users\\Ann\\Dropbox\0", 21);
  ASSERT_EQ(set(key, u"FolderPath", REG_SZ, WideBytes(text)), ERROR_SUCCESS);
  const DWORD stored = 42;

  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"FolderPath", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, stored);
  EXPECT_EQ(type, REG_SZ);

  // Buffers of 0, 1 and 41 bytes all fall short of 42. Each must answer ERROR_MORE_DATA, report 42
  // and REG_SZ, and leave every 0xCC byte in place, so any partial copy would be caught.
  for (DWORD offered : {0u, 1u, stored - 1}) {
    std::vector<BYTE> buf(stored, 0xCC);
    size = offered;
    type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"FolderPath", nullptr, &type, buf.data(), &size), ERROR_MORE_DATA) << offered;
    EXPECT_EQ(size, stored) << offered;
    EXPECT_EQ(type, REG_SZ) << offered;
    EXPECT_EQ(buf, std::vector<BYTE>(stored, 0xCC)) << offered;
  }
  // An exact fit and a buffer 100 bytes too large both succeed, and size is cut back to 42 rather
  // than left at the capacity offered. Bytes past 42 are not checked.
  for (DWORD offered : {stored, stored + 100}) {
    std::vector<BYTE> buf(offered, 0xCC);
    size = offered;
    EXPECT_EQ(RegQueryValueExW(key, u"FolderPath", nullptr, &type, buf.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, stored);
    EXPECT_EQ(std::vector<BYTE>(buf.begin(), buf.begin() + stored), WideBytes(text));
  }
  // Neither size nor data: only the type, which is enough to test presence.
  type = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"FolderPath", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);

  // Enumeration follows the same protocol for data.
  char16_t name[32];
  DWORD nameSize = 32;
  // Three bytes of data room against 42 needed: the name fits but the data does not, so
  // enumeration must also answer MORE_DATA and report 42.
  size = 3;
  BYTE small[3];
  EXPECT_EQ(RegEnumValueW(key, 0, name, &nameSize, nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, stored);
  nameSize = 32;
  size = 0;
  // Null data with a size asks enumeration for sizes only. nameSize comes back as 10, the
  // characters of FolderPath without its NUL.
  EXPECT_EQ(RegEnumValueW(key, 0, name, &nameSize, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, stored);
  EXPECT_EQ(nameSize, 10u);
  EXPECT_EQ(std::u16string(name), u"FolderPath");
}

// A name needs room for its NUL; the size given back excludes it.
TEST_F(RegistryTest, EnumeratedNamesNeedRoomForTheirNul) {
  HKEY key = create(HKEY_LOCAL_MACHINE, kBase);
  // csbData000 is 10 characters and Flag is 4, so the buffers must offer 11 and 5 to leave room
  // for the NUL.
  create(key, u"csbData000");
  ASSERT_EQ(set(key, u"Flag", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  char16_t name[16];
  DWORD size = 10;  // the length itself: no room for the NUL
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  // Eleven fits the 10 characters plus the NUL, and size is given back as 10.
  size = 11;
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(std::u16string(name), u"csbData000");
  // The same rule applies to value names: 4 fails for Flag and 5 succeeds.
  size = 4;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  size = 5;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Flag");
}

// Every type keeps its exact bytes, whether or not they are well formed for
// the type, and after the store is closed and opened again.
TEST_F(RegistryTest, ValuesKeepTypeAndExactBytes) {
  struct Case {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
  };
  // Some data is malformed for its type: a string without NUL, an odd byte count under REG_SZ, a
  // two-byte DWORD, data under REG_NONE and an undefined type number. None may be padded, trimmed
  // or rejected. Big checks that a value over 65535 bytes round-trips, and the last case, with the
  // empty name, is the default value.
  const Case cases[] = {
      {u"Sz", REG_SZ, WideBytes(std::u16string(u"Yes\0", 4))},
      {u"SzWithoutNul", REG_SZ, WideBytes(u"No")},
      {u"SzOddLength", REG_SZ, {'a', 0, 'b'}},
      {u"SzEmpty", REG_SZ, {}},
      {u"Expand", REG_EXPAND_SZ, WideBytes(std::u16string(u"%ProgramFiles%\\Lockvane\0", 25))},
      {u"Multi", REG_MULTI_SZ, WideBytes(std::u16string(u"one\0two\0\0", 9))},
      {u"Dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {u"ShortDword", REG_DWORD, {0x01, 0x02}},
      {u"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0x80}},
      {u"Binary", REG_BINARY, {0x00, 0xFF, 0x00, 0x10, 0x80}},
      {u"Big", REG_BINARY, std::vector<BYTE>(70000, 0xA5)},
      {u"None", REG_NONE, {}},
      {u"NoneWithData", REG_NONE, {9, 8, 7}},
      {u"Unknown", 0x12345, {1}},
      {u"", REG_SZ, WideBytes(std::u16string(u"default\0", 8))},
  };
  HKEY key = create(HKEY_LOCAL_MACHINE, kBase);
  // ASSERT stops the test at the first refused write, so the checks never run against a partly
  // filled key.
  for (const auto& c : cases) ASSERT_EQ(set(key, c.name, c.type, c.data), ERROR_SUCCESS);

  // Reads every case back by its name and compares type and bytes. It runs once on the live handle
  // and once after the store is opened again.
  auto check = [&](HKEY k) {
    for (const auto& c : cases) {
      DWORD type = 0;
      std::vector<BYTE> data;
      ASSERT_EQ(get(k, c.name, type, data), ERROR_SUCCESS);
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(data, c.data);
    }
  };
  check(key);
  // Reopen the store from disk by pointing the machine folder away and back.
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  auto other = m_machine / "other";
  setenv("LOCKVANE_MACHINE", other.c_str(), 1);
  // Under the other folder the key is missing, which shows the lookup follows LOCKVANE_MACHINE
  // rather than a copy held by the handle.
  EXPECT_EQ(open(HKEY_LOCAL_MACHINE, kBase, KEY_READ, ERROR_FILE_NOT_FOUND), nullptr);
  setenv("LOCKVANE_MACHINE", m_machine.c_str(), 1);
  // The handle is opened after switching back, so its reads come from the store found in the
  // original folder.
  check(open(HKEY_LOCAL_MACHINE, kBase, KEY_READ));
  // The default value is reachable by NULL as well as by "".
  DWORD type = 0;
  std::vector<BYTE> data;
  // The default value was written under the empty name and is read here through nullptr.
  EXPECT_EQ(get(open(HKEY_LOCAL_MACHINE, kBase, KEY_READ), nullptr, type, data), ERROR_SUCCESS);
  EXPECT_EQ(data, WideBytes(std::u16string(u"default\0", 8)));
}

// A key made under one spelling is found under any other casing, and later listings show the
// spelling used first, for keys and values alike.
TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheFirstSpelling) {
  HKEY first = create(HKEY_LOCAL_MACHINE, u"Software\\Quelmar\\CloudSyncSafetybox");
  ASSERT_EQ(set(first, u"MountPoint", REG_SZ, WideBytes(std::u16string(u"M:\0", 3))), ERROR_SUCCESS);

  HKEY again = nullptr;
  DWORD disposition = 0;
  // Same path in other casing: the disposition must say the existing key was opened, not that a
  // new one was created.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QUELMAR\\cloudsyncsafetybox", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &again, &disposition),
            ERROR_SUCCESS);
  m_open.push_back(again);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // Writing MOUNTPOINT replaces the existing value rather than adding a second one. The data
  // becomes Q: while the name keeps its first spelling.
  ASSERT_EQ(set(again, u"MOUNTPOINT", REG_SZ, WideBytes(std::u16string(u"Q:\0", 3))), ERROR_SUCCESS);

  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_EQ(get(first, u"mountpoint", type, data), ERROR_SUCCESS);
  EXPECT_EQ(data, WideBytes(std::u16string(u"Q:\0", 3)));
  EXPECT_EQ(valueNames(first), std::vector<std::u16string>{u"MountPoint"});
  // Parents opened under other casings still list the subkey spellings first written.
  EXPECT_EQ(subKeyNames(open(HKEY_LOCAL_MACHINE, u"software", KEY_READ)), std::vector<std::u16string>{u"Quelmar"});
  EXPECT_EQ(subKeyNames(open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\quelmar", KEY_READ)),
            std::vector<std::u16string>{u"CloudSyncSafetybox"});
  // Deletion also matches without case, leaving the key with no values.
  EXPECT_EQ(RegDeleteValueW(first, u"MOUNTpoint"), ERROR_SUCCESS);
  EXPECT_TRUE(valueNames(first).empty());
}

// Subkeys come sorted as Windows sorts them (upper-cased), values in the
// order they were first written; the order does not change between passes.
TEST_F(RegistryTest, EnumerationOrderIsStable) {
  HKEY key = create(HKEY_LOCAL_MACHINE, kBase);
  for (const char16_t* name : {u"b", u"_x", u"A", u"csbUData001", u"C", u"csbData008"}) create(key, name);
  // Compared upper-cased, underscore (0x5F) sorts after every letter, so _x comes last, and
  // csbData008 precedes csbUData001 because D comes before U. A case-sensitive order would instead
  // put C before b.
  const std::vector<std::u16string> keys = {u"A", u"b", u"C", u"csbData008", u"csbUData001", u"_x"};
  EXPECT_EQ(subKeyNames(key), keys);
  // A second pass must give the identical order.
  EXPECT_EQ(subKeyNames(key), keys);

  for (const char16_t* name : {u"z", u"a", u"m"}) ASSERT_EQ(set(key, name, REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(set(key, u"Z", REG_DWORD, {2, 0, 0, 0}), ERROR_SUCCESS);  // rewriting keeps the place
  // The listed name stays z, the first spelling, even though Z rewrote it.
  EXPECT_EQ(valueNames(key), (std::vector<std::u16string>{u"z", u"a", u"m"}));
  ASSERT_EQ(RegDeleteValueW(key, u"a"), ERROR_SUCCESS);
  ASSERT_EQ(set(key, u"a", REG_DWORD, {3, 0, 0, 0}), ERROR_SUCCESS);  // back, at the end
  EXPECT_EQ(valueNames(key), (std::vector<std::u16string>{u"z", u"m", u"a"}));
}

TEST_F(RegistryTest, DeletingKeysAndTrees) {
  HKEY top = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree");
  // A multi-level name makes the missing intermediate keys a and b as well.
  HKEY deep = create(top, u"a\\b\\c");
  ASSERT_EQ(set(deep, u"v", REG_BINARY, {1}), ERROR_SUCCESS);
  create(top, u"a\\sibling");
  ASSERT_EQ(set(top, u"kept", REG_BINARY, {2}), ERROR_SUCCESS);

  // One level at a time: a key with subkeys stays.
  EXPECT_EQ(RegDeleteKeyW(top, u"a\\b"), ERROR_ACCESS_DENIED);
  // The leaf can be deleted through a multi-level name, which leaves b with no subkeys.
  EXPECT_EQ(RegDeleteKeyW(top, u"a\\b\\c"), ERROR_SUCCESS);
  EXPECT_EQ(subKeyNames(open(top, u"a\\b", KEY_READ)), std::vector<std::u16string>{});
  // A handle to a deleted key reports it.
  DWORD type = 0;
  std::vector<BYTE> data;
  // deep still refers to the deleted c. Reads, writes and creates through it answer
  // ERROR_KEY_DELETED, not ERROR_INVALID_HANDLE.
  EXPECT_EQ(get(deep, u"v", type, data), ERROR_KEY_DELETED);
  EXPECT_EQ(set(deep, u"v", REG_BINARY, {1}), ERROR_KEY_DELETED);
  HKEY below = nullptr;
  EXPECT_EQ(RegCreateKeyExW(deep, u"x", 0, nullptr, 0, KEY_READ, nullptr, &below, nullptr), ERROR_KEY_DELETED);

  // A whole tree, values included; the name may start with a backslash.
  create(top, u"a\\b\\c2\\d");
  // Removes a together with b, c2, d and sibling beneath it. The value kept on top itself
  // survives.
  EXPECT_EQ(RegDeleteTreeW(top, u"\\a"), ERROR_SUCCESS);
  EXPECT_EQ(open(top, u"a", KEY_READ, ERROR_FILE_NOT_FOUND), nullptr);
  EXPECT_EQ(get(top, u"kept", type, data), ERROR_SUCCESS);

  // With no name, everything below the key goes and the key stays.
  create(top, u"x\\y");
  EXPECT_EQ(RegDeleteTreeW(top, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(subKeyNames(top).empty());
  EXPECT_TRUE(valueNames(top).empty());
  // Unlike the named form, the nameless form also removes top's own values, so kept is gone.
  EXPECT_EQ(get(top, u"kept", type, data), ERROR_FILE_NOT_FOUND);
  // top itself still opens by its full path after its contents are cleared.
  open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree", KEY_READ);

  // A key created again after deletion is a new, empty key.
  HKEY fresh = create(top, u"a\\b\\c");
  EXPECT_TRUE(valueNames(fresh).empty());
  // The old handle stays bound to the deleted key and does not follow the new key made at the same
  // path.
  EXPECT_EQ(get(deep, u"v", type, data), ERROR_KEY_DELETED);
}

TEST_F(RegistryTest, QueryInfoCountsAndLongestNames) {
  // A mock clock is installed for this scope; the key's last-write time must equal exactly the
  // value the clock was built with.
  auto clock = std::make_shared<lockvane::clock::MockClock>(133536836967890000LL);
  lockvane::clock::ScopedClock scope(clock);
  HKEY key = create(HKEY_LOCAL_MACHINE, kBase);
  create(key, u"Short");
  // Longer名前 is 8 UTF-16 units, longer than Short's 5.
  create(key, u"Longer名前");
  // Three hundred zero bytes outweigh the 6 bytes of 名前 plus its NUL, so the largest data size is
  // 300.
  ASSERT_EQ(set(key, u"n", REG_BINARY, std::vector<BYTE>(300)), ERROR_SUCCESS);
  ASSERT_EQ(set(key, u"Name", REG_SZ, WideBytes(std::u16string(u"名前\0", 3))), ERROR_SUCCESS);

  // maxClass starts at 9 so that the expected 0 proves the call wrote it.
  DWORD subKeys = 0, maxSubKey = 0, maxClass = 9, values = 0, maxValueName = 0, maxValue = 0;
  FILETIME written{};
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, &maxClass, &values, &maxValueName,
                             &maxValue, nullptr, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 2u);
  EXPECT_EQ(maxSubKey, 8u);  // characters
  EXPECT_EQ(maxClass, 0u);
  EXPECT_EQ(values, 2u);
  // Name, at 4 characters, outruns n, at 1.
  EXPECT_EQ(maxValueName, 4u);
  EXPECT_EQ(maxValue, 300u);  // bytes
  EXPECT_EQ(lockvane::clock::FileTimeValue(written), 133536836967890000ULL);

  // The UTF-8 call measures what it hands out.
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxValueName,
                             &maxValue, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(maxSubKey, 12u);  // "Longer" + two 3-byte characters
  // The largest value is binary and is not converted, so its size stays 300 under the UTF-8 call.
  EXPECT_EQ(maxValue, 300u);
}

// The UTF-8 calls convert names and string data, and only string data.
TEST_F(RegistryTest, AnsiCallsConvertStrings) {
  HKEY key = nullptr;
  // The A calls take UTF-8 names, and the value names they write are read back through the UTF-16
  // helpers below.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lockvane4",
                            0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  m_open.push_back(key);
  const char withNul[] = "Grüße";  // 7 bytes and the NUL
  // With its NUL, 8 UTF-8 bytes become 6 UTF-16 units, or 12 bytes, and the NUL is kept.
  ASSERT_EQ(RegSetValueExA(key, "NSIS:Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(withNul), sizeof withNul),
            ERROR_SUCCESS);
  // Seven bytes, the same text without its NUL, are stored without a NUL.
  ASSERT_EQ(RegSetValueExA(key, "NoNul", 0, REG_SZ, reinterpret_cast<const BYTE*>(withNul), 7), ERROR_SUCCESS);
  // REG_BINARY data keeps the 7 UTF-8 bytes unconverted.
  ASSERT_EQ(RegSetValueExA(key, "Bin", 0, REG_BINARY, reinterpret_cast<const BYTE*>(withNul), 7), ERROR_SUCCESS);
  const char multi[] = "a\0ü\0";  // with the array's own NUL: two strings and the end
  // Six bytes (a, NUL, two bytes of ü, NUL and the array's NUL) become 5 UTF-16 units.
  ASSERT_EQ(RegSetValueExA(key, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi),
            ERROR_SUCCESS);
  // A UTF-8 value name whose REG_DWORD data passes through as four bytes.
  ASSERT_EQ(RegSetValueExA(key, "Schlüssel", 0, REG_DWORD, reinterpret_cast<const BYTE*>("\x05\0\0\0"), 4),
            ERROR_SUCCESS);

  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_EQ(get(key, u"NSIS:Language", type, data), ERROR_SUCCESS);
  EXPECT_EQ(data, WideBytes(std::u16string(u"Grüße\0", 6)));
  ASSERT_EQ(get(key, u"NoNul", type, data), ERROR_SUCCESS);
  EXPECT_EQ(data, WideBytes(u"Grüße"));
  ASSERT_EQ(get(key, u"Bin", type, data), ERROR_SUCCESS);
  EXPECT_EQ(data, Bytes(std::string_view(withNul, 7)));
  ASSERT_EQ(get(key, u"Multi", type, data), ERROR_SUCCESS);
  EXPECT_EQ(data, WideBytes(std::u16string(u"a\0ü\0\0", 5)));
  // The upper-cased name still finds the value written as Schlüssel.
  ASSERT_EQ(get(key, u"SCHLüSSEL", type, data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);

  // Reading back: sizes are of the UTF-8 form.
  DWORD size = 0;
  // The size reported is 8, the UTF-8 form with its NUL, not the 12 bytes held as UTF-16.
  ASSERT_EQ(RegQueryValueExA(key, "nsis:language", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof withNul);
  char buf[16] = {};
  // Five bytes fall short of 8, so MORE_DATA sets size to 8, and the next call reuses that size
  // and succeeds.
  size = 5;
  EXPECT_EQ(RegQueryValueExA(key, "NSIS:Language", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof withNul);
  ASSERT_EQ(RegQueryValueExA(key, "NSIS:Language", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(buf, withNul);

  // A value written through the UTF-16 call reads back as UTF-8.
  ASSERT_EQ(set(key, u"SetupVersion", REG_SZ, WideBytes(std::u16string(u"4.2.0 (測試)\0", 11))), ERROR_SUCCESS);
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(key, "SetupVersion", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
            ERROR_SUCCESS);
  // Eleven UTF-16 units become 15 UTF-8 bytes: 7 ASCII bytes, two 3-byte characters, the closing
  // parenthesis and the NUL.
  EXPECT_EQ(std::string(buf, size), std::string("4.2.0 (測試)\0", 15));

  // Enumeration hands out UTF-8 names.
  char name[32];
  DWORD nameSize = sizeof name;
  // Index 4 is Schlüssel, the fifth value written. The nameSize of 10 counts UTF-8 bytes, with ü
  // taking two, not characters.
  ASSERT_EQ(RegEnumValueA(key, 4, name, &nameSize, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::string(name, nameSize), "Schlüssel");
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\microsoft\\windows\\currentversion\\uninstall", 0, KEY_READ,
                          &parent),
            ERROR_SUCCESS);
  m_open.push_back(parent);
  nameSize = sizeof name;
  // The parent holds only the key created above, so index 0 returns it.
  ASSERT_EQ(RegEnumKeyExA(parent, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Lockvane4");
  EXPECT_EQ(RegDeleteValueA(key, "schlüssel"), ERROR_SUCCESS);
  // The tree delete empties Software of subkeys, which lets the one-level RegDeleteKeyA remove
  // Software itself.
  EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Microsoft"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software"), ERROR_SUCCESS);
}

TEST_F(RegistryTest, MemoryStoreStartsEmptyAndLeavesTheFileAlone) {
  HKEY key = create(HKEY_LOCAL_MACHINE, kBase);
  ASSERT_EQ(set(key, u"OnDisk", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  // Switching to the memory store drops the file store's handles and starts with no keys.
  lockvane::registry::UseMemoryStore(true);
  // Handles from the file store are gone with it.
  EXPECT_EQ(set(key, u"OnDisk", REG_DWORD, {2, 0, 0, 0}), ERROR_INVALID_HANDLE);
  // The key written to the file is not visible in the memory store.
  EXPECT_EQ(open(HKEY_LOCAL_MACHINE, kBase, KEY_READ, ERROR_FILE_NOT_FOUND), nullptr);
  HKEY memory = create(HKEY_LOCAL_MACHINE, kBase);
  ASSERT_EQ(set(memory, u"InMemory", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  // Back on the file store, only OnDisk is there: the in-memory write never reached the file.
  lockvane::registry::UseMemoryStore(false);
  EXPECT_EQ(valueNames(open(HKEY_LOCAL_MACHINE, kBase, KEY_READ)), std::vector<std::u16string>{u"OnDisk"});
  // Switching to memory again starts empty once more, so the earlier in-memory key is not kept.
  lockvane::registry::UseMemoryStore(true);
  EXPECT_EQ(open(HKEY_LOCAL_MACHINE, kBase, KEY_READ, ERROR_FILE_NOT_FOUND), nullptr);
}

TEST_F(RegistryTest, ClassesRootIsTheMachineClassesKey) {
  // A key made under HKEY_CLASSES_ROOT is expected below HKEY_LOCAL_MACHINE at SOFTWARE\Classes.
  HKEY clsid = create(HKEY_CLASSES_ROOT, u"CLSID\\{88778E82-296B-4c3f-87EF-99A0D1D77F41}");
  // Sets the default value through nullptr: 18 UTF-16 units including the NUL.
  ASSERT_EQ(set(clsid, nullptr, REG_SZ, WideBytes(std::u16string(u"LVShellIcon Class\0", 18))), ERROR_SUCCESS);
  // Part of the braced name is spelled in other case here, so this lookup also relies on
  // case-insensitive matching.
  HKEY same = open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\CLSID\\{88778E82-296B-4C3F-87EF-99A0D1D77F41}", KEY_READ);
  DWORD type = 0;
  std::vector<BYTE> data;
  // The default value written through nullptr reads back by the empty name.
  EXPECT_EQ(get(same, u"", type, data), ERROR_SUCCESS);
  EXPECT_EQ(data, WideBytes(std::u16string(u"LVShellIcon Class\0", 18)));
}

// There is one view: the 32- and 64-bit flags open the same keys.
TEST_F(RegistryTest, BothRegistryViewsAreOne) {
  HKEY key = nullptr;
  // Created through the 32-bit view flag with set-value rights only.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Google\\Drive", 0, nullptr, 0,
                            KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  m_open.push_back(key);
  ASSERT_EQ(set(key, u"InstallLocation", REG_SZ, WideBytes(std::u16string(u"C:\\Drive\0", 9))), ERROR_SUCCESS);
  // Opens with the 32-bit flag, the 64-bit flag and neither flag must all find the value written
  // through the 32-bit view.
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY, REGSAM{0}}) {
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(get(open(HKEY_LOCAL_MACHINE, u"Software\\Google\\Drive", KEY_READ | view), u"InstallLocation", type,
                  data),
              ERROR_SUCCESS)
        << view;
  }
}

}  // namespace
