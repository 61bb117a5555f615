/*
 * Tests decoding of mount fields, line parsing around the optional fields, and, with a real tmpfs
 * mount, that a folder with awkward characters in its name is found by IsMountPoint,
 * MountPointsUnder and ReadMountTable.
 */
#include "platform/handles/mount_table.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/handles/stale_mounts.h"
#include "testsupport/temp_folder.h"

namespace lockvane::handles {
namespace {

TEST(MountTable, FieldsAreDecodedWhereTheKernelEscapedThem) {
  struct Case {
    const char* field;
    const char* decoded;
  } cases[] = {
      {"/m/lv\\040machine/dokan/K", "/m/lv machine/dokan/K"},
      {"/a\\011b\\012c\\134d", "/a\tb\nc\\d"},
      {"/plain", "/plain"},
      {"\\040", " "},
      {"/end\\04", "/end\\04"},     // too short to be an escape
      {"/big\\400", "/big\\400"},   // beyond a byte
      {"/nine\\089", "/nine\\089"}, // not octal
      {"/lone\\", "/lone\\"},
      {"", ""},
  };
  // The decoded value is compared as a C string, so the embedded tab and newline are checked byte
  // for byte.
  for (const auto& c : cases) EXPECT_EQ(DecodeMountField(c.field), c.decoded) << c.field;
}

TEST(MountTable, LinesGiveTheirFieldsAroundTheOptionalOnes) {
  const std::string text =
      "36 35 98:0 / /mnt/with\\040space rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
      "37 35 0:52 /sub /m/dokan/K rw shared:7 master:2 propagated_from:3 - fuse.dokan QMFS rw,user_id=0\n"
      "38 35 0:53 / /no/optional rw - tmpfs tmp\\040fs rw\n"
      "39 35 0:54 / /no/dash rw tmpfs tmpfs rw\n"
      "40 35 0:55 / /no/type rw -\n"
      "41 35\n"
      "\n"
      "42 35 0:56 / /last rw - proc proc rw";
  const auto entries = ParseMountTable(text);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].point, "/mnt/with space");
  EXPECT_EQ(entries[0].device, "98:0");
  EXPECT_EQ(entries[0].fsType, "ext3");
  EXPECT_EQ(entries[0].source, "/dev/root");
  EXPECT_EQ(entries[1].root, "/sub");
  EXPECT_EQ(entries[1].point, "/m/dokan/K");
  EXPECT_EQ(entries[1].fsType, "fuse.dokan");
  // Entry 37 has three optional fields, yet its type and source are still found after the dash.
  EXPECT_EQ(entries[1].source, "QMFS");
  // The source field is decoded as well.
  EXPECT_EQ(entries[2].source, "tmp fs");
  EXPECT_EQ(entries[3].point, "/last");
}

// What the kernel really writes for a folder whose name has a space, a tab
// and a backslash in it.
TEST(MountTable, AMountOnAFolderWithASpaceIsSeenAsItself) {
  lockvane::testing::TempFolder temp("lv mount table");
  const std::string folder = temp.folder() + "/box\tone\\ two";
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  // Mounting needs the right to mount; the error text is printed when it is refused.
  ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  EXPECT_TRUE(IsMountPoint(folder));
  // Only the new mount lies under the temporary folder, so the list holds just that folder.
  EXPECT_EQ(MountPointsUnder(temp.folder()), std::vector<std::string>{folder});
  bool found = false;
  for (const auto& entry : ReadMountTable()) found = found || (entry.point == folder && entry.fsType == "tmpfs");
  EXPECT_TRUE(found);
  // After unmounting, the folder must no longer appear as a mount point.
  ASSERT_EQ(::umount2(folder.c_str(), 0), 0);
  EXPECT_FALSE(IsMountPoint(folder));
}

}  // namespace
}  // namespace lockvane::handles
