#pragma once
// A console user's Dropbox client as the cloud tests of the whole program
// need it, in the user's profile on a scratch machine.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry/registry.h"
#include "platform/sessions/sessions.h"
#include "platform/shellfolders/shell_folders.h"
#include "platform/text/utf16.h"
#include "testsupport/temp_machine.h"

namespace lockvane::mainapp {

// The console user's profile on `machine` with a Dropbox client syncing
// `*sync`, as the client leaves it: its program, its uninstall entry and
// host.db.
inline void MakeDropboxClient(testing::TempMachine& machine, std::string* sync) {
  const std::string profile = machine.makeFolder("Users/lvuser");
  std::filesystem::create_directories(profile + "/Favorites");
  *sync = machine.makeFolder("Users/lvuser/Dropbox");
  const std::string bin = machine.makeFolder("Users/lvuser/AppData/Roaming/Dropbox/bin");
  std::ofstream(bin + "/Dropbox.exe") << "x";
  const std::string longPath = "\\\\?\\" + *sync;
  std::string encoded(4 * ((longPath.size() + 2) / 3) + 1, '\0');
  encoded.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                 reinterpret_cast<const unsigned char*>(longPath.data()),
                                 static_cast<int>(longPath.size())));
  std::ofstream(profile + "/AppData/Roaming/Dropbox/host.db") << "0123456789abcdef\n" << encoded << "\n";

  sessions::ImpersonateUser("lvuser");
  HKEY hive = nullptr;
  ASSERT_EQ(RegOpenCurrentUser(KEY_ALL_ACCESS, &hive), 0);
  ASSERT_EQ(shellfolders::PublishShellFolders(hive, text::Utf8ToUtf16(profile), 6), 0);
  HKEY uninstall = nullptr;
  ASSERT_EQ(RegCreateKeyExW(hive, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Dropbox", 0, nullptr,
                            0, KEY_SET_VALUE, nullptr, &uninstall, nullptr),
            0);
  const std::u16string location = text::Utf8ToUtf16(bin);
  ASSERT_EQ(RegSetValueExW(uninstall, u"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(location.c_str()),
                           static_cast<DWORD>((location.size() + 1) * 2)),
            0);
  RegCloseKey(uninstall);
  RegCloseKey(hive);
  sessions::ImpersonateUser("");
}

}  // namespace lockvane::mainapp
