// The per-file key state of the mapping file system: one state per open
// file, shared by its opens, holding the file key.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "core/cloud/mapping_disk.h"
#include "core/cloudfile/cloud_cipher.h"
#include "core/cloud/mapping_fs_internal.h"

namespace lockvane::cloud::mapping {

namespace {

constexpr DWORD kZeroChunk = 65536;

std::mutex g_statesLock;
std::map<std::pair<ULONGLONG, ULONGLONG>, SharedFileState*> g_states;

bool boxKey(BYTE key[32]) { return cloud::mappingDiskBoxKey(key); }

}  // namespace


SharedFileState* acquireState(const FileStat& opened, std::pair<ULONGLONG, ULONGLONG>* id) {
  *id = {opened.volumeId, opened.fileId};
  std::lock_guard<std::mutex> lock(g_statesLock);
  SharedFileState*& state = g_states[*id];
  if (state == nullptr) state = new SharedFileState;
  ++state->openCount;
  return state;
}

void releaseState(CloudFileContext* ctx) {
  if (ctx->state == nullptr) return;
  std::lock_guard<std::mutex> lock(g_statesLock);
  if (--ctx->state->openCount == 0) {
    g_states.erase(ctx->id);
    OPENSSL_cleanse(ctx->state->fileKey, sizeof ctx->state->fileKey);
    delete ctx->state;  // wipes the keystream
  }
  ctx->state = nullptr;
}

bool soleOpen(const CloudFileContext* ctx) {
  std::lock_guard<std::mutex> lock(g_statesLock);
  return ctx->state != nullptr && ctx->state->openCount == 1;
}

void freeContext(DOKAN_FILE_INFO* info) {
  auto* ctx = reinterpret_cast<CloudFileContext*>(static_cast<std::uintptr_t>(info->Context));
  if (ctx == nullptr) return;
  hostfs::closeHandle(ctx->file);
  releaseState(ctx);
  delete ctx;
  info->Context = 0;
}

CloudFileContext* contextOf(const DOKAN_FILE_INFO* info) {
  return info != nullptr ? reinterpret_cast<CloudFileContext*>(static_cast<std::uintptr_t>(info->Context)) : nullptr;
}

// With the state locked: finds the file key. An empty file has no key until
// it is written: forWrite gives it a header first (a new key, or the shared
// one after a truncation). A file whose header is missing or made under
// another box key is refused, so it is never written.
int keyFor(CloudFileContext* ctx, bool forWrite, BYTE key[32], bool* empty, LONGLONG* sizeSeen, const FileStat* made) {
  SharedFileState* s = ctx->state;
  *empty = false;
  if (sizeSeen != nullptr) *sizeSeen = -1;
  FileStat st;
  // A file this open has just made is as it was made until a drive open
  // gives it a header (which keys it); otherwise it is looked at now.
  if (made != nullptr && !s->keyed) st = *made;
  else if (!hostfs::statHandle(ctx->file, &st)) return lastError();
  if (sizeSeen != nullptr) *sizeSeen = static_cast<LONGLONG>(st.size);
  if (st.size == 0) {
    if (!forWrite) {
      *empty = true;
      return 0;
    }
    BYTE box[32];
    if (!boxKey(box)) return fail(ERROR_NOT_READY);
    // The header's random bytes and a new file key come from one draw.
    BYTE drawn[64];
    if (!cloud::randomBytes(drawn, s->keyed ? 32 : 64)) {
      OPENSSL_cleanse(box, sizeof box);
      return -1;
    }
    if (!s->keyed) std::memcpy(s->fileKey, drawn + 32, 32);
    BYTE header[cloud::kCloudFileHeaderSize] = {};
    const int rc = CreateCloudFileHeaderWithRandom(box, s->fileKey, drawn, header);
    OPENSSL_cleanse(box, sizeof box);
    OPENSSL_cleanse(drawn, sizeof drawn);
    DWORD done = 0;
    const bool derived = rc == 0 && (s->keyed || s->keystream.derive(s->fileKey) == 0);
    if (!derived || !hostfs::writeAt(ctx->file, header, sizeof header, 0, &done) || done != sizeof header) {
      const int failure = !derived ? -1 : lastError();
      // Half a header would make the file unreadable: back to empty.
      if (done != 0) hostfs::setSize(ctx->file, 0);
      if (!s->keyed) {
        OPENSSL_cleanse(s->fileKey, sizeof s->fileKey);
        s->keystream.wipe();
      }
      return failure;
    }
    s->keyed.store(true, std::memory_order_release);
  } else if (st.size < static_cast<ULONGLONG>(kHeader)) {
    return fail(ERROR_ACCESS_DENIED);  // cut short behind the drive: no header to trust
  } else if (!s->keyed) {
    BYTE header[cloud::kCloudFileHeaderSize];
    DWORD got = 0;
    if (!hostfs::readAt(ctx->file, header, sizeof header, 0, &got)) return lastError();
    BYTE box[32];
    if (!boxKey(box)) return fail(ERROR_NOT_READY);
    const auto check = cloud::CheckCloudFileHeader(box, header, got, s->fileKey);
    OPENSSL_cleanse(box, sizeof box);
    if (check != cloud::CloudHeaderCheck::kValid) return fail(ERROR_ACCESS_DENIED);
    if (s->keystream.derive(s->fileKey) != 0) {
      OPENSSL_cleanse(s->fileKey, sizeof s->fileKey);
      return -1;
    }
    s->keyed.store(true, std::memory_order_release);
  }
  std::memcpy(key, s->fileKey, 32);
  return 0;
}

// Writes enciphered zeros over content [from, to): a grown file reads back zeros.
int writeZeros(CloudFileContext* ctx, LONGLONG from, LONGLONG to) {
  if (to <= from) return 0;
  // Growth the backing disk cannot hold is refused before a byte is written,
  // rather than filling the disk first.
  ULONGLONG free = 0;
  if (!hostfs::freeSpace(ctx->file, &free)) return lastError();
  if (to > kMaxContent || static_cast<ULONGLONG>(to - from) > free) return fail(ERROR_DISK_FULL);
  std::vector<BYTE> chunk;
  while (from < to) {
    // A caller that has gone away no longer waits for the rest.
    if (DokanIsRequestCancelled()) return fail(ERROR_OPERATION_ABORTED);
    const DWORD n = static_cast<DWORD>(std::min<LONGLONG>(to - from, kZeroChunk));
    chunk.assign(n, 0);
    ctx->state->keystream.apply(static_cast<ULONGLONG>(from), chunk.data(), n);
    DWORD done = 0;
    if (!hostfs::writeAt(ctx->file, chunk.data(), n, static_cast<ULONGLONG>(from + kHeader), &done)) return lastError();
    from += n;
  }
  return 0;
}

bool restoreSize(CloudFileContext* ctx, ULONGLONG storedSize) {
  FileStat st;
  return hostfs::statHandle(ctx->file, &st) && (st.size == storedSize || hostfs::setSize(ctx->file, storedSize));
}

}  // namespace lockvane::cloud::mapping
