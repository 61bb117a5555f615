#pragma once
// Stand-in for the shell's view of the console user's folders: their
// desktop and documents folders (the XDG user folders), and the sub-folders
// of a folder as that user may see them. The program runs as root; what it
// offers the user to pick from must be what the user could open, never
// root's view of the machine.
#include <string>
#include <string_view>
#include <vector>

#include "platform/asuser/as_user.h"

namespace lockvane::userfolders {

// The console user's desktop and documents folders (host paths): the XDG
// user folders of ~/.config/user-dirs.dirs (read with that user's rights,
// bounded in size and time), else ~/Desktop and ~/Documents.
// false when nobody is logged on at the console or the user is unknown.
bool ConsoleUserFolders(std::u16string* desktop, std::u16string* documents);
// The console user's home folder; false when nobody is at the console.
bool ConsoleUserHome(std::u16string* home);

// The names of the sub-folders of `folder` (a drive path such as C:\Work or
// a host path) that the console user may open: the user may read and search
// `folder` and search every folder above it, and each listed sub-folder is a
// real folder (not a link) the user may search, neither hidden nor named
// with a leading '.'. In the order found. false when the folder cannot be
// listed for the user (nobody at the console included).
bool ListConsoleUserSubfolders(std::u16string_view folder, std::vector<std::u16string>* names);

// Whether the console user may see `folder` (search it and every folder
// above it).
bool ConsoleUserMaySee(std::u16string_view folder);

// Whose view a listing gives: the console user's, or that of the program
// itself (for a tool the administrator started to work on the machine's own
// files, which may be root's alone).
enum class Viewer { kConsoleUser, kProgram };

// The sub-folders (as ListConsoleUserSubfolders) and, when `files` is given,
// the plain files (no links) the viewer may read, neither named with a
// leading '.'; both in the order found. false when the folder cannot be
// listed for the viewer.
bool ListFolder(std::u16string_view folder, Viewer viewer, std::vector<std::u16string>* folders,
                std::vector<std::u16string>* files);
// Whether the viewer may see `folder`.
bool MaySee(std::u16string_view folder, Viewer viewer);
// The same for a given account (the one that draws a tool's windows).
bool ListFolderAs(const asuser::Account& account, std::u16string_view folder, std::vector<std::u16string>* folders,
                  std::vector<std::u16string>* files);
bool MaySeeAs(const asuser::Account& account, std::u16string_view folder);

// Whether `folder` may hold a cloud box's files for the console user: a
// real folder (no link anywhere on its way), one the user owns or may write,
// outside the machine folder and outside every safety box (an opened box's
// drive, or a cloud box's own folder of encrypted files).
enum class SyncFolderCheck { kOk, kMissing, kLink, kNotWritable, kInsideMachine, kInsideBox, kNobody };
SyncFolderCheck CheckConsoleUserSyncFolder(std::u16string_view folder);

// The account whose rights the program works with in the person's folders
// (sync folders, their profile): the console user's, the program's own when
// nobody is at the console.
asuser::Account PersonAccount();

// What is at `path` (a drive path or a host path) as that person sees it,
// following no link, given up after a bounded time (a file system mounted
// there may never answer).
asuser::Result LookAsPerson(std::u16string_view path, asuser::Entry* entry);

// What making a box folder came to.
enum class FolderMade {
  kMade,      // a real folder of that name, the person's own, is there
  kNotOwner,  // the sync folder, or the folder of that name in it, is not the person's
  kMissing,   // there is no such sync folder
  kLink,      // a link in place of the sync folder (or on its way) or of the folder
  kDenied,    // the person may not make it there
  kNoAnswer,  // the sync folder did not answer in time
  kFailed,    // anything else (a file of that name, a bad name)
};

// Makes the sub-folder `name` of `folder` (a sync folder) with the person's
// rights, only in a real folder of the person's own, so that it is theirs
// alone (0700, whatever the umask) and their sync client can write into
// it. A folder of that name already there is kept as it is.
FolderMade MakeOwnFolderAsPerson(std::u16string_view folder, std::u16string_view name);
// The same; true when it gave kMade.
bool MakeFolderAsItsOwner(std::u16string_view folder, std::u16string_view name);

// Removes the sub-folder `name` of `folder` and everything in it with the
// person's rights (no link followed, no mount below entered, bounded in
// names and time). true when nothing of that name is left.
bool RemoveFolderTreeAsItsOwner(std::u16string_view folder, std::u16string_view name);

// Writes the whole of `sourceFile` (a file of the program's own) as
// `name` in `folder` with the console user's rights, as that user would
// save it: the folder is opened and the file created or replaced with that
// user's rights and no link followed, so nothing is written where the user
// may not write and the file is the user's. `name` must be a plain file
// name. false on any failure; a half-written file is removed.
bool CopyFileAsConsoleUser(const std::string& sourceFile, std::u16string_view folder, std::u16string_view name);

}  // namespace lockvane::userfolders
