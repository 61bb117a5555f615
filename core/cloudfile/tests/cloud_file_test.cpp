/*
 * Tests the cloud file format against outside tools: the keystream against AES-256-CTR from the
 * openssl command line, the wrapped key against its AES-256-CBC, and whole files against a Python
 * script that writes and reads the format. Other tests pin the keystream's 4096-byte repetition,
 * its results at any buffer alignment, its symmetry, the header's field offsets and how the reader
 * sorts altered headers. The helpers write inputs into a temporary folder and run the commands
 * through std::system, so openssl and python3 have to be reachable from the shell.
 */
#include "core/cloudfile/cloud_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "testsupport/hex.h"
#include "testsupport/temp_folder.h"

namespace fs = std::filesystem;
using namespace lockvane::cloud;

namespace {

using lockvane::testing::TempFolder;
using lockvane::testing::ToHex;

std::vector<std::uint8_t> readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened reads as an empty vector.
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs `openssl enc` over input and returns its output.
std::vector<std::uint8_t> opensslEnc(const std::string& args, const std::vector<std::uint8_t>& input) {
  TempFolder dir("cloudfile");
  const fs::path in = dir.path() / "in";
  const fs::path out = dir.path() / "out";
  // The temporary ofstream closes at the end of this statement, so the file is complete before
  // openssl runs.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(input.data()), input.size());
  const std::string cmd = "openssl enc " + args + " -in " + in.string() + " -out " + out.string();
  // A nonzero exit only records a failure; the output is still read and may then be empty.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return readAll(out);
}

struct Keys {
  std::uint8_t box[32];
  std::uint8_t file[32];
  // Fixed keys keep every run repeatable: box bytes are 0xA0, 0xA1, ... and file bytes 1, 8, 15,
  // ... (7i + 1).
  Keys() {
    for (int i = 0; i < 32; ++i) {
      box[i] = static_cast<std::uint8_t>(0xA0 + i);
      file[i] = static_cast<std::uint8_t>(7 * i + 1);
    }
  }
};

std::vector<std::uint8_t> keystream(const std::uint8_t* key, LONGLONG position, DWORD length) {
  // XORing zero bytes leaves the raw keystream in the buffer.
  std::vector<std::uint8_t> buf(length, 0);
  EXPECT_EQ(ApplyCloudKeystream(key, position, buf.data(), length), 0);
  return buf;
}

}  // namespace

TEST(CloudKeystream, EqualsAes256CtrWithThePrefixAsIv) {
  Keys k;
  std::uint8_t prefix[8];
  CloudKeystreamPrefix(prefix);
  // The IV is the prefix followed by eight zero bytes, the counter of block 0.
  std::uint8_t iv[16] = {};
  std::copy(prefix, prefix + 8, iv);
  // In CTR mode, enciphering 4096 zero bytes outputs the keystream itself.
  const auto expected = opensslEnc("-aes-256-ctr -K " + ToHex(k.file, 32) + " -iv " + ToHex(iv, 16),
                                   std::vector<std::uint8_t>(4096, 0));
  ASSERT_EQ(expected.size(), 4096u);
  EXPECT_EQ(keystream(k.file, 0, 4096), expected);
}

TEST(CloudKeystream, PositionsWrapEvery4096Bytes) {
  Keys k;
  const auto base = keystream(k.file, 0, 4096);
  struct Case { LONGLONG position; DWORD length; };
  // Each case reads across or far past a wrap: {4095, 2} must give base[4095] then base[0], 2^40 +
  // 7 starts at index 7, and {0, 9000} covers more than two periods in one call.
  const Case cases[] = {{4095, 2}, {8192, 16}, {4096LL * 3 + 100, 300}, {(1LL << 40) + 7, 5000},
                        {4094, 5}, {0, 9000}};
  for (const auto& c : cases) {
    const auto got = keystream(k.file, c.position, c.length);
    for (DWORD i = 0; i < c.length; ++i)
      ASSERT_EQ(got[i], base[(c.position + i) % 4096]) << "position " << c.position << " byte " << i;
  }
}

