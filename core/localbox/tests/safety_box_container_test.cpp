/*
 * Exercises the safety-box container functions on a temporary machine whose drive D: is a host
 * folder. CreateSafetyBoxImage makes the image, and ReadSafetyBoxTrailer and WriteSafetyBoxTrailer
 * move the trailer read from the file's end. CheckSafetyBoxTrailer decides whether a token owns
 * the box and may rewrite its trailer. Tokens are built the way an unlocked key holds them, so the
 * checks see real wrapped keys and digests. SetUp registers D: as a sparse NTFS drive, and a test
 * may register it again before creating an image; creation sizes are in megabytes, as the byte
 * counts checked show.
 */
#include "core/localbox/safety_box_container.h"

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/keys/block_crypto.h"
#include "core/keys/builtin_keys.h"
#include "core/keys/key_derivation.h"
#include "core/keys/token_info.h"
#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "testsupport/temp_machine.h"
#include "platform/win32/errors.h"

namespace fs = std::filesystem;

namespace {

// The Windows-form path the tests use; with D: mapped to m_driveFolder it lands on the file
// hostPath() names.
constexpr const char16_t* kPath = u"D:\\$QMLV\\0123456789ABCDEF0123456789ABCDEF01234567.vd";

struct Key {
  // Raw master key; SetUp fills it with 0xC0 through 0xDF, and the refusal test builds a second
  // key of all 0x77.
  BYTE master[32];
};

// A token as the unlocked key holds it: the password only as its encrypted copy.
TokenInfo makeToken(const Key& key, const char* password, BYTE identityByte, const char16_t* hint) {
  TokenInfo token{};
  std::memset(token.identity, identityByte, sizeof(token.identity));
  token.type = 0xA0;
  std::memcpy(token.hint, hint, (std::char_traits<char16_t>::length(hint) + 1) * sizeof(char16_t));
  // The password is zero-padded to 32 bytes before encryption, so it must be at most 32
  // characters; "secret" fills 6 bytes and leaves 26 zeros.
  BYTE padded[32] = {};
  std::memcpy(padded, password, std::strlen(password));
  BYTE passwordKey[32];
  EXPECT_TRUE(GetBuiltInKey(BUILTIN_KEY_TOKEN_PASSWORD, passwordKey));
  EXPECT_EQ(lockvane::core::EncryptZeroIv(passwordKey, padded, 32, token.passwordCopy), 0);
  EXPECT_EQ(lockvane::core::Sha1Digest(password, static_cast<DWORD>(std::strlen(password)), token.passwordDigest), 0);
  // WrapMasterKey reports success as 1, unlike the crypto calls above, which return 0.
  EXPECT_EQ(WrapMasterKey(password, key.master, token.wrappedMasterKey), 1);
  return token;
}

// The trailer the creator writes for a token.
SafetyBoxTrailer trailerFor(const TokenInfo& token, const Key& key) {
  // Filled with the values the tests expect back, so that driveKind 1, letter S and autoMount 1
  // can be seen to survive a rewrite.
  SafetyBoxTrailer trailer{};
  std::memcpy(trailer.tag, SAFETY_BOX_TRAILER_TAG, 8);
  std::memcpy(trailer.tokenIdentity, token.identity, 20);
  trailer.driveKind = 1;
  std::memcpy(trailer.hint, token.hint, sizeof(trailer.hint));
  // The trailer keeps only the SHA-1 of the master key, next to the token's wrapped copy.
  EXPECT_EQ(lockvane::core::Sha1Digest(key.master, 32, trailer.masterKeyDigest), 0);
  std::memcpy(trailer.wrappedMasterKey, token.wrappedMasterKey, 32);
  trailer.preferredLetter = 'S';
  trailer.autoMount = 1;
  return trailer;
}

// Compares the serialized forms, so only the bytes that reach the file decide equality.
bool sameTrailer(const SafetyBoxTrailer& a, const SafetyBoxTrailer& b) {
  BYTE x[SAFETY_BOX_TRAILER_SIZE];
  BYTE y[SAFETY_BOX_TRAILER_SIZE];
  SerializeSafetyBoxTrailer(a, x);
  SerializeSafetyBoxTrailer(b, y);
  return std::memcmp(x, y, sizeof(x)) == 0;
}

class SafetyBoxContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Byte i is 0xC0 + i, so the key runs from 0xC0 to 0xDF across its 32 bytes.
    for (int i = 0; i < 32; ++i) m_key.master[i] = static_cast<BYTE>(0xC0 + i);
    m_driveFolder = m_machine.makeFolder("drive-d");
    // The $QMLV folder must exist beforehand, because creation does not make missing folders, as
    // the no-leftovers test checks.
    fs::create_directory(m_driveFolder + "/$QMLV");
    addDrive(true);
  }

  // Registers D: as a fixed NTFS drive backed by m_driveFolder; sparse decides whether an image
  // may be left unallocated.
  void addDrive(bool sparse) {
    lockvane::drives::DriveRecord drive;
    drive.letter = 'D';
    drive.type = DRIVE_FIXED;
    drive.fileSystem = "NTFS";
    drive.sparse = sparse;
    drive.hostFolder = m_driveFolder;
    ASSERT_TRUE(lockvane::drives::PutDrive(drive));
  }

  // Host location of kPath.
  std::string hostPath() const { return m_driveFolder + "/$QMLV/0123456789ABCDEF0123456789ABCDEF01234567.vd"; }

  lockvane::testing::TempMachine m_machine;
  std::string m_driveFolder;
  Key m_key{};
};

