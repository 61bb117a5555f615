// Path resolution of the mapping file system: a drive path (\Box\sub\a.txt)
// becomes a file below the box's real folder.
#include <algorithm>

#include "core/cloud/mapping_disk.h"
#include "core/cloud/mapping_fs_internal.h"
#include "platform/text/utf16.h"

namespace lockvane::cloud::mapping {

namespace {

constexpr std::size_t kMaxBoxName = 63;
constexpr std::size_t kMaxRealPath = 259;

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// A mapped path, unless its real path is too long for the host.
void finish(Resolved* r) {
  r->kind = r->real.root.size() + 1 + r->real.rel.size() > kMaxRealPath ? Resolved::kTooLong : Resolved::kMapped;
}

}  // namespace

std::u16string extension() {
  std::u16string ext;
  return cloud::mappingDiskExtension(&ext) && !ext.empty() ? ext : std::u16string(u".LVCFS");
}

bool endsWithNoCase(std::u16string_view name, std::u16string_view ext) {
  return name.size() >= ext.size() &&
         lockvane::text::U16EqualsNoCase(name.substr(name.size() - ext.size()), ext);
}

// The box name of a drive path, or empty for the root and paths of no box.
static std::u16string firstComponent(std::u16string_view path, std::u16string_view* rest) {
  std::size_t start = 0;
  while (start < path.size() && isSeparator(path[start])) ++start;
  std::size_t end = start;
  while (end < path.size() && !isSeparator(path[end])) ++end;
  *rest = path.substr(end);
  return std::u16string(path.substr(start, end - start));
}

Resolved resolve(const WCHAR* fileName, bool extensionRule, bool expectStored) {
  Resolved r;
  if (fileName == nullptr) return r;
  const std::u16string_view path(fileName, lockvane::text::U16Length(fileName, 32768));
  std::u16string_view rest;
  r.boxName = firstComponent(path, &rest);
  if (r.boxName.empty()) {
    r.kind = Resolved::kRoot;
    return r;
  }
  if (r.boxName.size() > kMaxBoxName) return r;
  const std::u16string folder = cloud::lookupMappedHostFolder(r.boxName);
  if (folder.empty()) return r;  // no fall-back drive: outside the boxes nothing exists

  std::u16string rel;
  for (char16_t c : rest) rel += (c == u'\\') ? u'/' : c;
  while (!rel.empty() && rel.front() == u'/') rel.erase(rel.begin());
  while (!rel.empty() && rel.back() == u'/') rel.pop_back();
  r.real = {folder, rel};
  r.boxRoot = rel.empty();
  if (!extensionRule || r.boxRoot) {
    r.exists = hostfs::statBeneath(r.real, &r.stat);
  } else {
    // Files through the drive are stored with the extension, so that name is
    // looked at first; a plain name is used only when it exists.
    const std::u16string ext = extension();
    const BeneathPath stored{folder, rel + ext};
    // A name that should be there is most often the stored file itself: one
    // look at it answers, and the index is asked only when it is not.
    if (expectStored && hostfs::statBeneath(stored, &r.stat) && !r.stat.isDirectory) {
      r.exists = true;
      r.real = stored;
      finish(&r);
      return r;
    }
    const std::size_t slash = rel.rfind(u'/');
    const std::u16string parent = slash == std::u16string::npos ? u"" : rel.substr(0, slash);
    const std::u16string leaf = slash == std::u16string::npos ? rel : rel.substr(slash + 1);
    // The folder's index says which of the names are there, so only those
    // are looked at; without one each is tried on the disk.
    std::vector<std::vector<std::u16string>> spellings;
    const bool indexed = leaf != u"." && leaf != u".." &&
                         hostfs::spellingsBeneath({folder, parent}, {leaf + ext, leaf}, &spellings);
    auto mayExist = [&](std::size_t which, const std::u16string& name) {
      return !indexed || std::find(spellings[which].begin(), spellings[which].end(), name) != spellings[which].end();
    };
    if (mayExist(0, leaf + ext) && hostfs::statBeneath(stored, &r.stat) && !r.stat.isDirectory) {
      r.exists = true;
      r.real = stored;
    } else if (mayExist(1, leaf) && hostfs::statBeneath(r.real, &r.stat)) {
      r.exists = true;
    } else {
      r.real = stored;
      // The host's names are case-sensitive; the drive's extension is not.
      std::vector<std::u16string> variants;
      if (indexed) {
        // Only the extension may differ in letter case; of several, the
        // first in byte order that is no folder.
        for (const std::u16string& name : spellings[0])
          if (name.compare(0, leaf.size(), leaf) == 0 && name != leaf + ext) variants.push_back(name);
        std::sort(variants.begin(), variants.end(), [](const std::u16string& a, const std::u16string& b) {
          return lockvane::text::Utf16ToUtf8(a) < lockvane::text::Utf16ToUtf8(b);
        });
      } else if (std::u16string found; hostfs::findNameWithSuffixNoCase({folder, parent}, leaf, ext, &found)) {
        variants.push_back(found);
      }
      for (const std::u16string& name : variants) {
        const BeneathPath candidate{folder, parent.empty() ? name : parent + u"/" + name};
        if (hostfs::statBeneath(candidate, &r.stat) && !r.stat.isDirectory) {
          r.real = candidate;
          r.exists = true;
          break;
        }
      }
    }
  }
  finish(&r);
  return r;
}

DWORD componentLimitIn(const BeneathPath& folder, DWORD hostLimit) {
  const std::size_t ext = extension().size();
  const std::size_t used = folder.root.size() + (folder.rel.empty() ? 0 : 1 + folder.rel.size()) + 1 + ext;
  const DWORD byPath = used < kMaxRealPath ? static_cast<DWORD>(kMaxRealPath - used) : 0;
  const DWORD byHost = hostLimit > ext ? hostLimit - static_cast<DWORD>(ext) : 0;
  return std::min(byPath, byHost);
}

bool componentLimit(DWORD* limit) {
  bool any = false;
  for (const auto& name : MappingNamesSnapshot()) {
    const std::u16string folder = cloud::lookupMappedHostFolder(name);
    DWORD hostLimit = 255;
    if (folder.empty() || !hostfs::nameLimit(folder, &hostLimit)) continue;
    const DWORD boxLimit = componentLimitIn({folder, u""}, hostLimit);
    *limit = any ? std::min(*limit, boxLimit) : boxLimit;
    any = true;
  }
  return any;
}

// The common refusals of a resolved path that must name something in a box.
int refuseUnusable(const Resolved& r) {
  switch (r.kind) {
    case Resolved::kRoot: return fail(ERROR_ACCESS_DENIED);
    case Resolved::kUnmapped: return fail(ERROR_FILE_NOT_FOUND);
    case Resolved::kTooLong: return fail(ERROR_FILENAME_EXCED_RANGE);
    case Resolved::kMapped: return 0;
  }
  return -1;
}

}  // namespace lockvane::cloud::mapping
