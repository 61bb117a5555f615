/*
 * Lists the dynamic symbols the shared library defines, using nm, and checks that they are exactly
 * the eleven QM_ calls, each a text (T) symbol. Both lists are sorted before comparing, so order
 * does not matter.
 */
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/tests/test_disks.h"

namespace {

// The shared library offers its eleven calls and nothing else.
TEST(QMDiskExports, ExactlyTheElevenCalls) {
  std::string out;
  ASSERT_EQ(lockvane::testing::RunShell(std::string("nm -D --defined-only ") + QMDISK_PATH + " 2>&1", &out), 0) << out;
  std::vector<std::string> names;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    // Lines with no third field, such as blank lines, name no symbol and are skipped.
    if (name.empty()) continue;
    EXPECT_EQ(type, "T") << line;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {
      "QM_DiskSafetyRemoval", "QM_Format_FAT32",       "QM_GetHiddenAreaInfo", "QM_GetPartition",
      "QM_HiddenAreaSectorsNumber", "QM_IsRemovableDisk", "QM_ReadHiddenSector", "QM_ReadSector",
      "QM_SetPartition",     "QM_WriteHiddenSector", "QM_WriteSector"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

}  // namespace
