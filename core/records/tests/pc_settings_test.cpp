/*
 * Tests the sealed PC settings record: its fixed byte layout, the AES sealing of registry values
 * under the built-in seal key, and how reading, loading, saving and binding a token behave on
 * missing, refused, mistagged, unbound and bound records. The fixture runs on an in-memory
 * registry with a mock clock pinned to kNow. It places the module file in a temporary program
 * folder, where the user log is read back. It also seeds the settings globals with non-default
 * values, so a test can tell whether a load touched them. Records are planted directly with
 * writeRecord, and the openssl command line and a stored golden value act as outside readers.
 */
#include "core/records/pc_settings.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include "core/keys/builtin_keys.h"
#include "core/keys/sealed_registry_value.h"
#include "core/keys/token_record.h"
#include "testsupport/machine_test.h"
#include "crypto/qmcrypt.h"
#include "platform/clock/mock_clock.h"
#include "platform/module/module_file.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_control.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace fs = std::filesystem;

namespace {

// 2026-03-09 07:05:04 UTC.
constexpr std::int64_t kNow = 1773039904;

class PcSettingsTest : public lockvane::test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Each test expects an empty store at the start (ReadAndLoadResults first sees
    // PC_SETTINGS_MISSING); TearDown switches the memory store off again.
    lockvane::registry::UseMemoryStore(true);
    fs::create_directories(m_dir / "program");
    // Points the module file name into m_dir/program, the same folder logLines reads
    // UserLogfile.log from, so the log written during a test is found there.
    lockvane::module::SetFileNameForTests((m_dir / "program" / "Lockvane4").c_str());
    // Pins the clock so WriteDefaultPcSettings stamps a known created time, which
    // ReadAndLoadResults checks against FileTimeFromUnixSeconds(kNow).
    m_clock->setUnixSeconds(kNow);
    // Non-default values such as flags 0xFFFF make an untouched load visible: after a missing
    // record, g_settingsFlags must still read 0xFFFF.
    g_pcSettings = PcSettings{7, 0xFFFF, 9, 9, 9};
  }
  void TearDown() override {
    // Undoes SetUp in reverse order; denied keys are cleared so a DenyKey in one test cannot
    // refuse reads in the next.
    lockvane::module::SetFileNameForTests(nullptr);
    lockvane::registry::ClearDeniedKeys();
    lockvane::registry::UseMemoryStore(false);
    MachineTest::TearDown();
  }

  // The user log's lines, without time stamps, CR LF or the byte-order mark.
  std::vector<std::string> logLines() const {
    // A missing log file leaves the stream failed and bytes empty, so the result is an empty
    // vector; the tests that expect no log lines rely on that.
    std::ifstream in(m_dir / "program" / "UserLogfile.log", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::u16string text;
    // Starts at 2 to skip the two-byte byte-order mark and joins each byte pair little-endian into
    // one UTF-16 unit; a trailing odd byte is dropped by the i + 1 bound.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<BYTE>(bytes[i]) | (static_cast<BYTE>(bytes[i + 1]) << 8)));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find(u"\r\n", start);
      const std::u16string line = text.substr(start, end - start);
      // Drops everything up to and including the first tab, the time stamp; a line without a tab
      // is kept whole because npos + 1 wraps to 0.
      lines.push_back(lockvane::text::Utf16ToUtf8(line.substr(line.find(u'\t') + 1)));
      start = end + 2;
    }
    return lines;
  }

  // Plants a record as the code under test finds it: serialized, sealed with the built-in seal key
  // and stored as LV4_DATA, the value name read back from the registry in
  // StoredValueOpensWithOpensslAsTheRecord. A failed ASSERT here returns only from this helper,
  // not from the test.
  static void writeRecord(const PcSettingsRecord& record) {
    BYTE bytes[PC_SETTINGS_RECORD_SIZE];
    SerializePcSettingsRecord(record, bytes);
    BYTE key[32];
    ASSERT_TRUE(GetBuiltInKey(BUILTIN_KEY_SEAL, key));
    ASSERT_EQ(WriteSealedRegistryValue(u"LV4_DATA", bytes, sizeof(bytes), key), 0u);
  }

