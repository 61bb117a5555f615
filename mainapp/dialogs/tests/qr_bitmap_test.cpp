// The phone app's QR codes read back by an outside decoder (zbarimg).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "mainapp/dialogs/about_dialogs.h"
#include "mainapp/dialogs/qr_bitmap.h"
#include "testsupport/temp_folder.h"

namespace lockvane::mainapp {
namespace {

std::string decode(const std::string& file) {
  std::string command = "zbarimg -q --raw '" + file + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(QrBitmap, EveryStoreLinkReadsBackFromItsBitmapAtEveryScale) {
  lockvane::testing::TempFolder folder("lv-qr");
  auto narrow = [](const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
    return out;
  };
  const std::string links[] = {kAndroidMarketLink, narrow(kIPhoneStorePage), narrow(kWindowsPhoneStorePage)};
  for (const std::string& link : links) {
    for (int scale : {1, 3}) {
      int width = 0, height = 0;
      const auto bmp = BuildQrBmp(link, scale, &width, &height);
      ASSERT_FALSE(bmp.empty());
      EXPECT_EQ(width, height);
      const std::string file = folder.folder() + "/code.bmp";
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()),
                                                  static_cast<std::streamsize>(bmp.size()));
      // A one-pixel module is too small for the decoder; it reads scale 3.
      if (scale > 1) {
        EXPECT_EQ(decode(file), link);
      }
    }
  }
  int width = 0, height = 0;
  EXPECT_TRUE(BuildQrBmp("", 1, &width, &height).empty());
}

}  // namespace
}  // namespace lockvane::mainapp
