/*
 * Tests RegisterScript, UnregisterScript and ExpandReplacements, plus type-library registration,
 * with a TempMachine in place for each test. Results are checked by comparing exported key trees
 * as text. kScript nests Item and the force-removed Fresh below two kNoRemove keys. That lets the
 * tests show replacement, the rewrite of a forced key, and removal that spares keys holding other
 * entries. They also show the failures from an unknown replacement and from a denied key.
 */
#include "platform/com/registrar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/com/type_library.h"
#include "platform/registry/registry_control.h"
#include "platform/win32/errors.h"
#include "testsupport/temp_machine.h"

namespace lockvane::com {
namespace {

class RegistrarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the machine hive is writable only by root";
  }

  // Creates the key path under HKLM and, when given, a value "Foreign". The byte count includes
  // the terminating null at two bytes per char16_t, e.g. "x" is 4 bytes.
  static void put(const char16_t* path, const char16_t* value = nullptr) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (value != nullptr) {
      const std::u16string text = value;
      ASSERT_EQ(RegSetValueExW(key, u"Foreign", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * 2)),
                ERROR_SUCCESS);
    }
    RegCloseKey(key);
  }

  // Only SOFTWARE\Test is exported, so the kNoRemove SOFTWARE key above it never shows.
  static std::string tree() { return registry::ExportTree(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test", "HKLM"); }

  testing::TempMachine m_machine;
};

// Root\Kept (kept on removal) > Item = "%WHO%" (value Path = "%PATH%%%")
// > Fresh (rewritten whole).
const RegistrarScript kScript = {
    {HKEY_LOCAL_MACHINE,
     {{u"SOFTWARE", KeyRule::kNoRemove, std::nullopt, {},
       {{u"Test", KeyRule::kNoRemove, std::nullopt, {},
         {{u"Item", KeyRule::kNormal, u"%WHO%", {{u"Path", u"%PATH%%%"}},
           {{u"Fresh", KeyRule::kForceRemove, u"new", {}, {}}}}}}}}}},
};
// PATH's value holds a "%" that must come out as it stands: "%PATH%%%" gives "/opt/%x%".
const Replacements kNames = {{u"WHO", u"me"}, {u"PATH", u"/opt/%x"}};

TEST_F(RegistrarTest, RegistersReplacesAndRewritesForcedKeysWhole) {
  // A stale subkey under the forced key; Fresh is deleted whole before it is written, so Stale
  // never appears.
  put(u"SOFTWARE\\Test\\Item\\Fresh\\Stale");
  ASSERT_EQ(RegisterScript(kScript, kNames), S_OK);
  EXPECT_EQ(tree(),
            "[HKLM\\SOFTWARE\\Test]\n"
            "[HKLM\\SOFTWARE\\Test\\Item]\n"
            "@=\"me\"\n"
            "\"Path\"=\"/opt/%x%\"\n"
            "[HKLM\\SOFTWARE\\Test\\Item\\Fresh]\n"
            "@=\"new\"\n");
  // A second registration writes the same tree, and Fresh is again rewritten without old subkeys.
  ASSERT_EQ(RegisterScript(kScript, kNames), S_OK);  // again: the same entries
  EXPECT_EQ(tree().find("Stale"), std::string::npos);
}

TEST_F(RegistrarTest, RemovalTakesBackOnlyWhatTheScriptWrote) {
  put(u"SOFTWARE\\Test\\Other", u"x");
  ASSERT_EQ(RegisterScript(kScript, kNames), S_OK);
  ASSERT_EQ(UnregisterScript(kScript, kNames), S_OK);
  // Item and Fresh are gone, Test stays as kNoRemove, and Other, which the script never wrote, is
  // untouched.
  EXPECT_EQ(tree(), "[HKLM\\SOFTWARE\\Test]\n[HKLM\\SOFTWARE\\Test\\Other]\n\"Foreign\"=\"x\"\n");
  ASSERT_EQ(UnregisterScript(kScript, kNames), S_OK);  // nothing left to remove is no failure

  // Something of another program below a plain key keeps the key; the
  // script's own values still go.
  ASSERT_EQ(RegisterScript(kScript, kNames), S_OK);
  // Another entry below the plain key Item.
  put(u"SOFTWARE\\Test\\Item\\Theirs", u"y");
  ASSERT_EQ(UnregisterScript(kScript, kNames), S_OK);
  // Item stays because Theirs lives below it, but its default "me" and its Path value are gone.
  // Fresh is removed.
  EXPECT_EQ(tree(),
            "[HKLM\\SOFTWARE\\Test]\n"
            "[HKLM\\SOFTWARE\\Test\\Item]\n"
            "[HKLM\\SOFTWARE\\Test\\Item\\Theirs]\n"
            "\"Foreign\"=\"y\"\n"
            "[HKLM\\SOFTWARE\\Test\\Other]\n"
            "\"Foreign\"=\"x\"\n");
}

TEST_F(RegistrarTest, UnknownReplacementsAndDeniedKeysFail) {
  // The list lacks PATH, which the script uses.
  EXPECT_EQ(RegisterScript(kScript, {{u"WHO", u"me"}}), E_INVALIDARG);
  std::u16string out;
  // A lone "%", an unclosed name after "%", and a name the list lacks.
  for (const char16_t* bad : {u"%", u"a%b", u"%NOPE%"}) EXPECT_FALSE(ExpandReplacements(bad, kNames, &out));
  // Traced: "%%" gives "%", "%WHO%" gives "me", "%%" gives "%", then "!", so the result is
  // "%me%!".
  ASSERT_TRUE(ExpandReplacements(u"%%%WHO%%%!", kNames, &out));
  EXPECT_EQ(out, u"%me%!");

  // The registry's access-denied result comes back through HRESULT_FROM_WIN32.
  registry::DenyKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test");
  EXPECT_EQ(RegisterScript(kScript, kNames), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  registry::ClearDeniedKeys();
}

TEST_F(RegistrarTest, TypeLibraryVersionKeyComesAndGoes) {
  const TypeLibraryInfo library{Guid("C798ECD2-99E1-45FA-A98D-18666BDB26CF"), 1, 0, u"TestLib"};
  // HELPDIR is derived from the module path as "/opt/lv".
  ASSERT_EQ(RegisterTypeLibrary(library, u"/opt/lv/libtest.so"), S_OK);
  EXPECT_EQ(registry::ExportTree(HKEY_CLASSES_ROOT, u"TypeLib", "HKCR"),
            "[HKCR\\TypeLib]\n"
            "[HKCR\\TypeLib\\{C798ECD2-99E1-45FA-A98D-18666BDB26CF}]\n"
            "[HKCR\\TypeLib\\{C798ECD2-99E1-45FA-A98D-18666BDB26CF}\\1.0]\n"
            "@=\"TestLib\"\n"
            "[HKCR\\TypeLib\\{C798ECD2-99E1-45FA-A98D-18666BDB26CF}\\1.0\\0]\n"
            "[HKCR\\TypeLib\\{C798ECD2-99E1-45FA-A98D-18666BDB26CF}\\1.0\\0\\win64]\n"
            "@=\"/opt/lv/libtest.so\"\n"
            "[HKCR\\TypeLib\\{C798ECD2-99E1-45FA-A98D-18666BDB26CF}\\1.0\\FLAGS]\n"
            "@=\"0\"\n"
            "[HKCR\\TypeLib\\{C798ECD2-99E1-45FA-A98D-18666BDB26CF}\\1.0\\HELPDIR]\n"
            "@=\"/opt/lv\"\n");
  ASSERT_EQ(UnregisterTypeLibrary(library), S_OK);
  // TypeLib stays as kNoRemove; the LIBID key goes once its only version has.
  EXPECT_EQ(registry::ExportTree(HKEY_CLASSES_ROOT, u"TypeLib", "HKCR"), "[HKCR\\TypeLib]\n");
}

}  // namespace
}  // namespace lockvane::com