  // A record that counts as bound: its nonzero identity (all 0x5A) lets LoadPcSettings answer 0,
  // while the all-zero identity of a default record gives PC_SETTINGS_NOT_BOUND. created = 1234
  // lets the save tests check that the time survives a save.
  static PcSettingsRecord boundRecord() {
    PcSettingsRecord record{};
    std::memcpy(record.tag, PC_SETTINGS_TAG, 8);
    std::memset(record.boundIdentity, 0x5A, 20);
    record.boundType = 0xA0;
    record.created = 1234;
    record.flags = QM_SETTING_DEFAULTS;
    record.OtpUnlockRetryLimit = 5;
    record.NormalTimeoutMinute = 60;
    return record;
  }

  // Reads the NSIS:Language string a save writes for the installer; a missing key or value, a
  // failed query or a non-REG_SZ type all give "", so "" means nothing was written.
  static std::string installerLanguage() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lockvane4", 0,
                      KEY_READ, &key) != 0)
      return "";
    char value[16] = {};
    DWORD size = sizeof(value);
    DWORD type = 0;
    const LONG r = RegQueryValueExA(key, "NSIS:Language", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return r == 0 && type == REG_SZ ? std::string(value) : "";
  }

  // Must stay declared before m_scopedClock: members initialize in declaration order, and
  // ScopedClock is given this clock.
  std::shared_ptr<lockvane::clock::MockClock> m_clock = std::make_shared<lockvane::clock::MockClock>();
  lockvane::clock::ScopedClock m_scopedClock{m_clock};
};

// Pins the serialized order: tag, 64 zero bytes, 20 identity bytes, type in 4 bytes, created in 8,
// flags 4, language 4, retry limit 2 and time-out 2, each little-endian, 116 bytes in all (232 hex
// digits). Parsing and serializing again must give the same bytes.
TEST(PcSettingsRecord, StoredLayout) {
  PcSettingsRecord record{};
  std::memcpy(record.tag, PC_SETTINGS_TAG, 8);
  for (int i = 0; i < 20; ++i) record.boundIdentity[i] = static_cast<BYTE>(0x10 + i);
  record.boundType = 0xA0;
  record.created = 0x0102030405060708ULL;
  record.flags = 0x213;
  record.dwLanguage = 2;
  record.OtpUnlockRetryLimit = 5;
  record.NormalTimeoutMinute = 0x1234;
  BYTE bytes[PC_SETTINGS_RECORD_SIZE];
  SerializePcSettingsRecord(record, bytes);
  const std::string expected = "514d4c56345f5043" + std::string(128, '0') +
                               "101112131415161718191a1b1c1d1e1f20212223" + "a0000000" + "0807060504030201" +
                               "13020000" + "02000000" + "0500" + "3412";
  EXPECT_EQ(lockvane::test::ToHex(bytes, sizeof(bytes)), expected);
  PcSettingsRecord back{};
  ParsePcSettingsRecord(bytes, &back);
  BYTE again[PC_SETTINGS_RECORD_SIZE];
  SerializePcSettingsRecord(back, again);
  EXPECT_EQ(std::memcmp(bytes, again, sizeof(bytes)), 0);
}

TEST_F(PcSettingsTest, SealedValuesUpToTheReadLimitComeBack) {
  BYTE key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<BYTE>(i);
  // Lengths run from empty through the record size of 116 up to SEALED_VALUE_MAX_PLAINTEXT; each
  // read allocates plain, which is freed with QMCrypt_Free before the next round.
  for (DWORD length : {0u, 1u, 116u, 240u, SEALED_VALUE_MAX_PLAINTEXT}) {
    std::vector<BYTE> data(length);
    for (DWORD i = 0; i < length; ++i) data[i] = static_cast<BYTE>(i * 13);
    ASSERT_EQ(WriteSealedRegistryValue(u"TEST_DATA", data.data(), length, key), 0u) << length;
    BYTE* plain = nullptr;
    DWORD plainLength = 0;
    ASSERT_EQ(ReadSealedRegistryValue(u"TEST_DATA", &plain, &plainLength, key), 0u) << length;
    ASSERT_EQ(plainLength, length);
    // An empty value is checked by its length only.
    if (length > 0) {
      EXPECT_EQ(std::memcmp(plain, data.data(), length), 0);
    }
    QMCrypt_Free(plain);
  }
}

