/*
 * Gives each registry test a new temporary machine folder named by LOCKVANE_MACHINE, the file
 * store and no denied keys, then after the test closes recorded handles, restores the variable and
 * deletes the folder. Handles from create and from successful open calls are pushed to m_open; a
 * test adds others by hand. The helpers wrap the Win32 calls the tests repeat: the two-call
 * size-then-data read, and enumeration by index until ERROR_NO_MORE_ITEMS.
 */
#pragma once
// A fresh machine folder per test, and small helpers over the Win32 calls.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_control.h"
#include "platform/win32/errors.h"

namespace lockvane::registry::testing {

// Each unit is emitted low byte first, the REG_SZ layout, so u"A" gives {0x41, 0x00}; no
// terminating NUL is added.
inline std::vector<BYTE> WideBytes(std::u16string_view s) {
  std::vector<BYTE> out;
  for (char16_t c : s) {
    out.push_back(static_cast<BYTE>(c & 0xFF));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  return out;
}

inline std::vector<BYTE> Bytes(std::string_view s) { return std::vector<BYTE>(s.begin(), s.end()); }

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests write the machine hive, as the system does; the rules for
    // other users are checked from root by switching user in a child.
    if (geteuid() != 0) GTEST_SKIP() << "the machine hive is writable only by root";
    // The previous value is saved so that TearDown can restore it, or unset the variable if there
    // was none.
    const char* v = std::getenv("LOCKVANE_MACHINE");
    m_saved = v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    // mkdtemp fills in the X's in place, so the array must be writable, and the array then holds
    // the folder path.
    char tmpl[] = "/tmp/lv-registry-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_machine = tmpl;
    setenv("LOCKVANE_MACHINE", tmpl, 1);
    // Selects the file store in the new folder in case an earlier test left the memory store on.
    UseMemoryStore(false);
    ClearDeniedKeys();
  }

  void TearDown() override {
    // An empty path means SetUp skipped or failed before making the folder, so there is nothing to
    // undo.
    if (m_machine.empty()) return;
    // The handles are closed before the store is reset and the folder removed.
    for (HKEY k : m_open) RegCloseKey(k);
    ClearDeniedKeys();
    UseMemoryStore(false);
    if (m_saved)
      setenv("LOCKVANE_MACHINE", m_saved->c_str(), 1);
    else
      unsetenv("LOCKVANE_MACHINE");
    std::filesystem::remove_all(m_machine);
  }

  // Creates (or opens) a key with full access; closed at the end of the test.
  HKEY create(HKEY root, const char16_t* path) {
    HKEY key = nullptr;
    LSTATUS rc = RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    EXPECT_EQ(rc, ERROR_SUCCESS);
    if (rc == ERROR_SUCCESS) m_open.push_back(key);
    return key;
  }

  HKEY open(HKEY root, const char16_t* path, REGSAM access, LSTATUS expect = ERROR_SUCCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(root, path, 0, access, &key), expect);
    // A handle is recorded only when one came back, so an expected failure adds nothing.
    if (key != nullptr) m_open.push_back(key);
    return key;
  }

  static LSTATUS set(HKEY key, const char16_t* name, DWORD type, const std::vector<BYTE>& data) {
    return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
  }

  // The stored type and bytes of a value, or the error.
  static LSTATUS get(HKEY key, const char16_t* name, DWORD& type, std::vector<BYTE>& data) {
    DWORD size = 0;
    LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    // The buffer is filled with a marker byte and then cut to the size the second call reports.
    data.assign(size, 0xCC);
    rc = RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
    data.resize(size);
    return rc;
  }

  std::vector<std::u16string> subKeyNames(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
      char16_t name[256];
      // The size is reset on every pass, because a successful call overwrites it with the name
      // length.
      DWORD size = 256;
      LSTATUS rc = RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(rc, ERROR_SUCCESS);
      if (rc != ERROR_SUCCESS) break;
      // size now holds the name length without the NUL, so the name is built from exactly that
      // many units.
      names.emplace_back(name, size);
    }
    return names;
  }

  std::vector<std::u16string> valueNames(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
      char16_t name[256];
      DWORD size = 256;
      LSTATUS rc = RegEnumValueW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(rc, ERROR_SUCCESS);
      if (rc != ERROR_SUCCESS) break;
      names.emplace_back(name, size);
    }
    return names;
  }

  std::filesystem::path m_machine;
  std::optional<std::string> m_saved;
  std::vector<HKEY> m_open;
};

}  // namespace lockvane::registry::testing