// The stream kept per open file XORs words at a time: buffers at any
// alignment and pieces crossing the 4096-byte wrap give the same bytes.
TEST(CloudKeystream, TheKeptStreamMatchesAtAnyAlignment) {
  Keys k;
  const auto base = keystream(k.file, 0, 4096);
  CloudKeystream stream;
  ASSERT_EQ(stream.derive(k.file), 0);
  struct Case { std::uint64_t position; std::size_t length; std::size_t misalign; };
  // misalign shifts the piece inside buf, and the 8 spare bytes after it stay zero unless apply
  // writes outside the piece.
  const Case cases[] = {{0, 1, 0}, {4090, 13, 3}, {5, 4096, 1}, {4095, 8193, 7}, {(1ULL << 40) + 9, 20000, 5}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> buf(c.length + 8, 0);
    stream.apply(c.position, buf.data() + c.misalign, c.length);
    for (std::size_t i = 0; i < c.length; ++i)
      ASSERT_EQ(buf[c.misalign + i], base[(c.position + i) % 4096]) << "position " << c.position << " byte " << i;
    for (std::size_t i = 0; i < c.misalign; ++i) ASSERT_EQ(buf[i], 0) << "byte before the piece";
    for (std::size_t i = c.misalign + c.length; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0) << "byte after the piece";
  }
}

TEST(CloudKeystream, ApplyingTwiceRestoresTheInput) {
  Keys k;
  std::mt19937 rng(7);
  std::vector<std::uint8_t> data(10000);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  auto work = data;
  ASSERT_EQ(ApplyCloudKeystream(k.file, 1234, work.data(), static_cast<DWORD>(work.size())), 0);
  // The first pass has to change the data, or restoring it would prove nothing.
  EXPECT_NE(work, data);
  ASSERT_EQ(ApplyCloudKeystream(k.file, 1234, work.data(), static_cast<DWORD>(work.size())), 0);
  EXPECT_EQ(work, data);
}

TEST(CloudKeystream, BadArgumentsLeaveTheBufferUnchanged) {
  Keys k;
  std::uint8_t buf[4] = {1, 2, 3, 4};
  // 5005 is kErrBadArgument.
  EXPECT_EQ(ApplyCloudKeystream(nullptr, 0, buf, 4), 5005);
  EXPECT_EQ(ApplyCloudKeystream(k.file, 0, nullptr, 4), 5005);
  EXPECT_EQ(ApplyCloudKeystream(k.file, 0, buf, 0), 5005);
  EXPECT_EQ(ApplyCloudKeystream(k.file, -1, buf, 4), 5005);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[3], 4);
}

TEST(CloudFileHeader, WrapsTheFileKeyUnderTheBoxKeyAndChecks) {
  Keys k;
  std::uint8_t header[kCloudFileHeaderSize] = {};
  ASSERT_EQ(CreateCloudFileHeader(k.box, k.file, header), 0);
  EXPECT_EQ(header[0], 1);
  // The string stops at the first zero byte, so this also checks the zero after the 13 characters.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header + 1)), "QM_LOCKVANE_4");
  EXPECT_EQ(header[17], 4);
  // 93 is kTail; the rest of the header stays as the caller zeroed it.
  for (std::size_t i = 93; i < kCloudFileHeaderSize; ++i) ASSERT_EQ(header[i], 0);

  // The wrapped key is plain AES-256-CBC with a zero IV, no padding.
  const auto wrapped = opensslEnc("-aes-256-cbc -nopad -K " + ToHex(k.box, 32) + " -iv 00000000000000000000000000000000",
                                  std::vector<std::uint8_t>(k.file, k.file + 32));
  EXPECT_EQ(std::vector<std::uint8_t>(header + 61, header + 93), wrapped);

  std::uint8_t check[10];
  // Recomputing from the random field at 19 has to reproduce the check stored at 51.
  ASSERT_EQ(ComputeKeyCheckValue(k.file, header + 19, check), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(check, check + 10), std::vector<std::uint8_t>(header + 51, header + 61));

  std::uint8_t recovered[32] = {};
  EXPECT_EQ(CheckCloudFileHeader(k.box, header, sizeof header, recovered), CloudHeaderCheck::kValid);
  EXPECT_EQ(std::vector<std::uint8_t>(recovered, recovered + 32), std::vector<std::uint8_t>(k.file, k.file + 32));

  // Two headers for one key differ in their random field.
  std::uint8_t second[kCloudFileHeaderSize] = {};
  ASSERT_EQ(CreateCloudFileHeader(k.box, k.file, second), 0);
  // The random field is drawn anew for each header, so two 32-byte fields are not expected to
  // match.
  EXPECT_NE(std::vector<std::uint8_t>(header + 19, header + 51), std::vector<std::uint8_t>(second + 19, second + 51));
}