// A refused write must leave the stored value as it was, so a 100-byte value is stored first and
// read back after two refused writes.
TEST_F(PcSettingsTest, SealedValueTooLongToReadBackIsRefused) {
  BYTE key[32] = {};
  // 2049 bytes are allocated so both refused lengths point at owned memory.
  std::vector<BYTE> data(2049, 1);
  ASSERT_EQ(WriteSealedRegistryValue(u"TEST_DATA", data.data(), 100, key), 0u);
  // 2048 bytes would pad to 2064 bytes of ciphertext: more than a read takes.
  EXPECT_EQ(WriteSealedRegistryValue(u"TEST_DATA", data.data(), 2048, key), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WriteSealedRegistryValue(u"TEST_DATA", data.data(), 2049, key), ERROR_INVALID_PARAMETER);
  BYTE* plain = nullptr;
  DWORD plainLength = 0;
  ASSERT_EQ(ReadSealedRegistryValue(u"TEST_DATA", &plain, &plainLength, key), 0u);
  EXPECT_EQ(plainLength, 100u);  // the earlier value is untouched
  QMCrypt_Free(plain);
}

// Read failures come back as distinct codes: nothing stored or another value name gives
// ERROR_FILE_NOT_FOUND, a different key gives 5064, and a denied registry key gives
// ERROR_ACCESS_DENIED.
TEST_F(PcSettingsTest, SealedValueReadErrors) {
  BYTE key[32] = {};
  BYTE other[32];
  std::memset(other, 0xEE, sizeof(other));
  BYTE* plain = nullptr;
  DWORD plainLength = 0;
  EXPECT_EQ(ReadSealedRegistryValue(u"TEST_DATA", &plain, &plainLength, key), ERROR_FILE_NOT_FOUND);
  const BYTE data[40] = {1, 2, 3};
  ASSERT_EQ(WriteSealedRegistryValue(u"TEST_DATA", data, sizeof(data), key), 0u);
  EXPECT_EQ(ReadSealedRegistryValue(u"OTHER_DATA", &plain, &plainLength, key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadSealedRegistryValue(u"TEST_DATA", &plain, &plainLength, other), 5064u);
  lockvane::registry::DenyKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar\\Lockvane4");
  EXPECT_EQ(ReadSealedRegistryValue(u"TEST_DATA", &plain, &plainLength, key), ERROR_ACCESS_DENIED);
  // A failed read leaves the output pointer null, so there is nothing to free.
  EXPECT_EQ(plain, nullptr);
}

// Checks the sealed value with an outside reader: the stored 128 bytes are the 116-byte record
// padded to the next 16-byte block, and openssl, given the built-in seal key and a zero IV, strips
// the padding back to PC_SETTINGS_RECORD_SIZE bytes.
TEST_F(PcSettingsTest, StoredValueOpensWithOpensslAsTheRecord) {
  if (!lockvane::test::HaveOpenssl()) GTEST_SKIP() << "openssl not installed";
  ASSERT_EQ(WriteDefaultPcSettings(), 0u);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar\\Lockvane4", 0, KEY_READ, &key), 0);
  BYTE value[256];
  DWORD size = sizeof(value);
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"LV4_DATA", nullptr, &type, value, &size), 0);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_BINARY);
  ASSERT_EQ(size, 128u);
  BYTE sealKey[32];
  ASSERT_TRUE(GetBuiltInKey(BUILTIN_KEY_SEAL, sealKey));
  const auto file = m_dir / "lv4_data.bin";
  lockvane::test::WriteBytes(file, value, size);
  const std::string plain =
      lockvane::test::ShellOutput("openssl enc -d -aes-256-cbc -K " + lockvane::test::ToHex(sealKey, 32) +
                                 " -iv 00000000000000000000000000000000 -in " + file.string());
  ASSERT_EQ(plain.size(), PC_SETTINGS_RECORD_SIZE);
  EXPECT_EQ(plain.substr(0, 8), "QMLV4_PC");
  // Offset 104 is 8 + 64 + 20 + 4 + 8 in the StoredLayout order, where flags begin; the 12 bytes
  // are flags 0x213, language 0, retry limit 5 and time-out 60 (0x3c), all little-endian.
  EXPECT_EQ(lockvane::test::ToHex(reinterpret_cast<const BYTE*>(plain.data()) + 104, 12), "130200000000000005003c00");
}

