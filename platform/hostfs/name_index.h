#pragma once
// Folders' names by their spelling in lower case, kept current from the
// kernel's change events, so a lookup that ignores letter case costs no
// listing of the folder. A sync client adds and removes files behind the
// drive; its changes reach the index like the drive's own.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace lockvane::hostfs::detail {

// The names of the folder open as dirFd whose lower-case spelling is
// `folded`. False when the folder cannot be indexed; the caller then looks
// the slow way. Only folders of local file systems are indexed: on network
// and FUSE file systems changes made elsewhere send no events. The index
// holds at most kMaxIndexBytes of names, and no folder above
// kMaxFolderBytes.
bool namesFoldedTo(int dirFd, const std::string& folded, std::vector<std::string>* names);

// What the index needs to know of a folder: which it is, and whether its
// file system is one it can follow.
struct FolderId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool local = false;
};
bool folderIdOf(int dirFd, FolderId* id);
// The same for several names at once, of a folder whose id is known already
// (a folder held open keeps its id): names[i] gets the spellings of
// folded[i]. No call reaches the disk when the index is current.
bool namesFoldedTo(int dirFd, const FolderId& id, const std::vector<std::string>& folded,
                   std::vector<std::vector<std::string>>* names);

constexpr std::size_t kMaxIndexBytes = 8u << 20;
constexpr std::size_t kMaxFolderBytes = 1u << 20;
// What one name costs the index, roughly: two spellings and their nodes.
inline std::size_t indexCost(const std::string& name) { return 2 * name.size() + 96; }

// File systems whose changes all pass through this machine's kernel.
bool isLocalFileSystem(long type);

std::string foldAscii(std::string s);

}  // namespace lockvane::hostfs::detail
