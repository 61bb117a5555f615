/*
 * Tests the pendlink QM_ calls against a MemoryBackend that each fixture test installs through
 * SetBackend; TearDown puts the previous backend back, so tests do not see each other's keys. The
 * open helper zeroes a context, initialises it and supplies the 32-byte access key the backend was
 * built with. Drive indexes follow the order of addKey calls. Keys can be scripted to fail through
 * MemoryKey fields. The last test runs with no backend at all.
 */
#include "platform/pendlink/pendlink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pendlink/memory_backend.h"

using lockvane::pendlink::MemoryBackend;
using lockvane::pendlink::MemoryKey;

namespace {

// The backend is built with this key and open() supplies it; any other 32 bytes make sector reads
// fail.
const std::vector<BYTE> kAccess(32, 0x5A);

MemoryKey makeKey(char letter, const char* serial = "") {
  MemoryKey k;
  k.letter = letter;
  k.serial = serial;
  return k;
}

class PendlinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_backend = std::make_shared<MemoryBackend>(kAccess);
    // SetBackend returns the backend it replaced, which TearDown restores.
    m_previous = lockvane::pendlink::SetBackend(m_backend);
  }
  void TearDown() override { lockvane::pendlink::SetBackend(m_previous); }

  void open(PendlinkContext& c) {
    // A zeroed context counts as unopened: FreedOrUnopenedContextIsInert relies on that.
    std::memset(&c, 0, sizeof c);
    QM_InitAPI(1, &c);
    // Without this call sector reads return 0, as SectorAccessNeedsTheAccessKey shows.
    QM_SetupHiddenAreaKey(&c, 2, kAccess.data(), 32);
  }

  std::shared_ptr<MemoryBackend> m_backend;
  std::shared_ptr<lockvane::pendlink::Backend> m_previous;
};

TEST_F(PendlinkTest, NoKeyAttached) {
  PendlinkContext c;
  open(c);
  EXPECT_EQ(QM_DeviceExist(&c), 0);
  EXPECT_EQ(QM_GetDriveCount(&c), 0);
  QM_FreeAPI(&c);
  // Even with no key attached, QM_InitAPI opens the backend once and QM_FreeAPI frees it once.
  EXPECT_EQ(m_backend->opens(), 1u);
  EXPECT_EQ(m_backend->frees(), 1u);
}

TEST_F(PendlinkTest, SelectsKeysAndSetsLetterAndSerial) {
  m_backend->addKey(makeKey('F', "SER-A"));
  m_backend->addKey(makeKey('G', "SER-B"));
  PendlinkContext c;
  open(c);
  ASSERT_NE(QM_DeviceExist(&c), 0);
  ASSERT_EQ(QM_GetDriveCount(&c), 2);
  // Index 1 is the second key added, 'G'.
  QM_SetCurrentDrive(&c, 1);
  EXPECT_EQ(c.bytes[PENDLINK_LETTER_OFFSET], 'G');
  char serial[64] = {};
  QM_GetSerialNumber(&c, serial);
  EXPECT_STREQ(serial, "SER-B");
  QM_SetCurrentDrive(&c, 0);
  EXPECT_EQ(c.bytes[PENDLINK_LETTER_OFFSET], 'F');
  QM_FreeAPI(&c);
}

TEST_F(PendlinkTest, SectorsRoundTripPerKey) {
  m_backend->addKey(makeKey('F'));
  m_backend->addKey(makeKey('G'));
  PendlinkContext c;
  open(c);
  std::vector<BYTE> data(512, 0xC3);
  QM_SetCurrentDrive(&c, 1);
  EXPECT_EQ(QM_WriteHiddenArea(&c, 1, 1, data.data()), 1);
  std::vector<BYTE> back(512, 0);
  EXPECT_EQ(QM_ReadHiddenArea(&c, 1, 1, back.data()), 1);
  EXPECT_EQ(back, data);
  // Key 0's sector 1 is still all zero, so each key keeps sectors of its own.
  EXPECT_EQ(m_backend->sector(0, 1), std::vector<BYTE>(512, 0));
  EXPECT_EQ(m_backend->writtenSectors(1), std::vector<DWORD>{1});
  QM_FreeAPI(&c);
}