// The results that decide whether the shell writes defaults.
TEST_F(PcSettingsTest, ReadAndLoadResults) {
  PcSettingsRecord record{};
  EXPECT_EQ(ReadPcSettings(&record), PC_SETTINGS_MISSING);
  EXPECT_EQ(LoadPcSettings(), PC_SETTINGS_MISSING);
  EXPECT_EQ(g_settingsFlags, 0xFFFFu);  // globals untouched

  // A default record fills the globals but binds no identity, so the load answers
  // PC_SETTINGS_NOT_BOUND rather than 0 and the values below are still loaded.
  ASSERT_EQ(WriteDefaultPcSettings(), 0u);
  EXPECT_EQ(LoadPcSettings(), PC_SETTINGS_NOT_BOUND);
  EXPECT_EQ(g_settingsFlags, 0x213u);
  EXPECT_EQ(g_language, 0u);
  EXPECT_EQ(g_otpRetryLimit, 5);
  EXPECT_EQ(g_relockMinutes, 60);
  // created comes from the pinned clock converted to a FILETIME count, not from the Unix seconds
  // themselves.
  EXPECT_EQ(g_pcSettings.created, static_cast<ULONGLONG>(lockvane::clock::FileTimeFromUnixSeconds(kNow)));

  // A refused read is not a fresh machine: nothing may take it for one.
  lockvane::registry::DenyKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar\\Lockvane4");
  EXPECT_EQ(ReadPcSettings(&record), PC_SETTINGS_READ_DENIED);
  EXPECT_EQ(LoadPcSettings(), PC_SETTINGS_READ_DENIED);
  EXPECT_NE(PC_SETTINGS_READ_DENIED, PC_SETTINGS_MISSING);
  lockvane::registry::ClearDeniedKeys();

  writeRecord(boundRecord());
  EXPECT_EQ(LoadPcSettings(), 0u);
}

// A record with a foreign tag still reads with result 0, but every field comes back zero, so a
// load treats it as a record that binds nothing.
TEST_F(PcSettingsTest, WrongTagReadsAsEmpty) {
  PcSettingsRecord stored = boundRecord();
  std::memcpy(stored.tag, "QMLV4_XX", 8);
  writeRecord(stored);
  PcSettingsRecord record{};
  EXPECT_EQ(ReadPcSettings(&record), 0u);
  EXPECT_EQ(record.boundType, 0);
  EXPECT_EQ(record.flags, 0u);
  EXPECT_EQ(LoadPcSettings(), PC_SETTINGS_NOT_BOUND);
}

TEST_F(PcSettingsTest, SaveUnchangedWritesAndLogsNothing) {
  writeRecord(boundRecord());
  const PcSettings same{999, QM_SETTING_DEFAULTS, 0, 5, 60};  // the created time is not compared
  // Equal flags, language, retry limit and time-out give PC_SETTINGS_UNCHANGED: nothing is logged
  // and the installer value stays unset.
  EXPECT_EQ(SavePcSettings(&same), PC_SETTINGS_UNCHANGED);
  EXPECT_TRUE(logLines().empty());
  EXPECT_EQ(installerLanguage(), "");
}

