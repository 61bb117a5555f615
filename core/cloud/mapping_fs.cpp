// The file operations of the mapping file system.
#include "core/cloud/mapping_fs.h"

#include <openssl/crypto.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/cloudfile/cloud_file.h"
#include "core/cloud/mapping_disk.h"
#include "core/cloud/mapping_fs_internal.h"
#include "platform/hostfs/host_fs.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace {

namespace hostfs = lockvane::hostfs;
namespace cloud = lockvane::cloud;
using namespace lockvane::cloud::mapping;

void fillInformation(const FileStat& st, DWORD serial, BY_HANDLE_FILE_INFORMATION* out) {
  std::memset(out, 0, sizeof *out);
  out->dwFileAttributes = st.attributes;
  out->ftCreationTime = st.creation;
  out->ftLastAccessTime = st.lastAccess;
  out->ftLastWriteTime = st.lastWrite;
  out->dwVolumeSerialNumber = serial;
  const ULONGLONG size = (!st.isDirectory && st.size >= static_cast<ULONGLONG>(kHeader)) ? st.size - kHeader : st.size;
  out->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  out->nFileSizeLow = static_cast<DWORD>(size);
  out->nNumberOfLinks = st.links;
  out->nFileIndexHigh = static_cast<DWORD>(st.fileId >> 32);
  out->nFileIndexLow = static_cast<DWORD>(st.fileId);
}

FileStat rootStat() {
  FileStat st;
  st.isDirectory = true;
  st.attributes = FILE_ATTRIBUTE_DIRECTORY;
  st.creation = st.lastAccess = st.lastWrite = hostfs::fileTimeNow();
  st.links = 2;
  return st;
}

bool fillFind(PFillFindData fill, DOKAN_FILE_INFO* info, std::u16string_view name, const FileStat& st, bool stripHeader) {
  WIN32_FIND_DATAW data{};
  data.dwFileAttributes = st.attributes;
  data.ftCreationTime = st.creation;
  data.ftLastAccessTime = st.lastAccess;
  data.ftLastWriteTime = st.lastWrite;
  ULONGLONG size = st.isDirectory ? 0 : st.size;
  if (stripHeader && size >= static_cast<ULONGLONG>(kHeader)) size -= kHeader;
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size);
  lockvane::text::U16CopyToField(data.cFileName, MAX_PATH, name);
  return fill(&data, info) == 0;
}

// Runs an operation that needs an open file when the caller has none (the
// file was cleaned up already): open it for that one call.
template <typename Body>
int withOwnOpen(const WCHAR* fileName, DWORD access, Body body) {
  DOKAN_FILE_INFO own{};
  const int rc = MappingFs::CreateFile(fileName, access, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0, &own);
  if (rc != 0) return rc;
  const int result = body(&own);
  freeContext(&own);
  return result;
}

// Changes an open file's content under its lock, once its key is ready (a
// file without content gets its header here): `change` gets the content
// size. A change that fails leaves the file at the size it had, so there is
// no half-grown file and no header on a file that got no content.
template <typename Change>
int changeContent(CloudFileContext* ctx, Change change) {
  std::lock_guard<std::mutex> lock(ctx->state->lock);
  BYTE key[32];
  bool empty = false;
  LONGLONG before = -1;
  int rc = keyFor(ctx, true, key, &empty, &before);
  OPENSSL_cleanse(key, sizeof key);
  // A file that was empty has its header now and no content yet.
  if (rc == 0) rc = change(before < kHeader ? 0 : before - kHeader);
  if (rc != 0 && before >= 0) restoreSize(ctx, static_cast<ULONGLONG>(before));
  return rc;
}

}  // namespace