TEST(CloudFileHeader, ReadingTellsCloudFilesFromOthers) {
  Keys k;
  std::uint8_t good[kCloudFileHeaderSize] = {};
  ASSERT_EQ(CreateCloudFileHeader(k.box, k.file, good), 0);
  std::uint8_t otherBox[32];
  std::fill(otherBox, otherBox + 32, 0x55);

  struct Case {
    const char* name;
    std::size_t offset;  // byte to change, or kCloudFileHeaderSize for none
    std::uint8_t flip;   // bits flipped there: a set value could be the byte's own
    std::size_t length;
    const std::uint8_t* box;
    CloudHeaderCheck expected;
  };
  // Offsets 3 and 14 lie in the compared magic (14 is its zero byte), 55 in the check field, 20 in
  // the random field, 200 in the tail; length 256 is one byte short of a header.
  const Case cases[] = {
      {"valid", kCloudFileHeaderSize, 0, kCloudFileHeaderSize, k.box, CloudHeaderCheck::kValid},
      {"short", kCloudFileHeaderSize, 0, 256, k.box, CloudHeaderCheck::kNotCloudFile},
      {"magic", 3, 'x', kCloudFileHeaderSize, k.box, CloudHeaderCheck::kNotCloudFile},
      {"magic's zero byte", 14, 1, kCloudFileHeaderSize, k.box, CloudHeaderCheck::kNotCloudFile},
      {"version ignored", 0, 9, kCloudFileHeaderSize, k.box, CloudHeaderCheck::kValid},
      {"format ignored", 17, 9, kCloudFileHeaderSize, k.box, CloudHeaderCheck::kValid},
      {"reserved ignored", 200, 9, kCloudFileHeaderSize, k.box, CloudHeaderCheck::kValid},
      {"other box key", kCloudFileHeaderSize, 0, kCloudFileHeaderSize, otherBox, CloudHeaderCheck::kWrongKey},
      {"check byte", 55, 0xEE, kCloudFileHeaderSize, k.box, CloudHeaderCheck::kWrongKey},
      {"random byte", 20, 0xEE, kCloudFileHeaderSize, k.box, CloudHeaderCheck::kWrongKey},
  };
  for (const auto& c : cases) {
    std::uint8_t header[kCloudFileHeaderSize];
    std::copy(good, good + kCloudFileHeaderSize, header);
    // XOR with a nonzero flip changes the byte whatever it held.
    if (c.offset < kCloudFileHeaderSize) header[c.offset] ^= c.flip;
    // key starts zero, so any write on a non-valid result shows below.
    std::uint8_t key[32] = {};
    EXPECT_EQ(CheckCloudFileHeader(c.box, header, c.length, key), c.expected) << c.name;
    if (c.expected != CloudHeaderCheck::kValid) {
      EXPECT_EQ(std::vector<std::uint8_t>(key, key + 32), std::vector<std::uint8_t>(32, 0)) << c.name;
    }
  }
}

TEST(CloudFileHeader, BadArguments) {
  Keys k;
  std::uint8_t header[kCloudFileHeaderSize] = {};
  EXPECT_EQ(CreateCloudFileHeader(nullptr, k.file, header), 5005);
  EXPECT_EQ(CreateCloudFileHeader(k.box, nullptr, header), 5005);
  // A null random field is rejected; header here only serves as the check output.
  EXPECT_EQ(ComputeKeyCheckValue(k.file, nullptr, header), 5005);
}

