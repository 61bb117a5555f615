#include "mainapp/strings/main_program_strings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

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

TEST(EnglishStrings, EveryLanguageReadsEnglishWhileItsCopyIsMissing) {
  RegisterMainProgramStrings();
  EXPECT_EQ(LoadMainText(3090, 1), u"Incorrect password!");
  EXPECT_EQ(LoadMainText(3090, 2), u"Incorrect password!");
  EXPECT_EQ(LoadMainText(3090, 0), u"Incorrect password!");
}

// Informational: which texts still lack a Chinese copy. Never fails; the
// fallback hides the gaps from the user meanwhile.
TEST(ChineseStrings, ListTheNumbersWithoutAChineseCopy) {
  RegisterMainProgramStrings();
  lockvane::mfc::SetEnglishFallback(false, kEnglishOffset);
  for (DWORD language : {1u, 2u}) {
    std::string missing;
    int count = 0;
    for (const auto& entry : EnglishStrings()) {
      const int base = entry.id - kEnglishOffset;
      std::u16string text;
      if (!lockvane::mfc::LoadText(base, LanguageStringOffset(language), text)) {
        missing += " " + std::to_string(base);
        ++count;
      }
    }
    std::cout << "language " << language << ": " << count << " of " << EnglishStrings().size()
              << " texts without their own copy:" << missing << "\n";
    RecordProperty("missing_language_" + std::to_string(language), count);
  }
  lockvane::mfc::SetEnglishFallback(true, kEnglishOffset);
}

// Every text number the program's code names (outside comments) has an
// English text, so no window or message of the shell or the dialogs shows
// up empty.
TEST(EnglishStrings, EveryNumberTheProgramUsesHasAText) {
  RegisterMainProgramStrings();
  const std::filesystem::path root = std::filesystem::path(LOCKVANE_SOURCE_DIR) / "mainapp";
  const std::regex comments(R"(//[^\n]*|/\*[\s\S]*?\*/)");
  const std::regex number(R"((^|[^\w.])(3[0-3][0-9][0-9])(?![\w.]))");
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto& path = entry.path();
    if (path.extension() != ".cpp" && path.extension() != ".h") continue;
    if (path.filename() == "main_program_strings.h") continue;  // the range's own bounds
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string code = std::regex_replace(buffer.str(), comments, " ");
    ++files;
    for (auto it = std::sregex_iterator(code.begin(), code.end(), number); it != std::sregex_iterator(); ++it) {
      const int base = std::stoi((*it)[2]);
      if (base < kFirstTextNumber || base > kLastTextNumber) continue;
      EXPECT_FALSE(LoadMainText(base, 0).empty()) << base << " in " << path.lexically_relative(root).string();
    }
  }
  EXPECT_GT(files, 10);
}

}  // namespace
}  // namespace lockvane::mainapp