TEST_F(SafetyBoxContainerTest, NewContainerIsExactSparsePrivateAndCarriesItsTrailer) {
  const TokenInfo token = makeToken(m_key, "secret", 0x42, u"my hint");
  const SafetyBoxTrailer trailer = trailerFor(token, m_key);
  ASSERT_EQ(CreateSafetyBoxImage(kPath, 32, &trailer), 0u);

  struct stat st {};
  ASSERT_EQ(stat(hostPath().c_str(), &st), 0);
  // 32 MB is 32 * 1048576 = 33554432 bytes exactly.
  EXPECT_EQ(st.st_size, 33554432);
  // Fewer than 1 MB of allocated 512-byte blocks for a 32 MB file shows the image was left sparse.
  EXPECT_LT(static_cast<long long>(st.st_blocks) * 512, 1024 * 1024);  // sparse
  // Only the owner may read or write the image.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  SafetyBoxTrailer back{};
  ASSERT_EQ(ReadSafetyBoxTrailer(kPath, &back), 0u);
  EXPECT_TRUE(sameTrailer(back, trailer));
  EXPECT_TRUE(CheckSafetyBoxTrailer(kPath, &token));
}

TEST_F(SafetyBoxContainerTest, SizesBeyondFourGigabytesAreExact) {
  const TokenInfo token = makeToken(m_key, "secret", 0x42, u"");
  const SafetyBoxTrailer trailer = trailerFor(token, m_key);
  // 4097 * 1048576 = 4296015872 bytes, above 2^32, so the size must be carried in more than 32
  // bits.
  ASSERT_EQ(CreateSafetyBoxImage(kPath, 4097, &trailer), 0u);
  EXPECT_EQ(fs::file_size(hostPath()), 4097ULL * 1048576ULL);
  SafetyBoxTrailer back{};
  ASSERT_EQ(ReadSafetyBoxTrailer(kPath, &back), 0u);
  EXPECT_TRUE(sameTrailer(back, trailer));
}