// Files written and read by a script built from the format alone (Python's
// cryptography): files already stored stay readable, and new ones stay
// readable by any other reader of the format.
namespace {

const std::string kGoldenScript = std::string(LOCKVANE_TEST_DATA) + "/cloud_file_golden.py";

std::vector<std::uint8_t> goldenContent() {
  std::vector<std::uint8_t> content(10000);  // crosses the keystream's wrap twice
  std::mt19937 rng(11);
  for (auto& b : content) b = static_cast<std::uint8_t>(rng());
  return content;
}

void writeAll(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

TEST(CloudFileGolden, TheReaderDecryptsAFileMadeOutsideTheCode) {
  Keys k;
  std::uint8_t random[32];
  // A fixed random field makes the script's header predictable while still being one the reader
  // must accept.
  for (int i = 0; i < 32; ++i) random[i] = static_cast<std::uint8_t>(0x40 ^ (i * 13));
  const auto content = goldenContent();
  TempFolder dir("cloudfile");
  writeAll(dir.path() / "plain", content);
  const std::string cmd = "python3 " + kGoldenScript + " write " + ToHex(k.box, 32) + " " + ToHex(k.file, 32) + " " +
                          ToHex(random, 32) + " " + (dir.path() / "plain").string() + " " +
                          (dir.path() / "stored").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto stored = readAll(dir.path() / "stored");
  // The script's file is the header followed by the content ciphered in place, with no padding.
  ASSERT_EQ(stored.size(), kCloudFileHeaderSize + content.size());

  std::uint8_t fileKey[32] = {};
  ASSERT_EQ(CheckCloudFileHeader(k.box, stored.data(), stored.size(), fileKey), CloudHeaderCheck::kValid);
  EXPECT_EQ(std::vector<std::uint8_t>(fileKey, fileKey + 32), std::vector<std::uint8_t>(k.file, k.file + 32));
  // Whole, and from a position inside the content, as the file system reads.
  std::vector<std::uint8_t> whole(stored.begin() + kCloudFileHeaderSize, stored.end());
  ASSERT_EQ(ApplyCloudKeystream(fileKey, 0, whole.data(), static_cast<DWORD>(whole.size())), 0);
  EXPECT_EQ(whole, content);
  // The piece is content bytes 5000 to 8999; the position passed is the content offset, not the
  // file offset.
  std::vector<std::uint8_t> part(stored.begin() + kCloudFileHeaderSize + 5000, stored.begin() + kCloudFileHeaderSize + 9000);
  ASSERT_EQ(ApplyCloudKeystream(fileKey, 5000, part.data(), static_cast<DWORD>(part.size())), 0);
  EXPECT_EQ(part, std::vector<std::uint8_t>(content.begin() + 5000, content.begin() + 9000));
}

TEST(CloudFileGolden, TheWriterMakesFilesTheOutsideReaderDecrypts) {
  Keys k;
  const auto content = goldenContent();
  std::vector<std::uint8_t> stored(kCloudFileHeaderSize, 0);
  ASSERT_EQ(CreateCloudFileHeader(k.box, k.file, stored.data()), 0);
  // Written in two pieces at their own positions, as the file system writes.
  std::vector<std::uint8_t> body = content;
  // Splitting at 4100 puts the boundary 4 bytes past the first wrap, so the second call starts at
  // stream index 4.
  ASSERT_EQ(ApplyCloudKeystream(k.file, 0, body.data(), 4100), 0);
  ASSERT_EQ(ApplyCloudKeystream(k.file, 4100, body.data() + 4100, static_cast<DWORD>(body.size() - 4100)), 0);
  stored.insert(stored.end(), body.begin(), body.end());
  TempFolder dir("cloudfile");
  writeAll(dir.path() / "stored", stored);

  const std::string read = "python3 " + kGoldenScript + " read ";
  const std::string files = " " + (dir.path() / "stored").string() + " " + (dir.path() / "plain").string();
  ASSERT_EQ(std::system((read + ToHex(k.box, 32) + files).c_str()), 0);
  EXPECT_EQ(readAll(dir.path() / "plain"), content);
  // The outside reader tells a wrong box key too.
  std::uint8_t other[32];
  std::copy(k.box, k.box + 32, other);
  // A one-bit change in the box key must make the script exit nonzero.
  other[0] ^= 1;
  EXPECT_NE(std::system((read + ToHex(other, 32) + files).c_str()), 0);
}