TEST_F(PcSettingsTest, SaveLogsEachChangeInOrder) {
  writeRecord(boundRecord());
  // Every flag flipped, then the time-out and the retry limit.
  const PcSettings changed{0, QM_SETTING_DEFAULTS ^ 0x3BF, 0, 3, 15};
  EXPECT_EQ(SavePcSettings(&changed), 0u);
  const std::vector<std::string> expected = {
      "Setting QM_SETTING_TOKEN_NOTIFY to 0",         "Setting QM_SETTING_VDISK_NOTIFY to 0",
      "Setting QM_SETTING_HIDE_NOTIFY_ICON to 1",     "Setting QM_SETTING_UNLOCK_SHOWWND to 1",
      "Setting QM_SETTING_CLOUDSYNFLODER_DETECT to 0", "Setting QM_SETTING_REQUIRE_TOKEN_PASS to 1",
      "Setting QM_SETTING_REQUIRE_DELETE_PASS to 0",  "Setting QM_SETTING_OTP_UNLOCK_ENABLE to 1",
      "Setting QM_SETTING_OTP_UNLOCK_PROTECT to 1",   "Setting NormalTimeoutMinute to 15",
      "Setting OtpUnlockRetryLimit to 3",
  };
  EXPECT_EQ(logLines(), expected);
  PcSettingsRecord record{};
  ASSERT_EQ(ReadPcSettings(&record), 0u);
  EXPECT_EQ(record.flags, QM_SETTING_DEFAULTS ^ 0x3BF);
  EXPECT_EQ(record.OtpUnlockRetryLimit, 3);
  EXPECT_EQ(record.NormalTimeoutMinute, 15);
  // Fields outside PcSettings, the created time and the bound identity, keep what was stored.
  EXPECT_EQ(record.created, 1234u);
  EXPECT_EQ(record.boundIdentity[0], 0x5A);
  // Language stayed 0, yet the installer gets 1033: a save that writes also sets the installer
  // value, which the unchanged save above did not.
  EXPECT_EQ(installerLanguage(), "1033");
}

TEST_F(PcSettingsTest, LanguageChangeTellsTheInstaller) {
  const struct {
    DWORD language;
    const char* installer;
  } cases[] = {{1, "1028"}, {2, "2052"}, {0, "1033"}, {7, ""}};
  writeRecord(boundRecord());
  DWORD stored = 0;
  std::size_t lines = 0;
  for (const auto& c : cases) {
    // Start each case from an empty installer value.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lockvane4", 0,
                      KEY_ALL_ACCESS, &key) == 0) {
      RegDeleteValueA(key, "NSIS:Language");
      RegCloseKey(key);
    }
    const PcSettings settings{0, QM_SETTING_DEFAULTS, c.language, 5, 60};
    EXPECT_EQ(SavePcSettings(&settings), 0u) << c.language;
    const auto log = logLines();
    // Each save changes only the language, so each case adds exactly one line to the growing log.
    ASSERT_EQ(log.size(), ++lines);
    EXPECT_EQ(log.back(), "Setting dwLanguage to " + std::to_string(c.language));
    EXPECT_EQ(installerLanguage(), c.installer) << c.language;
    stored = c.language;
  }
  EXPECT_EQ(LoadPcSettings(), 0u);
  EXPECT_EQ(g_language, stored);
}

// A record that binds nothing refuses saves: nothing is written or logged, and the language loads
// back as 0.
TEST_F(PcSettingsTest, SaveBeforeBindingChangesNothing) {
  ASSERT_EQ(WriteDefaultPcSettings(), 0u);
  const PcSettings changed{0, QM_SETTING_DEFAULTS, 2, 5, 60};
  EXPECT_EQ(SavePcSettings(&changed), PC_SETTINGS_NOT_BOUND);
  EXPECT_TRUE(logLines().empty());
  EXPECT_EQ(LoadPcSettings(), PC_SETTINGS_NOT_BOUND);
  EXPECT_EQ(g_language, 0u);
}

// A refused read makes the save stop before it writes or logs anything.
TEST_F(PcSettingsTest, SaveWhenTheReadIsRefusedWritesNothing) {
  writeRecord(boundRecord());
  lockvane::registry::DenyKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar\\Lockvane4");
  const PcSettings changed{0, QM_SETTING_DEFAULTS, 2, 5, 60};
  EXPECT_EQ(SavePcSettings(&changed), PC_SETTINGS_READ_DENIED);
  EXPECT_TRUE(logLines().empty());
}

}  // namespace