TEST_F(SafetyBoxContainerTest, VolumeWithoutSparseFilesGetsAFullyAllocatedContainer) {
  // Registers D: again, this time without sparse support, before anything is created.
  addDrive(false);
  const TokenInfo token = makeToken(m_key, "secret", 0x42, u"");
  const SafetyBoxTrailer trailer = trailerFor(token, m_key);
  ASSERT_EQ(CreateSafetyBoxImage(kPath, 32, &trailer), 0u);
  struct stat st {};
  ASSERT_EQ(stat(hostPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 33554432);
  // The allocated blocks must cover at least all 33554432 bytes.
  EXPECT_GE(static_cast<long long>(st.st_blocks) * 512, 33554432LL);
  EXPECT_TRUE(CheckSafetyBoxTrailer(kPath, &token));
}

TEST_F(SafetyBoxContainerTest, CreationNeverReplacesOrLeavesFiles) {
  const TokenInfo token = makeToken(m_key, "secret", 0x42, u"");
  const SafetyBoxTrailer trailer = trailerFor(token, m_key);
  // A 31 MB request is refused and leaves no file behind.
  EXPECT_EQ(CreateSafetyBoxImage(kPath, 31, &trailer), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(fs::exists(hostPath()));

  // An existing container (of another box, say) keeps every byte.
  std::ofstream(hostPath(), std::ios::binary) << "existing box content";
  // Besides ERROR_FILE_EXISTS, the content check below shows the file was not truncated before the
  // refusal.
  EXPECT_EQ(CreateSafetyBoxImage(kPath, 32, &trailer), ERROR_FILE_EXISTS);
  std::ifstream in(hostPath(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "existing box content");

  // The parent folder of a missing path is not created.
  EXPECT_EQ(CreateSafetyBoxImage(u"D:\\missing\\box.vd", 32, &trailer), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(fs::exists(m_driveFolder + "/missing"));
  // Q: is not a registered drive, so creation fails with some nonzero error.
  EXPECT_NE(CreateSafetyBoxImage(u"Q:\\$QMLV\\box.vd", 32, &trailer), 0u);
}

TEST_F(SafetyBoxContainerTest, FirstCheckAfterPasswordChangeRewritesOnceSecondWritesNothing) {
  const TokenInfo before = makeToken(m_key, "old password", 0x42, u"old hint");
  const SafetyBoxTrailer trailer = trailerFor(before, m_key);
  ASSERT_EQ(CreateSafetyBoxImage(kPath, 32, &trailer), 0u);
  const TokenInfo after = makeToken(m_key, "new password", 0x42, u"new hint");

  // Modification time to the nanosecond, used to tell whether a check wrote to the file.
  const auto modified = [&] {
    struct stat st {};
    stat(hostPath().c_str(), &st);
    return std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  };
  const auto created = modified();
  // The 20 ms pauses let a write show up as a changed time.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The new token has the same identity and master key, so it is accepted, and its hint and
  // wrapped key are written into the trailer.
  EXPECT_TRUE(CheckSafetyBoxTrailer(kPath, &after));
  const auto rewritten = modified();
  EXPECT_NE(rewritten, created);
  SafetyBoxTrailer back{};
  ASSERT_EQ(ReadSafetyBoxTrailer(kPath, &back), 0u);
  EXPECT_EQ(std::u16string(back.hint), u"new hint");
  EXPECT_EQ(std::memcmp(back.wrappedMasterKey, after.wrappedMasterKey, 32), 0);
  // Fields the token does not carry survive the rewrite.
  EXPECT_EQ(back.preferredLetter, 'S');
  EXPECT_EQ(back.autoMount, 1);

  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(CheckSafetyBoxTrailer(kPath, &after));
  // The trailer already matches, so the second check leaves the time as it was.
  EXPECT_EQ(modified(), rewritten);
  // The old token no longer matches the stored wrap but still owns the box.
  EXPECT_TRUE(CheckSafetyBoxTrailer(kPath, &before));
}

TEST_F(SafetyBoxContainerTest, ChecksThatRefuseTheToken) {
  const TokenInfo owner = makeToken(m_key, "secret", 0x42, u"");
  const SafetyBoxTrailer trailer = trailerFor(owner, m_key);
  ASSERT_EQ(CreateSafetyBoxImage(kPath, 32, &trailer), 0u);

  Key otherKey{};
  std::memset(otherKey.master, 0x77, 32);
  // Same key and password as the owner, but identity 0x43 instead of 0x42.
  const TokenInfo otherIdentity = makeToken(m_key, "secret", 0x43, u"");
  const TokenInfo otherMasterKey = makeToken(otherKey, "secret", 0x42, u"");  // right identity, wrong key
  EXPECT_FALSE(CheckSafetyBoxTrailer(kPath, &otherIdentity));
  EXPECT_FALSE(CheckSafetyBoxTrailer(kPath, &otherMasterKey));
  // A missing container is refused as not owned.
  EXPECT_FALSE(CheckSafetyBoxTrailer(u"D:\\$QMLV\\missing.vd", &owner));
}

TEST_F(SafetyBoxContainerTest, ReadingFilesThatHoldNoTrailer) {
  const TokenInfo token = makeToken(m_key, "secret", 0x42, u"");
  // Shorter than a trailer: the seek before the start fails.
  std::ofstream(hostPath(), std::ios::binary) << std::string(100, 'x');
  SafetyBoxTrailer trailer{};
  EXPECT_EQ(ReadSafetyBoxTrailer(kPath, &trailer), ERROR_NEGATIVE_SEEK);
  EXPECT_FALSE(CheckSafetyBoxTrailer(kPath, &token));

  // 4 KB of text: the read works, the tag check fails.
  std::ofstream(hostPath(), std::ios::binary | std::ios::trunc) << std::string(4096, 'y');
  EXPECT_EQ(ReadSafetyBoxTrailer(kPath, &trailer), 0u);
  EXPECT_NE(std::memcmp(trailer.tag, SAFETY_BOX_TRAILER_TAG, 8), 0);
  EXPECT_FALSE(CheckSafetyBoxTrailer(kPath, &token));
  // Writing a trailer does not create the file: a missing container gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(WriteSafetyBoxTrailer(u"D:\\$QMLV\\missing.vd", &trailer), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadSafetyBoxTrailer(u"D:\\$QMLV\\missing.vd", &trailer), ERROR_FILE_NOT_FOUND);
}

// Pins the byte layout: the tag at 0, the identity 8 to 27, driveKind little-endian from 28 (2,
// then zero up to 31), and the hint in UTF-16LE from 32 (U+4E2D stored as 0x2D, 0x4E). Then the
// digest 98 to 117, the wrapped key 118 to 149, the letter at 150 and autoMount at 151.
TEST(SafetyBoxTrailer, StoredLayout) {
  SafetyBoxTrailer trailer{};
  std::memcpy(trailer.tag, SAFETY_BOX_TRAILER_TAG, 8);
  std::memset(trailer.tokenIdentity, 0x11, 20);
  trailer.driveKind = 2;
  trailer.hint[0] = u'h';
  trailer.hint[1] = u'\u4e2d';
  std::memset(trailer.masterKeyDigest, 0x22, 20);
  std::memset(trailer.wrappedMasterKey, 0x33, 32);
  trailer.preferredLetter = 'K';
  trailer.autoMount = 1;
  BYTE bytes[SAFETY_BOX_TRAILER_SIZE];
  SerializeSafetyBoxTrailer(trailer, bytes);
  EXPECT_EQ(std::memcmp(bytes, "QMLV4_VD", 8), 0);
  EXPECT_EQ(bytes[8], 0x11);
  EXPECT_EQ(bytes[27], 0x11);
  EXPECT_EQ(bytes[28], 2);
  EXPECT_EQ(bytes[31], 0);
  EXPECT_EQ(bytes[32], 'h');
  EXPECT_EQ(bytes[33], 0);
  EXPECT_EQ(bytes[34], 0x2d);
  EXPECT_EQ(bytes[35], 0x4e);
  // The hint region is still zero after the two units that were set.
  EXPECT_EQ(bytes[97], 0);
  EXPECT_EQ(bytes[98], 0x22);
  EXPECT_EQ(bytes[117], 0x22);
  EXPECT_EQ(bytes[118], 0x33);
  EXPECT_EQ(bytes[149], 0x33);
  EXPECT_EQ(bytes[150], 'K');
  EXPECT_EQ(bytes[151], 1);
  SafetyBoxTrailer back{};
  // Parsing the serialized bytes must give back the same trailer.
  ParseSafetyBoxTrailer(bytes, &back);
  EXPECT_TRUE(sameTrailer(back, trailer));
}

}  // namespace

namespace {

// A container made outside this code (Python and the openssl command line)
// with the default built-in keys: every installation must read the trailers
// the others wrote.
TEST_F(SafetyBoxContainerTest, ReadsAContainerMadeElsewhere) {
  // LOCKVANE_TEST_DATA names the folder holding the prebuilt file.
  const fs::path golden = fs::path(LOCKVANE_TEST_DATA) / "golden_container.vd";
  ASSERT_TRUE(fs::exists(golden));
  // Working on a copy keeps the prebuilt file untouched, so it can be compared after the write.
  fs::copy_file(golden, hostPath());
  SafetyBoxTrailer trailer{};
  ASSERT_EQ(ReadSafetyBoxTrailer(kPath, &trailer), 0u);
  EXPECT_EQ(std::memcmp(trailer.tag, "QMLV4_VD", 8), 0);
  // The prebuilt trailer's identity is the bytes 1 through 20.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(trailer.tokenIdentity[i], i + 1);
  EXPECT_EQ(trailer.driveKind, 2u);
  EXPECT_EQ(std::u16string(trailer.hint), u"golden \u7bb1");
  EXPECT_EQ(trailer.masterKeyDigest[19], 0x5D);
  EXPECT_EQ(trailer.wrappedMasterKey[31], 0x6E);
  EXPECT_EQ(trailer.preferredLetter, 'G');
  EXPECT_EQ(trailer.autoMount, 1);

  // Writing it back in place changes no byte of the file.
  ASSERT_EQ(WriteSafetyBoxTrailer(kPath, &trailer), 0u);
  std::ifstream a(golden, std::ios::binary);
  std::ifstream b(hostPath(), std::ios::binary);
  // Comparing whole files, not just trailers, shows the write re-serialized every field to the
  // same bytes and touched nothing else.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
}

}  // namespace
