#pragma once
// The stored form of a cloud safety-box file: a 257-byte header holding the
// file key wrapped under the box key, then the content XORed with a keystream
// that depends on the file key and the byte's content offset alone.
#include <cstddef>
#include <cstdint>

#include "platform/win32/types.h"

namespace lockvane::cloud {

constexpr std::size_t kCloudFileHeaderSize = 257;
constexpr std::size_t kCloudKeySize = 32;
constexpr std::size_t kCloudKeystreamSize = 4096;
constexpr std::size_t kCloudCheckSize = 10;

// Byte offsets of the header fields. The header is a byte record; it is read
// and written only through these offsets.
struct CloudFileHeaderLayout {
  static constexpr std::size_t kVersion = 0;
  static constexpr std::size_t kMagic = 1;         // "QM_LOCKVANE_4" and 3 zero bytes
  static constexpr std::size_t kMagicCompared = 14;  // 13 characters and one zero
  static constexpr std::size_t kFormat = 17;
  static constexpr std::size_t kReserved = 18;
  static constexpr std::size_t kRandom = 19;
  static constexpr std::size_t kCheck = 51;
  static constexpr std::size_t kWrappedFileKey = 61;
  static constexpr std::size_t kTail = 93;  // 164 zero bytes to the end
};
static_assert(CloudFileHeaderLayout::kCheck == CloudFileHeaderLayout::kRandom + 32);
static_assert(CloudFileHeaderLayout::kWrappedFileKey == CloudFileHeaderLayout::kCheck + kCloudCheckSize);
static_assert(CloudFileHeaderLayout::kTail == CloudFileHeaderLayout::kWrappedFileKey + kCloudKeySize);
static_assert(kCloudFileHeaderSize == CloudFileHeaderLayout::kTail + 164);

// The keystream's 8-byte counter-block prefix (tests compare against the
// openssl command line with it).
void CloudKeystreamPrefix(std::uint8_t prefix[8]);

// The keystream of one file key: 4096 bytes that repeat along the content.
// Built once per open file and kept with its key state; wiped on destruction.
class CloudKeystream {
 public:
  CloudKeystream() = default;
  ~CloudKeystream();
  CloudKeystream(const CloudKeystream&) = delete;
  CloudKeystream& operator=(const CloudKeystream&) = delete;

  // 0 or the crypto wrapper's code; the stream is unusable after a failure.
  [[nodiscard]] int derive(const std::uint8_t fileKey[kCloudKeySize]);
  void wipe();
  // XORs length bytes in place with the stream from content offset position.
  void apply(std::uint64_t position, std::uint8_t* buffer, std::size_t length) const;

 private:
  // Twice over, so any 4096 bytes from any offset are one straight run.
  alignas(64) std::uint8_t m_stream[2 * kCloudKeystreamSize] = {};
};

// Fills a 32-byte file key from the random-bytes helper; false on failure.
bool DrawCloudFileKey(std::uint8_t fileKey[kCloudKeySize]);

// What a header says about a file under a given box key.
enum class CloudHeaderCheck {
  kValid,        // a cloud file of this box; the file key was recovered
  kNotCloudFile, // shorter than a header, or no magic
  kWrongKey,     // the magic is there but the key does not check
};

// Checks a header read from a file (length = bytes actually read) and, when
// valid, writes the file key. fileKey is left untouched otherwise.
CloudHeaderCheck CheckCloudFileHeader(const std::uint8_t boxKey[kCloudKeySize],
                                      const std::uint8_t* header, std::size_t length,
                                      std::uint8_t fileKey[kCloudKeySize]);

}  // namespace lockvane::cloud

// 0 or the crypto wrapper's code; check is written only on success.
int ComputeKeyCheckValue(const BYTE fileKey[32], const BYTE random[32], BYTE check[10]);

// Fills the first 93 bytes of a zero-filled 257-byte header; on failure they
// are left zero.
int CreateCloudFileHeader(const BYTE boxKey[32], const BYTE fileKey[32], BYTE* header);
// The same with the header's 32 random bytes given, so a caller that draws a
// new file key can draw both at once.
int CreateCloudFileHeaderWithRandom(const BYTE boxKey[32], const BYTE fileKey[32], const BYTE random[32],
                                    BYTE* header);

// XORs length bytes with the keystream from content offset position on. The
// same call enciphers and deciphers. 5005 for a NULL key or buffer, a zero
// length or a negative position.
int ApplyCloudKeystream(const BYTE fileKey[32], LONGLONG position, BYTE* buffer, DWORD length);