namespace {

// The own identity (0x11) and the carried identity (0x22) differ, so a test can see which one
// binding stores.
TokenRecord keyToken(bool restored) {
  TokenRecord token;
  std::memcpy(token.tag, "QMLV4_TK", 8);
  std::memset(token.identity, 0x11, 20);
  token.type = 0xA0;
  token.restored = restored ? 1 : 0;
  std::memset(token.carriedIdentity, 0x22, 20);
  return token;
}

// An ordinary key binds its own identity and a restored one binds the identity it carries; binding
// keeps the default flags, and the PC then loads as bound.
TEST_F(PcSettingsTest, BindingStoresTheIdentityTheKeyAnswersTo) {
  const struct {
    bool restored;
    BYTE identityByte;
  } cases[] = {{false, 0x11}, {true, 0x22}};
  for (const auto& c : cases) {
    // The default record is written again each round, so the second bind starts from an unbound
    // PC.
    ASSERT_EQ(WriteDefaultPcSettings(), 0u);
    const TokenRecord token = keyToken(c.restored);
    ASSERT_EQ(BindTokenToPc(&token), 0u);
    PcSettingsRecord record{};
    ASSERT_EQ(ReadPcSettings(&record), 0u);
    for (BYTE b : record.boundIdentity) EXPECT_EQ(b, c.identityByte) << c.restored;
    EXPECT_EQ(record.boundType, 0xA0);
    EXPECT_EQ(record.flags, QM_SETTING_DEFAULTS);
    EXPECT_EQ(LoadPcSettings(), 0u);
  }
}

// Binding fails with PC_SETTINGS_MISSING when no record exists; over a stored record with a
// foreign tag it succeeds, and the result then loads as bound with the default flags.
TEST_F(PcSettingsTest, BindingNeedsARecordAndKeepsItsTag) {
  const TokenRecord token = keyToken(false);
  EXPECT_EQ(BindTokenToPc(&token), PC_SETTINGS_MISSING);
  PcSettingsRecord stored = boundRecord();
  std::memcpy(stored.tag, "garbage!", 8);
  writeRecord(stored);
  ASSERT_EQ(BindTokenToPc(&token), 0u);
  EXPECT_EQ(LoadPcSettings(), 0u);
  EXPECT_EQ(g_settingsFlags, QM_SETTING_DEFAULTS);
}

}  // namespace

namespace {

// An LV4_DATA value made outside this code (the openssl command line) with the
// default built-in keys.
TEST_F(PcSettingsTest, ReadsAValueMadeElsewhere) {
  // The golden file must hold exactly the 128 sealed bytes of one record.
  const fs::path golden = fs::path(LOCKVANE_TEST_DATA) / "golden_lv4_data.bin";
  std::ifstream in(golden, std::ios::binary);
  const std::string value((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(value.size(), 128u);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar\\Lockvane4", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            0);
  // Stored raw with RegSetValueExW, so only the reading path of the code under test touches this
  // value.
  ASSERT_EQ(RegSetValueExW(key, u"LV4_DATA", 0, REG_BINARY, reinterpret_cast<const BYTE*>(value.data()), 128), 0);
  RegCloseKey(key);

  EXPECT_EQ(LoadPcSettings(), 0u);
  // The expected values are the ones held in the golden file; a change of layout or seal key would
  // show up here as wrong fields or a failed load.
  EXPECT_EQ(g_pcSettings.created, 0x01DCAFB1F0000000ULL);
  EXPECT_EQ(g_settingsFlags, 0x2A5u);
  EXPECT_EQ(g_language, 2u);
  EXPECT_EQ(g_otpRetryLimit, 7);
  EXPECT_EQ(g_relockMinutes, 45);
  PcSettingsRecord record{};
  ASSERT_EQ(ReadPcSettings(&record), 0u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(record.boundIdentity[i], 0x30 + i);
  EXPECT_EQ(record.boundType, 0xA0);
}

}  // namespace