namespace MappingFs {

bool IsTempFileName(const WCHAR* path) {
  if (path == nullptr) return false;
  std::u16string_view p(path, lockvane::text::U16Length(path, 32768));
  std::size_t slash = p.find_last_of(u"\\/");
  std::u16string_view leaf = slash == std::u16string_view::npos ? p : p.substr(slash + 1);
  const std::size_t dot = leaf.rfind(u'.');
  if (dot == std::u16string_view::npos) return false;
  return !leaf.empty() && leaf[0] == u'~' && lockvane::text::U16EqualsNoCase(leaf.substr(dot + 1), u"tmp");
}

int CreateFile(const WCHAR* fileName, DWORD accessMode, DWORD shareMode, DWORD creationDisposition,
               DWORD flagsAndAttributes, DOKAN_FILE_INFO* info) {
  (void)shareMode;  // the host has no share modes; IsTempFileName's widening has nothing to widen
  (void)flagsAndAttributes;
  if (info == nullptr) return -1;
  const bool creating = creationDisposition == CREATE_NEW || creationDisposition == CREATE_ALWAYS ||
                        creationDisposition == OPEN_ALWAYS;
  const bool replacing = creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
  const Resolved r = resolve(fileName, true, !creating);
  if (r.kind == Resolved::kRoot) {
    if (creationDisposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
    if (replacing) return fail(ERROR_ACCESS_DENIED);
    auto* ctx = new CloudFileContext;
    ctx->isRoot = ctx->isDirectory = true;
    info->Context = reinterpret_cast<std::uintptr_t>(ctx);
    return 0;
  }
  if (r.kind == Resolved::kUnmapped) return fail(creating ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  if (r.kind == Resolved::kTooLong) return fail(ERROR_FILENAME_EXCED_RANGE);

  if (r.exists && r.stat.isDirectory) {
    if (creationDisposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
    if (replacing) return fail(ERROR_ACCESS_DENIED);
    return OpenDirectory(fileName, info);
  }
  if (!r.exists && !creating) return fail(ERROR_FILE_NOT_FOUND);

  const DWORD dataAccess = GENERIC_READ | GENERIC_WRITE | FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA;
  const DWORD writeAccess = GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA;
  const bool wantsData = (accessMode & dataAccess) != 0 || replacing;
  const bool write = (accessMode & writeAccess) != 0 || replacing || (!r.exists && creating);

  auto ctx = std::make_unique<CloudFileContext>();
  ctx->real = r.real;
  if (r.exists && accessMode == DELETE && !creating && !replacing) {
    // A delete or a move goes by the name, checked again when it is done.
    ctx->byName = true;
    info->Context = reinterpret_cast<std::uintptr_t>(ctx.release());
    return 0;
  }
  // An existing file is emptied only once it is known to be a cloud file of
  // this box (or empty): another box's file, or a file without a header, is
  // never overwritten.
  const bool truncateLater = replacing && r.exists;
  // A file this open makes is known as ours, so it can be taken back when it
  // cannot get its header.
  bool made = false;
  FileStat opened;
  if (!r.exists && creating) {
    ctx->file = hostfs::openBeneath(r.real, CREATE_NEW, write, false, &opened);
    made = ctx->file >= 0;
    if (!made && (creationDisposition == CREATE_NEW || GetLastError() != ERROR_FILE_EXISTS)) return lastError();
  }
  if (!made)
    ctx->file = hostfs::openBeneath(r.real, truncateLater ? OPEN_EXISTING : creationDisposition, write, false, &opened);
  if (ctx->file < 0) return lastError();
  ctx->state = acquireState(opened, &ctx->id);
  if (wantsData) {
    // A new or emptied file gets its header now (once, whoever opens it
    // first); an existing one must be a cloud file of this box.
    BYTE key[32];
    bool empty = false;
    int rc;
    {
      std::lock_guard<std::mutex> lock(ctx->state->lock);
      // Giving a header checks the one there as reading does, so a writer
      // needs the reading check only before it empties the file.
      rc = truncateLater || !write ? keyFor(ctx.get(), false, key, &empty) : 0;
      if (rc == 0 && truncateLater && !empty && !hostfs::setSize(ctx->file, 0)) rc = lastError();
      if (rc == 0 && write) rc = keyFor(ctx.get(), true, key, &empty, nullptr, made ? &opened : nullptr);
    }
    OPENSSL_cleanse(key, sizeof key);
    if (rc != 0) {
      // A new file without a header would show as an empty file: remove it,
      // unless another open has it already.
      FileStat st;
      if (made && soleOpen(ctx.get()) && hostfs::statHandle(ctx->file, &st) && st.size == 0)
        hostfs::deleteFileBeneath(r.real);
      DOKAN_FILE_INFO dropped{};
      dropped.Context = reinterpret_cast<std::uintptr_t>(ctx.release());
      freeContext(&dropped);
      return rc;
    }
  }
  info->Context = reinterpret_cast<std::uintptr_t>(ctx.release());
  return 0;
}

int OpenDirectory(const WCHAR* fileName, DOKAN_FILE_INFO* info) {
  if (info == nullptr) return -1;
  const Resolved r = resolve(fileName, true);
  if (r.kind == Resolved::kRoot) {
    auto* ctx = new CloudFileContext;
    ctx->isRoot = ctx->isDirectory = true;
    info->Context = reinterpret_cast<std::uintptr_t>(ctx);
    return 0;
  }
  if (const int rc = refuseUnusable(r)) return rc;
  if (!r.exists) return fail(ERROR_PATH_NOT_FOUND);
  if (!r.stat.isDirectory) return -1;
  auto* ctx = new CloudFileContext;
  ctx->real = r.real;
  ctx->isDirectory = true;
  ctx->isBoxRoot = r.boxRoot;
  ctx->file = hostfs::openBeneath(r.real, OPEN_EXISTING, false, true);
  if (ctx->file < 0) {
    const int rc = lastError();
    delete ctx;
    return rc;
  }
  info->Context = reinterpret_cast<std::uintptr_t>(ctx);
  return 0;
}

int CreateDirectory(const WCHAR* fileName, DOKAN_FILE_INFO*) {
  const Resolved r = resolve(fileName, false);
  if (r.kind == Resolved::kRoot) return fail(ERROR_ALREADY_EXISTS);
  if (r.kind == Resolved::kUnmapped) return fail(ERROR_ACCESS_DENIED);
  if (r.kind == Resolved::kTooLong) return fail(ERROR_FILENAME_EXCED_RANGE);
  if (r.boxRoot) return fail(ERROR_ALREADY_EXISTS);
  return hostfs::createDirectoryBeneath(r.real) ? 0 : lastError();
}

int Cleanup(const WCHAR*, DOKAN_FILE_INFO* info) {
  CloudFileContext* ctx = contextOf(info);
  if (ctx == nullptr) return -1;
  const BeneathPath real = ctx->real;
  const bool directory = ctx->isDirectory;
  // Neither the drive's root nor a box folder is removed through the drive.
  const bool removable = !ctx->isRoot && !ctx->isBoxRoot;
  freeContext(info);
  if (info->DeleteOnClose && removable) {
    const bool removed = directory ? hostfs::removeDirectoryBeneath(real) : hostfs::deleteFileBeneath(real);
    if (!removed) return lastError();
  }
  return 0;
}

int CloseFile(const WCHAR*, DOKAN_FILE_INFO* info) {
  if (info != nullptr) freeContext(info);
  return 0;
}

int ReadFile(const WCHAR* fileName, void* buffer, DWORD bufferLength, DWORD* readLength, LONGLONG offset,
             DOKAN_FILE_INFO* info) {
  if (readLength != nullptr) *readLength = 0;
  if (buffer == nullptr || offset < 0) return fail(ERROR_INVALID_PARAMETER);
  CloudFileContext* ctx = contextOf(info);
  if (ctx == nullptr || ctx->file < 0 || ctx->state == nullptr) {
    if (ctx != nullptr && ctx->isDirectory) return fail(ERROR_ACCESS_DENIED);
    return withOwnOpen(fileName, GENERIC_READ, [&](DOKAN_FILE_INFO* own) {
      return ReadFile(fileName, buffer, bufferLength, readLength, offset, own);
    });
  }
  const ULONGLONG at = static_cast<ULONGLONG>(offset + kHeader);
  DWORD got = 0;
  if (bufferLength > 0 && ctx->state->keyed.load(std::memory_order_acquire)) {
    // The key of a file never changes once found: only a read that finds no
    // content needs to know why.
    if (!hostfs::readAt(ctx->file, buffer, bufferLength, at, &got)) return -1;
    if (got > 0) {
      ctx->state->keystream.apply(static_cast<ULONGLONG>(offset), static_cast<BYTE*>(buffer), got);
      if (readLength != nullptr) *readLength = got;
      return 0;
    }
  }
  BYTE key[32];
  bool empty = false;
  int rc;
  {
    std::lock_guard<std::mutex> lock(ctx->state->lock);
    rc = keyFor(ctx, false, key, &empty);
  }
  OPENSSL_cleanse(key, sizeof key);
  if (rc != 0 || empty || bufferLength == 0) return rc;
  if (!hostfs::readAt(ctx->file, buffer, bufferLength, at, &got)) return -1;
  if (got > 0) ctx->state->keystream.apply(static_cast<ULONGLONG>(offset), static_cast<BYTE*>(buffer), got);
  if (readLength != nullptr) *readLength = got;
  return 0;
}

int WriteFile(const WCHAR* fileName, const void* buffer, DWORD numberOfBytesToWrite, DWORD* numberOfBytesWritten,
              LONGLONG offset, DOKAN_FILE_INFO* info) {
  if (numberOfBytesWritten != nullptr) *numberOfBytesWritten = 0;
  if (buffer == nullptr || offset < 0) return fail(ERROR_INVALID_PARAMETER);
  CloudFileContext* ctx = contextOf(info);
  if (ctx == nullptr || ctx->file < 0 || ctx->state == nullptr) {
    if (ctx != nullptr && ctx->isDirectory) return fail(ERROR_ACCESS_DENIED);
    const BYTE append = info != nullptr ? info->WriteToEndOfFile : 0;
    return withOwnOpen(fileName, GENERIC_READ | GENERIC_WRITE, [&](DOKAN_FILE_INFO* own) {
      own->WriteToEndOfFile = append;
      return WriteFile(fileName, buffer, numberOfBytesToWrite, numberOfBytesWritten, offset, own);
    });
  }
  if (numberOfBytesToWrite == 0) return 0;
  return changeContent(ctx, [&](LONGLONG end) {
    // An append is enciphered at the content offset where it lands.
    const LONGLONG position = info->WriteToEndOfFile ? end : offset;
    if (position > kMaxContent - numberOfBytesToWrite) return fail(ERROR_DISK_FULL);
    if (position > end) {
      if (const int rc = writeZeros(ctx, end, position); rc != 0) return rc;
    }
    std::vector<BYTE> copy(static_cast<const BYTE*>(buffer), static_cast<const BYTE*>(buffer) + numberOfBytesToWrite);
    ctx->state->keystream.apply(static_cast<ULONGLONG>(position), copy.data(), numberOfBytesToWrite);
    DWORD done = 0;
    if (!hostfs::writeAt(ctx->file, copy.data(), numberOfBytesToWrite, static_cast<ULONGLONG>(position + kHeader),
                         &done))
      return lastError();
    if (numberOfBytesWritten != nullptr) *numberOfBytesWritten = done;
    return 0;
  });
}

int FlushFileBuffers(const WCHAR*, DOKAN_FILE_INFO* info) {
  CloudFileContext* ctx = contextOf(info);
  if (ctx == nullptr || ctx->file < 0) return 0;
  return hostfs::flush(ctx->file) ? 0 : -1;
}

int GetFileInformation(const WCHAR* fileName, BY_HANDLE_FILE_INFORMATION* buffer, DOKAN_FILE_INFO* info) {
  if (buffer == nullptr) return -1;
  const DWORD serial = cloud::mappingDiskSerial();
  CloudFileContext* ctx = contextOf(info);
  FileStat st;
  if (ctx != nullptr && ctx->isRoot) {
    fillInformation(rootStat(), serial, buffer);
    return 0;
  }
  if (ctx != nullptr && ctx->file >= 0 && hostfs::statHandle(ctx->file, &st)) {
    fillInformation(st, serial, buffer);
    return 0;
  }
  const Resolved r = resolve(fileName, true);
  if (r.kind == Resolved::kRoot) {
    fillInformation(rootStat(), serial, buffer);
    return 0;
  }
  if (const int rc = refuseUnusable(r)) return rc;
  if (!r.exists) return fail(ERROR_FILE_NOT_FOUND);
  fillInformation(r.stat, serial, buffer);
  return 0;
}

int FindFiles(const WCHAR* pathName, PFillFindData fill, DOKAN_FILE_INFO* info) {
  if (fill == nullptr) return -1;
  const Resolved r = resolve(pathName, true);
  if (r.kind == Resolved::kRoot) {
    const FileStat st = rootStat();
    if (!fillFind(fill, info, u".", st, false) || !fillFind(fill, info, u"..", st, false)) return 0;
    for (const auto& name : MappingNamesSnapshot())
      if (!fillFind(fill, info, name, st, false)) break;
    return 0;
  }
  if (const int rc = refuseUnusable(r)) return rc;
  if (!r.exists) return fail(ERROR_PATH_NOT_FOUND);
  if (!r.stat.isDirectory) return fail(ERROR_DIRECTORY);
  std::vector<hostfs::DirEntry> entries;
  if (!hostfs::listBeneath(r.real, &entries)) return -1;
  // What is listed is what opens: an entry is shown only under a name that
  // the path resolution leads back to it.
  const std::u16string ext = extension();
  auto shownName = [&](const hostfs::DirEntry& e) -> std::u16string {
    // A host name with a backslash would open as a path of two parts; one
    // that is no valid UTF-8 shows as a name that opens something else.
    if (!e.exactName || e.name.find(u'\\') != std::u16string::npos) return {};
    if (e.name == u"." || e.name == u".." || e.stat.isDirectory) return e.name;
    // A name that is the extension alone would show as an empty name.
    if (e.name.size() > ext.size() && endsWithNoCase(e.name, ext)) return e.name.substr(0, e.name.size() - ext.size());
    return {};
  };
  // For each shown name, the entry the resolution picks: the stored name
  // with the extension as written, else a folder of that name, else (when no
  // plain file of that name comes first) the first spelling of the extension.
  struct Pick { std::size_t index; int rank; };
  std::map<std::u16string, Pick> picks;
  std::vector<std::u16string> shown(entries.size());
  std::vector<std::u16string> plainFiles;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    shown[i] = shownName(e);
    if (shown[i].empty()) {
      if (!e.stat.isDirectory) plainFiles.push_back(e.name);
      continue;
    }
    const int rank = e.stat.isDirectory ? 1 : (e.name.compare(shown[i].size(), ext.size(), ext) == 0 ? 0 : 2);
    auto [it, added] = picks.try_emplace(shown[i], Pick{i, rank});
    if (!added && (rank < it->second.rank || (rank == it->second.rank && e.name < entries[it->second.index].name)))
      it->second = Pick{i, rank};
  }
  for (const std::u16string& plain : plainFiles)
    if (auto it = picks.find(plain); it != picks.end() && it->second.rank == 2) picks.erase(it);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (shown[i].empty()) continue;
    auto it = picks.find(shown[i]);
    if (it == picks.end() || it->second.index != i) continue;
    if (!fillFind(fill, info, shown[i], entries[i].stat, !entries[i].stat.isDirectory)) break;
  }
  return 0;
}

int SetFileAttributes(const WCHAR* fileName, DWORD fileAttributes, DOKAN_FILE_INFO*) {
  const Resolved r = resolve(fileName, true);
  if (const int rc = refuseUnusable(r)) return rc;
  if (!r.exists) return fail(ERROR_FILE_NOT_FOUND);
  return hostfs::setReadOnly(r.real, (fileAttributes & FILE_ATTRIBUTE_READONLY) != 0) ? 0 : lastError();
}

int SetFileTime(const WCHAR*, const FILETIME*, const FILETIME* lastAccessTime, const FILETIME* lastWriteTime,
                DOKAN_FILE_INFO* info) {
  CloudFileContext* ctx = contextOf(info);
  if (ctx == nullptr || ctx->file < 0) return -1;
  return hostfs::setTimes(ctx->file, lastAccessTime, lastWriteTime) ? 0 : lastError();
}

int DeleteFile(const WCHAR* fileName, DOKAN_FILE_INFO* info) {
  // The open that carries the delete has found the file already.
  if (const CloudFileContext* ctx = contextOf(info); ctx != nullptr && !ctx->isRoot && (ctx->file >= 0 || ctx->byName))
    return ctx->isDirectory ? fail(ERROR_ACCESS_DENIED) : 0;
  const Resolved r = resolve(fileName, true);
  if (const int rc = refuseUnusable(r)) return rc;
  if (r.boxRoot || (r.exists && r.stat.isDirectory)) return fail(ERROR_ACCESS_DENIED);
  if (!r.exists) return fail(ERROR_FILE_NOT_FOUND);
  return 0;
}

int DeleteDirectory(const WCHAR* fileName, DOKAN_FILE_INFO*) {
  const Resolved r = resolve(fileName, false);
  if (const int rc = refuseUnusable(r)) return rc;
  // A box folder is never removed through the drive.
  if (r.boxRoot) return fail(ERROR_ACCESS_DENIED);
  if (!r.exists) return fail(ERROR_PATH_NOT_FOUND);
  if (!r.stat.isDirectory) return fail(ERROR_DIRECTORY);
  std::vector<hostfs::DirEntry> entries;
  if (!hostfs::listBeneath(r.real, &entries)) return -1;
  for (const auto& e : entries)
    if (e.name != u"." && e.name != u"..") return fail(ERROR_DIR_NOT_EMPTY);
  return 0;
}

int MoveFile(const WCHAR* existingFileName, const WCHAR* newFileName, BOOL replaceExisting, DOKAN_FILE_INFO* info) {
  const Resolved from = resolve(existingFileName, true);
  if (const int rc = refuseUnusable(from)) return rc;
  if (from.boxRoot) return fail(ERROR_ACCESS_DENIED);
  if (!from.exists) return fail(ERROR_FILE_NOT_FOUND);
  const Resolved to = resolve(newFileName, !from.stat.isDirectory);
  if (to.kind == Resolved::kRoot || to.kind == Resolved::kUnmapped || to.boxRoot) return fail(ERROR_ACCESS_DENIED);
  if (to.kind == Resolved::kTooLong) return fail(ERROR_FILENAME_EXCED_RANGE);
  // Each box is its own folder tree; a move between them is a copy.
  if (to.boxName != from.boxName) return fail(ERROR_NOT_SAME_DEVICE);
  if (info != nullptr) freeContext(info);
  return hostfs::moveBeneath(from.real, to.real, replaceExisting != FALSE) ? 0 : lastError();
}

int SetEndOfFile(const WCHAR*, LONGLONG byteOffset, DOKAN_FILE_INFO* info) {
  CloudFileContext* ctx = contextOf(info);
  if (ctx == nullptr || ctx->file < 0 || ctx->state == nullptr) return -1;
  if (byteOffset < 0) return fail(ERROR_INVALID_PARAMETER);
  return changeContent(ctx, [&](LONGLONG end) {
    if (byteOffset > end) return writeZeros(ctx, end, byteOffset);
    return hostfs::setSize(ctx->file, static_cast<ULONGLONG>(byteOffset + kHeader)) ? 0 : lastError();
  });
}

int SetAllocationSize(const WCHAR*, LONGLONG allocSize, DOKAN_FILE_INFO* info) {
  // Allocation is the host's business; the end of file stays where it is.
  CloudFileContext* ctx = contextOf(info);
  if (ctx == nullptr || ctx->file < 0) return -1;
  return allocSize < 0 ? fail(ERROR_INVALID_PARAMETER) : 0;
}

// The figures of the file system that holds the box: through an open file
// or folder its own; for the drive as a whole the box folder's with the
// least room, so no program expects more than every box can take.
int GetDiskFreeSpace(ULONGLONG* freeBytesAvailable, ULONGLONG* totalNumberOfBytes, ULONGLONG* totalNumberOfFreeBytes,
                     DOKAN_FILE_INFO* info) {
  hostfs::SpaceFigures figures;
  const CloudFileContext* ctx = contextOf(info);
  bool known = ctx != nullptr && ctx->file >= 0 && hostfs::spaceOf(ctx->file, &figures);
  if (!known) {
    for (const auto& name : MappingNamesSnapshot()) {
      hostfs::SpaceFigures box;
      const std::u16string folder = cloud::lookupMappedHostFolder(name);
      if (folder.empty() || !hostfs::folderSpace(folder, &box)) continue;
      if (!known || box.available < figures.available) figures = box;
      known = true;
    }
  }
  if (freeBytesAvailable) *freeBytesAvailable = figures.available;
  if (totalNumberOfFreeBytes) *totalNumberOfFreeBytes = figures.free;
  if (totalNumberOfBytes) *totalNumberOfBytes = figures.total;
  return 0;
}

int GetVolumeInformation(WCHAR* volumeNameBuffer, DWORD volumeNameSize, DWORD* volumeSerialNumber,
                         DWORD* maximumComponentLength, DWORD* fileSystemFlags, WCHAR* fileSystemNameBuffer,
                         DWORD fileSystemNameSize, DOKAN_FILE_INFO* info) {
  cloud::MappingDiskView view;
  if (!cloud::mappingDiskView(&view)) {
    view.label = u"QMMappingDisk";
    view.fileSystemName = u"QMFS";
    view.volumeSerial = 0xA43C1E53;
  }
  if (volumeNameBuffer != nullptr && volumeNameSize / 2 > 0)
    lockvane::text::U16CopyToField(volumeNameBuffer, volumeNameSize / 2, view.label);
  if (fileSystemNameBuffer != nullptr && fileSystemNameSize / 2 > 0)
    lockvane::text::U16CopyToField(fileSystemNameBuffer, fileSystemNameSize / 2, view.fileSystemName);
  if (volumeSerialNumber) *volumeSerialNumber = view.volumeSerial;
  // The longest name that really fits: asked through an open folder (or a
  // file in it), that folder's; for the drive as a whole, the box folders'.
  // Deeper down the real path leaves less room, so one figure for the
  // whole drive would promise names that fail.
  if (maximumComponentLength) {
    const CloudFileContext* ctx = contextOf(info);
    DWORD limit = 256;
    DWORD hostLimit = 0;
    if (ctx != nullptr && !ctx->isRoot && ctx->file >= 0 && hostfs::nameLimitOf(ctx->file, &hostLimit)) {
      BeneathPath folder = ctx->real;
      if (!ctx->isDirectory) {
        const std::size_t slash = folder.rel.find_last_of(u"/\\");
        folder.rel = slash == std::u16string::npos ? std::u16string() : folder.rel.substr(0, slash);
      }
      limit = componentLimitIn(folder, hostLimit);
    } else if (DWORD boxes = 0; componentLimit(&boxes)) {
      limit = boxes;
    }
    *maximumComponentLength = limit;
  }
  if (fileSystemFlags) *fileSystemFlags = 0x10F;
  return 0;
}

int Unmount(DOKAN_FILE_INFO*) { return 0; }

}  // namespace MappingFs

DOKAN_OPERATIONS MappingFsOperations() {
  DOKAN_OPERATIONS o{};
  o.CreateFile = MappingFs::CreateFile;
  o.OpenDirectory = MappingFs::OpenDirectory;
  o.CreateDirectory = MappingFs::CreateDirectory;
  o.Cleanup = MappingFs::Cleanup;
  o.CloseFile = MappingFs::CloseFile;
  o.ReadFile = MappingFs::ReadFile;
  o.WriteFile = MappingFs::WriteFile;
  o.FlushFileBuffers = MappingFs::FlushFileBuffers;
  o.GetFileInformation = MappingFs::GetFileInformation;
  o.FindFiles = MappingFs::FindFiles;
  o.FindFilesWithPattern = nullptr;  // the library filters listings itself
  o.SetFileAttributes = MappingFs::SetFileAttributes;
  o.SetFileTime = MappingFs::SetFileTime;
  o.DeleteFile = MappingFs::DeleteFile;
  o.DeleteDirectory = MappingFs::DeleteDirectory;
  o.MoveFile = MappingFs::MoveFile;
  o.SetEndOfFile = MappingFs::SetEndOfFile;
  o.SetAllocationSize = MappingFs::SetAllocationSize;
  o.LockFile = nullptr;  // byte-range locks stay with the host's kernel
  o.UnlockFile = nullptr;
  o.GetDiskFreeSpace = MappingFs::GetDiskFreeSpace;
  o.GetVolumeInformation = MappingFs::GetVolumeInformation;
  o.Unmount = MappingFs::Unmount;
  return o;
}
