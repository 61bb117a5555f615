#include "mainapp/strings/main_program_strings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/utf16.h"

namespace lockvane::mainapp {
namespace {

TEST(LanguageStringOffset, ChineseTablesByNumberEverythingElseEnglish) {
  const struct {
    DWORD language;
    int offset;
  } cases[] = {{1, 0}, {2, 2000}, {0, 1000}, {3, 1000}, {1033, 1000}, {0xFFFFFFFF, 1000}};
  for (const auto& c : cases) EXPECT_EQ(LanguageStringOffset(c.language), c.offset) << c.language;
}

TEST(EnglishStrings, OneNonEmptyTextPerNumberInTheEnglishRange) {
  std::set<int> seen;
  for (const auto& entry : EnglishStrings()) {
    EXPECT_GE(entry.id, kFirstTextNumber + kEnglishOffset);
    EXPECT_LE(entry.id, kLastTextNumber + kEnglishOffset);
    EXPECT_TRUE(seen.insert(entry.id).second) << "twice: " << entry.id;
    EXPECT_NE(entry.text[0], '\0') << entry.id;
  }
}

// Texts whose line breaks, quotes, backslashes and blanks are easy to get
// wrong when typing them.
TEST(EnglishStrings, TextsKeepTheirBreaksQuotesBackslashesAndBlanks) {
  RegisterMainProgramStrings();
  const struct {
    int base;
    const char16_t* text;
  } cases[] = {
      {3029, u"Safetybox [%c:] is failed to be locked.\nClose all programs those using files on drive [%c:], including the Explorer.exe."},
      {3050, u"New  :"},
      {3110, u"Attention!\n\nThe data in the Safetybox will be lost on Safetybox deletion. Are you sure to delete the safetybox?"},
      {3118, u"Welcome to Lockvane! \nPlease set a master password to protect the Dongle in the first usage. It is used to recover your data in emergency. Please keep the password carefully."},
      {3230, u"The Cloud Safetybox of %s is opened successfully. Its location is %c:\\%s"},
      {3234, u"Lockvane will open the Safetybox to disk \"%s\" first, you can select another drive letter here."},
      {3278, u"Preserve encrypted files in \\%s."},
      {3284, u"This Cloud Safetybox has been created "},
      {3294, u"With Lockvane Viewer APP, you are able to:\n> Unlock Lockvane by your phone.\n> Read files in cloud safetybox on your phone."},
      {3307, u"Time Left Of Lock Hint: %d h %d min %d s "},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadMainText(c.base, 0), c.text) << c.base;
}

// Only the conversions the program's formatter knows, so a text never asks
// for an argument of a kind its caller cannot give.
TEST(EnglishStrings, FormatsUseOnlyIntegersStringsAndCharacters) {
  for (const auto& entry : EnglishStrings()) {
    std::string text = entry.text;
    for (std::size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i + 2)) {
      ASSERT_LT(i + 1, text.size()) << entry.id;
      EXPECT_NE(std::string("dsc%").find(text[i + 1]), std::string::npos) << entry.id << ": " << text;
    }
  }
}

// The conversions of a text in order ("%%" is a literal, not a conversion).
std::vector<std::string> Conversions(const std::string& text) {
  std::vector<std::string> found;
  const std::regex conversion(R"(%(%|l?[a-zA-Z]))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), conversion); it != std::sregex_iterator(); ++it) {
    if ((*it)[1] != "%") found.push_back((*it)[0]);
  }
  return found;
}

struct Language {
  const char* name;
  DWORD setting;
  std::span<const lockvane::mfc::StringEntry> (*table)();
};
const Language kChinese[] = {{"zh-Hant", 1, TraditionalChineseStrings}, {"zh-Hans", 2, SimplifiedChineseStrings}};

std::map<int, std::string> ByBase(std::span<const lockvane::mfc::StringEntry> table, int offset) {
  std::map<int, std::string> texts;
  for (const auto& entry : table) {
    EXPECT_TRUE(texts.emplace(entry.id - offset, entry.text).second) << "twice: " << entry.id;
  }
  return texts;
}

// Each Chinese table holds every English number in its own range, never
// empty and never the untranslated English sentence.
TEST(ChineseStrings, EveryEnglishNumberHasItsOwnCopyInTheRange) {
  const auto english = ByBase(EnglishStrings(), kEnglishOffset);
  for (const auto& language : kChinese) {
    SCOPED_TRACE(language.name);
    const int offset = LanguageStringOffset(language.setting);
    const auto translated = ByBase(language.table(), offset);
    for (const auto& [base, text] : english) {
      auto it = translated.find(base);
      if (it == translated.end()) {
        ADD_FAILURE() << base << " has no copy: " << text;
        continue;
      }
      EXPECT_FALSE(it->second.empty()) << base;
      // Names and codes stay as they are; a sentence of three words or more is translated.
      if (std::count(text.begin(), text.end(), ' ') >= 2 && text.find("Lockvane %d") == std::string::npos &&
          text != "Lockvane 4") {
        EXPECT_NE(it->second, text) << base << " is still English";
      }
    }
    // Copies may run ahead of the English (texts of windows still being
    // built), but never outside the main program's range.
    for (const auto& [base, text] : translated) {
      EXPECT_GE(base, kFirstTextNumber) << language.name;
      EXPECT_LE(base, kLastTextNumber) << language.name;
    }
  }
}

// A copy whose conversions differ from the English in kind or order would
// read its arguments wrongly (a string as a number, a character as a pointer).
TEST(ChineseStrings, ConversionsMatchTheEnglishInKindAndOrder) {
  const auto english = ByBase(EnglishStrings(), kEnglishOffset);
  for (const auto& language : kChinese) {
    for (const auto& [base, text] : ByBase(language.table(), LanguageStringOffset(language.setting))) {
      auto it = english.find(base);
      if (it == english.end()) continue;
      EXPECT_EQ(Conversions(text), Conversions(it->second)) << language.name << " " << base << ": " << text;
    }
  }
}

TEST(ChineseStrings, ConversionsAreReadInOrder) {
  EXPECT_EQ(Conversions("%s and %c:\\%s, 100%% %d %ls"), (std::vector<std::string>{"%s", "%c", "%s", "%d", "%ls"}));
  EXPECT_NE(Conversions("%c %s"), Conversions("%s %c"));
}

// The loaded text follows the setting; a language without a copy of a number
// shows nothing rather than another language's text.
TEST(MainProgramStrings, EachSettingLoadsItsOwnCopy) {
  RegisterMainProgramStrings();
  EXPECT_EQ(LoadMainText(3090, 0), u"Incorrect password!");
  EXPECT_EQ(LoadMainText(3090, 1), u"密碼錯誤！");
  EXPECT_EQ(LoadMainText(3090, 2), u"密码错误！");
  EXPECT_EQ(LoadMainText(3090, 9), u"Incorrect password!");
  EXPECT_EQ(LoadMainText(3230, 1), u"%s 的雲端保險箱已開啟，位置為 %c:\\%s");
  EXPECT_TRUE(LoadMainText(kLastTextNumber + 1, 1).empty());
  EXPECT_TRUE(LoadMainText(kLastTextNumber + 1, 2).empty());
}

// The language combo's items read the same whatever the language.
TEST(MainProgramStrings, LanguageNamesCarryNoOffset) {
  RegisterMainProgramStrings();
  std::u16string text;
  ASSERT_TRUE(lockvane::mfc::LoadString(kLanguageNameEnglish, text));
  EXPECT_EQ(text, u"English");
  ASSERT_TRUE(lockvane::mfc::LoadString(kLanguageNameTraditional, text));
  EXPECT_EQ(text, u"繁中(Trad. Chinese)");
  ASSERT_TRUE(lockvane::mfc::LoadString(kLanguageNameSimplified, text));
  EXPECT_EQ(text, u"简中(Simp. Chinese)");
}

// Every text number the program's code names (outside comments) has a text
// in every language, so no window or message of the shell, the dialogs or the
// workers of the core shows up empty.
TEST(MainProgramStrings, EveryNumberTheProgramUsesHasATextInEveryLanguage) {
  RegisterMainProgramStrings();
  const std::filesystem::path source(LOCKVANE_SOURCE_DIR);
  const std::regex comments(R"(//[^\n]*|/\*[\s\S]*?\*/)");
  const std::regex number(R"((^|[^\w.])(3[0-3][0-9][0-9])(?![\w.]))");
  std::set<int> used;
  for (const char* part : {"mainapp", "core"}) {
    const std::filesystem::path root = source / part;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      const auto& path = entry.path();
      if (path.extension() != ".cpp" && path.extension() != ".h") continue;
      if (path.filename() == "main_program_strings.h") continue;  // the range's own bounds
      if (path.parent_path().filename() == "strings" && path.stem().string().ends_with("_strings")) continue;  // the tables
      std::ifstream in(path);
      std::stringstream buffer;
      buffer << in.rdbuf();
      const std::string code = std::regex_replace(buffer.str(), comments, " ");
      ++files;
      for (auto it = std::sregex_iterator(code.begin(), code.end(), number); it != std::sregex_iterator(); ++it) {
        const int base = std::stoi((*it)[2]);
        if (base < kFirstTextNumber || base > kLastTextNumber) continue;
        used.insert(base);
        for (DWORD language : {0u, 1u, 2u}) {
          EXPECT_FALSE(LoadMainText(base, language).empty())
              << base << " (language " << language << ") in " << path.lexically_relative(source).string();
        }
      }
    }
    EXPECT_GT(files, 10) << part;
  }
  // The scan sees the numbers the core's workers load and those of the
  // dialogs' own additions.
  EXPECT_TRUE(used.count(3183)) << "the mount worker's letter question";
  EXPECT_TRUE(used.count(3320)) << "the user-defined box's last refusal";
}

}  // namespace
}  // namespace lockvane::mainapp
