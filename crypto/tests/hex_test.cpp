#include "crypto/hex.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/crypto_core.h"

namespace {

TEST(Hex, UpperCaseDigitsWithoutSeparators) {
  struct Case {
    std::string data;
    std::string text;
  };
  const Case cases[] = {
      {"\x0a\xff", "0AFF"},
      {"", ""},
      {std::string("\x00\x01\x7f\x80\xab", 5), "00017F80AB"},
  };
  for (const Case& c : cases) {
    char* text = nullptr;
    std::int32_t len = -1;
    ASSERT_EQ(QMCrypt_HexEncode(c.data.data(), static_cast<std::uint32_t>(c.data.size()), &text, &len), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(len, static_cast<std::int32_t>(2 * c.data.size()));
    EXPECT_EQ(std::string(text), c.text);  // NUL-terminated
    QMCrypt_Free(text);
  }
}

TEST(Hex, NoInputIsReportedAsNoMemory) {
  char* text = nullptr;
  std::int32_t len = -1;
  EXPECT_EQ(QMCrypt_HexEncode(nullptr, 2, &text, &len), QMCRYPT_ERR_NO_MEMORY);
  EXPECT_EQ(QMCrypt_HexEncode("ab", 0x40000000, &text, &len), QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(len, -1);
}

}  // namespace