TEST_F(PendlinkTest, SectorAccessNeedsTheAccessKey) {
  m_backend->addKey(makeKey('E'));
  PendlinkContext c{};
  QM_InitAPI(1, &c);
  QM_SetCurrentDrive(&c, 0);
  BYTE buf[512];
  // No access key has been supplied yet.
  EXPECT_EQ(QM_ReadHiddenArea(&c, 0, 1, buf), 0);
  std::vector<BYTE> wrong(32, 1);
  QM_SetupHiddenAreaKey(&c, 2, wrong.data(), 32);
  EXPECT_EQ(QM_ReadHiddenArea(&c, 0, 1, buf), 0);
  QM_SetupHiddenAreaKey(&c, 2, kAccess.data(), 32);
  EXPECT_EQ(QM_ReadHiddenArea(&c, 0, 1, buf), 1);
  QM_FreeAPI(&c);
}

TEST_F(PendlinkTest, InjectedFailures) {
  MemoryKey readsTwo = makeKey('E');
  // The read reports 2 sectors although 1 was asked for.
  readsTwo.readResult = 2;
  MemoryKey badReads = makeKey('F');
  badReads.failReads = true;
  // The first write succeeds and the second returns 0 (see the checks on the drive at index 1).
  badReads.writesBeforeFailure = 1;
  MemoryKey badSector = makeKey('G');
  // Writing sector 0 succeeds and writing sector 1 returns 0.
  badSector.failWriteSector = 1;
  m_backend->addKey(readsTwo);
  m_backend->addKey(badReads);
  m_backend->addKey(badSector);
  PendlinkContext c;
  open(c);
  BYTE buf[512] = {};
  QM_SetCurrentDrive(&c, 0);
  EXPECT_EQ(QM_ReadHiddenArea(&c, 0, 1, buf), 2);
  QM_SetCurrentDrive(&c, 1);
  EXPECT_EQ(QM_ReadHiddenArea(&c, 0, 1, buf), 0);
  EXPECT_EQ(QM_WriteHiddenArea(&c, 0, 1, buf), 1);
  EXPECT_EQ(QM_WriteHiddenArea(&c, 0, 1, buf), 0);
  QM_SetCurrentDrive(&c, 2);
  EXPECT_EQ(QM_WriteHiddenArea(&c, 0, 1, buf), 1);
  EXPECT_EQ(QM_WriteHiddenArea(&c, 1, 1, buf), 0);
  // Beyond the hidden area.
  EXPECT_EQ(QM_ReadHiddenArea(&c, 16, 1, buf), 0);
  QM_FreeAPI(&c);
}

TEST_F(PendlinkTest, FreedOrUnopenedContextIsInert) {
  m_backend->addKey(makeKey('E'));
  PendlinkContext c{};
  BYTE buf[512];
  EXPECT_EQ(QM_DeviceExist(&c), 0);
  EXPECT_EQ(QM_ReadHiddenArea(&c, 0, 1, buf), 0);
  QM_FreeAPI(&c);  // never opened: nothing happens
  open(c);
  std::size_t before = lockvane::pendlink::OpenContextCount();
  QM_FreeAPI(&c);
  // Freeing an opened context lowers the open-context count by one and zeroes all of its bytes.
  EXPECT_EQ(lockvane::pendlink::OpenContextCount(), before - 1);
  for (BYTE b : c.bytes) EXPECT_EQ(b, 0);
  EXPECT_EQ(QM_DeviceExist(&c), 0);
  QM_FreeAPI(&c);
  // Only the free after open reaches the backend; the free before open and the second free do not.
  EXPECT_EQ(m_backend->frees(), 1u);
}

TEST(PendlinkDefault, NoBackendSeesNoKey) {
  // With no backend installed, no key is seen and the serial comes back as an empty string.
  auto previous = lockvane::pendlink::SetBackend(nullptr);
  PendlinkContext c{};
  QM_InitAPI(1, &c);
  EXPECT_EQ(QM_DeviceExist(&c), 0);
  EXPECT_EQ(QM_GetDriveCount(&c), 0);
  char serial[64] = {};
  QM_GetSerialNumber(&c, serial);
  EXPECT_EQ(serial[0], '\0');
  QM_FreeAPI(&c);
  lockvane::pendlink::SetBackend(previous);
}

}  // namespace
