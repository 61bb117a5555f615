/*
 * Lets the user choose a folder, a file to open or a file name to save from a tree of the desktop,
 * documents, home folder, drives and an optional starting folder, listed lazily through
 * FolderBrowserServices. OnInitDialog fetches the two user folders and builds the roots. Each
 * item's subfolders are listed when it appears under an expanding parent. Items that are files are
 * kept in m_fileItems so nothing is listed below them. ItemPath rebuilds a path from the root's
 * data and the shown names. OnCommand ends the dialog with m_result set, or keeps it open when
 * acceptFile refuses.
 */
#include "mainapp/dialogs/folder_browser_dialog.h"

#include "mainapp/dialogs/templates/folder_browser_dialog.h"
#include "mainapp/dialogs/program_folder.h"
#include "core/records/pc_settings.h"
#include "mainapp/strings/main_program_strings.h"
#include "mainapp/strings/string_ids.h"
#include "platform/drives/drive_table.h"
#include "platform/mfc/window_texts.h"
#include "platform/ui/message_box.h"
#include "platform/userfolders/user_folders.h"

namespace lockvane::mainapp {

namespace {

// Only these three drive types get a tree root; driveImage returns -1 for any other, and buildTree
// skips it.
constexpr unsigned kDriveRemovable = 2;
constexpr unsigned kDriveFixed = 3;
constexpr unsigned kDriveCdrom = 5;
constexpr std::uint32_t kTreeText = 0x00906000;  // RGB(0, 96, 144)

// These are indexes into the icon list given to SetTreeImages, in the same order as the default
// list in buildTree.
enum Image { kDesktopImage, kDocumentsImage, kFolderImage, kFixedImage, kRemovableImage, kCdromImage, kFloppyImage,
             kFileImage };

int driveImage(char letter, unsigned type) {
  // Removable drives A and B are shown as floppies.
  if (type == kDriveRemovable) return letter == 'A' || letter == 'B' ? kFloppyImage : kRemovableImage;
  if (type == kDriveFixed) return kFixedImage;
  if (type == kDriveCdrom) return kCdromImage;
  return -1;
}

// Only ASCII letters are folded; every other character compares as it is.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool sameNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// A folder's shown name: its last part.
std::u16string lastPart(const std::u16string& path) {
  // Trailing separators are dropped before the cut, so "C:\Users\" gives "Users".
  std::size_t end = path.size();
  while (end > 1 && (path[end - 1] == u'/' || path[end - 1] == u'\\')) --end;
  const std::size_t cut = path.find_last_of(u"/\\", end - 1);
  return path.substr(cut == std::u16string::npos ? 0 : cut + 1, end - (cut == std::u16string::npos ? 0 : cut + 1));
}

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// Where the last part of a path begins.
std::size_t nameStart(const std::u16string& path) {
  // The result is 0 when there is no separator, and the string's size when the string ends in one.
  const std::size_t cut = path.find_last_of(u"/\\");
  return cut == std::u16string::npos ? 0 : cut + 1;
}

}  // namespace

FolderBrowserServices FolderBrowserServices::Defaults() {
  FolderBrowserServices s;
  s.userFolders = [](std::u16string* desktop, std::u16string* documents) {
    return userfolders::ConsoleUserFolders(desktop, documents);
  };
  s.userHome = [](std::u16string* home) { return userfolders::ConsoleUserHome(home); };
  s.drives = [] {
    std::vector<std::pair<char, unsigned>> out;
    for (const auto& drive : drives::ListDrives()) {
      // At most 26 drives are kept, one per letter.
      if (out.size() < 26) out.emplace_back(drive.letter, drive.type);
    }
    return out;
  };
  s.subfolders = [](const std::u16string& folder, std::vector<std::u16string>* names) {
    return userfolders::ListConsoleUserSubfolders(folder, names);
  };
  s.exists = [](const std::u16string& folder) {
    // The program's Data folder, where backups go by default, is root's:
    // a start there opens it though the user cannot look inside.
    if (InDataFolder(folder)) return userfolders::MaySee(folder, userfolders::Viewer::kProgram);
    return userfolders::ConsoleUserMaySee(folder);
  };
  s.files = [](const std::u16string& folder, std::vector<std::u16string>* names) {
    // Subfolders are listed into `folders` and dropped; only the file names reach the caller.
    std::vector<std::u16string> folders;
    return userfolders::ListFolder(folder, userfolders::Viewer::kConsoleUser, &folders, names);
  };
  return s;
}

void CFolderBrowserDlg::SetFileMode(BrowseMode mode, std::u16string extension) {
  m_mode = mode;
  m_extension = std::move(extension);
}

bool CFolderBrowserDlg::wanted(const std::u16string& file) const {
  // An empty extension accepts every file.
  if (m_extension.empty()) return true;
  // At least one character must come before the dot. With extension "txt", "a.txt" (5 > 4) puts
  // the dot at 5 - 3 - 1 = 1 and passes; ".txt" (4) fails here.
  if (file.size() <= m_extension.size() + 1) return false;
  const std::size_t dot = file.size() - m_extension.size() - 1;
  return file[dot] == u'.' && sameNoCase(file.substr(dot + 1), m_extension);
}

CFolderBrowserDlg::CFolderBrowserDlg(FolderBrowserServices services)
    : DialogLogic(IDD_FOLDER_BROWSER), m_services(std::move(services)) {}

void CFolderBrowserDlg::OnInitDialog() {
  DialogControls& c = controls();
  // Texts set on the dialog before it runs replace the defaults.
  c.SetText(IDOK, m_okText ? *m_okText : Text(IDS_OK));
  c.SetText(IDCANCEL, m_cancelText ? *m_cancelText : Text(IDS_CANCEL));
  // Both user folders are needed for the two tree roots. Without them the dialog reports the error
  // and closes as cancelled before any tree is built.
  if (!m_services.userFolders || !m_services.userFolders(&m_desktop, &m_documents) || m_desktop.empty() ||
      m_documents.empty()) {
    c.MessageBox(u"Cannot get the correct environment parameter!", u"Error", MB_ICONERROR, true);
    c.EndDialog(IDCANCEL);
    return;
  }
  c.SetCaption(m_title ? *m_title : u"Folder Browser");
  c.SetText(IDC_FOLDER_PROMPT, m_prompt ? *m_prompt : u"Select a folder from the tree view.");
  buildTree();
  if (m_mode == BrowseMode::kSaveFile) {
    // The name to save is typed here; the tree chooses its folder.
    c.SetReadOnly(IDC_FOLDER_PATH, false);
    c.SetFocus(IDC_FOLDER_PATH);
  } else {
    c.SetFocus(IDC_FOLDER_TREE);
  }
}

void CFolderBrowserDlg::buildTree() {
  DialogControls& c = controls();
  c.SetTreeTextColour(IDC_FOLDER_TREE, kTreeText);
  // Icons given by the caller replace the default list. Either way, their order must match the
  // Image enum.
  c.SetTreeImages(IDC_FOLDER_TREE, !m_images.empty()
                                        ? m_images
                                        : std::vector<int>{IDI_FOLDER_DESKTOP, IDI_FOLDER_DOCUMENTS, IDI_FOLDER,
                                                           IDI_DRIVE_FIXED, IDI_DRIVE_REMOVABLE, IDI_DRIVE_CDROM,
                                                           IDI_DRIVE_FLOPPY});
  // The two roots by the names the program's language gives them, whatever
  // their folders are called.
  const int offset = m_textOffset.value_or(LanguageStringOffset(g_language));
  // Roots carry their full path as tree data, and ItemPath uses it in place of the shown name.
  // Children carry empty data and are joined by their shown text.
  const TreeItem desktop = c.InsertTreeItem(IDC_FOLDER_TREE, 0, mfc::WindowText(mfc::kTextDesktopFolder, offset),
                                            kDesktopImage, m_desktop);
  addSubfolders(desktop);
  const TreeItem documents = c.InsertTreeItem(
      IDC_FOLDER_TREE, 0, mfc::WindowText(mfc::kTextDocumentsFolder, offset), kDocumentsImage, m_documents);
  addSubfolders(documents);
  std::vector<TreeItem> roots{desktop, documents};
  m_home.clear();
  // The home folder becomes a third root only when the service succeeds with a non-empty path.
  if (m_services.userHome && m_services.userHome(&m_home) && !m_home.empty()) {
    const TreeItem home = c.InsertTreeItem(IDC_FOLDER_TREE, 0, lastPart(m_home), kFolderImage, m_home);
    addSubfolders(home);
    roots.push_back(home);  // after the two: a start inside them opens there
  }

  std::vector<std::u16string> parts;
  bool opened = false;
  // A start that is unset or empty, or that exists reports as missing, leaves every root closed.
  const bool startExists = m_start && !m_start->empty() && m_services.exists && m_services.exists(*m_start);
  // A start beginning with '/' is a host path and is opened under a root. Any other start is split
  // on '\' further down.
  if (startExists && m_start->front() == u'/') {
    opened = openHostStart(roots);
  } else if (startExists) {
    std::size_t at = 0;
    // For example, "C:\Data\Backups" gives the parts "C:", "Data" and "Backups". Empty parts from
    // doubled separators are dropped.
    while (at <= m_start->size()) {
      const std::size_t cut = m_start->find(u'\\', at);
      const std::u16string part = m_start->substr(at, cut == std::u16string::npos ? std::u16string::npos : cut - at);
      if (!part.empty()) parts.push_back(part);
      if (cut == std::u16string::npos) break;
      at = cut + 1;
    }
  }
  for (const auto& [letter, type] : m_services.drives ? m_services.drives() : std::vector<std::pair<char, unsigned>>{}) {
    const int image = driveImage(letter, type);
    if (image < 0) continue;
    const std::u16string label{static_cast<char16_t>(letter), u':'};
    // Drive roots carry empty data, so their path comes from the label, for example "C:".
    const TreeItem drive = c.InsertTreeItem(IDC_FOLDER_TREE, 0, label, image, u"");
    addSubfolders(drive);
    // Only the first drive whose label matches the first part, ignoring case, is opened, and only
    // when no host start was opened.
    if (opened || parts.empty() || !sameNoCase(parts.front(), label)) continue;
    opened = true;
    c.ExpandTreeItem(IDC_FOLDER_TREE, drive);
    c.ScrollTreeItemToTop(IDC_FOLDER_TREE, drive);
    TreeItem item = drive;
    // Each following part opens the child of that name. The walk stops at the first part no child
    // matches, because openChildNamed then returns 0.
    for (std::size_t i = 1; i < parts.size() && item != 0; ++i) item = openChildNamed(item, parts[i]);
  }
}

// A starting folder of the host (a file picker's default folder): opened
// part by part below the desktop or documents root that holds it, else
// shown as a root of its own.
bool CFolderBrowserDlg::openHostStart(const std::vector<TreeItem>& roots) {
  DialogControls& c = controls();
  // Trailing '/' is cut, keeping a lone "/", so "/home/u/" compares equal to the root data
  // "/home/u".
  std::u16string start = *m_start;
  while (start.size() > 1 && start.back() == u'/') start.pop_back();
  for (TreeItem root : roots) {
    std::u16string base = c.GetTreeData(IDC_FOLDER_TREE, root);
    while (base.size() > 1 && base.back() == u'/') base.pop_back();
    // A root matches when the start is that root or lies below it. Appending '/' to base keeps
    // "/home/ab" from matching a root "/home/a".
    if (start != base && start.compare(0, base.size() + 1, base + u'/') != 0) continue;
    c.ExpandTreeItem(IDC_FOLDER_TREE, root);
    c.ScrollTreeItemToTop(IDC_FOLDER_TREE, root);
    TreeItem item = root;
    // The parts begin after the root's path and its '/'.
    std::size_t at = base.size() + 1;
    while (item != 0 && at < start.size()) {
      const std::size_t cut = start.find(u'/', at);
      const std::u16string part = start.substr(at, cut == std::u16string::npos ? std::u16string::npos : cut - at);
      if (!part.empty()) item = openChildNamed(item, part);
      if (cut == std::u16string::npos) break;
      at = cut + 1;
    }
    // Returns true once a root holds the start, even when some part had no matching child.
    return true;
  }
  // When no root holds the start, it becomes a root of its own. Its children's subfolders are
  // listed too, as OnTreeExpanding does for an opened item.
  const TreeItem item = c.InsertTreeItem(IDC_FOLDER_TREE, 0, lastPart(start), kFolderImage, start);
  addSubfolders(item);
  for (TreeItem child = c.GetTreeChild(IDC_FOLDER_TREE, item); child != 0;
       child = c.GetTreeNextSibling(IDC_FOLDER_TREE, child))
    addSubfolders(child);
  c.ExpandTreeItem(IDC_FOLDER_TREE, item);
  c.ScrollTreeItemToTop(IDC_FOLDER_TREE, item);
  return true;
}

void CFolderBrowserDlg::addSubfolders(TreeItem item) {
  DialogControls& c = controls();
  // Items that are files never get children.
  if (m_fileItems.count(item) != 0) return;
  // An item that already has children is not listed again. An empty folder is asked again each
  // time.
  if (c.GetTreeChild(IDC_FOLDER_TREE, item) != 0 || !m_services.subfolders) return;
  std::vector<std::u16string> names;
  const std::u16string path = ItemPath(item);
  if (!m_services.subfolders(path, &names)) return;
  for (const std::u16string& name : names) {
    // A box's container folder is the program's, never a place to choose.
    if (name.empty() || name.front() == u'.' || sameNoCase(name, u"$QMLV")) continue;
    c.InsertTreeItem(IDC_FOLDER_TREE, item, name, kFolderImage, u"");
  }
  // Folder mode stops at subfolders. The file modes then add the files that match the extension.
  if (m_mode == BrowseMode::kFolder || !m_services.files) return;
  std::vector<std::u16string> files;
  if (!m_services.files(path, &files)) return;
  for (const std::u16string& name : files) {
    if (name.empty() || name.front() == u'.' || !wanted(name)) continue;
    // These handles let selection, acceptance and addSubfolders tell a file from a folder.
    m_fileItems.insert(c.InsertTreeItem(IDC_FOLDER_TREE, item, name, kFileImage, u""));
  }
}

// The path is built from the item upward. Each part is the item's data when it has any (roots),
// otherwise its shown text.
std::u16string CFolderBrowserDlg::ItemPath(TreeItem item) {
  DialogControls& c = controls();
  auto part = [&](TreeItem i) {
    std::u16string data = c.GetTreeData(IDC_FOLDER_TREE, i);
    return data.empty() ? c.GetTreeText(IDC_FOLDER_TREE, i) : data;
  };
  // Host folders (the user's desktop and documents) join with '/'.
  TreeItem top = item;
  while (c.GetTreeParent(IDC_FOLDER_TREE, top) != 0) top = c.GetTreeParent(IDC_FOLDER_TREE, top);
  const std::u16string topPart = part(top);
  // The separator comes from the root alone. For example, drive "C:" with children Data and
  // Backups gives "C:\Data\Backups", while root "/home/u" with child docs gives "/home/u/docs".
  const char16_t separator = !topPart.empty() && topPart.front() == u'/' ? u'/' : u'\\';
  std::u16string path = part(item);
  for (TreeItem up = c.GetTreeParent(IDC_FOLDER_TREE, item); up != 0; up = c.GetTreeParent(IDC_FOLDER_TREE, up)) {
    std::u16string above = part(up);
    // A part that already ends in the separator does not get a second one.
    if (above.empty() || above.back() != separator) above.push_back(separator);
    path = above + path;
  }
  return path;
}

// Names are matched on shown text, ignoring ASCII case. The first match is listed, expanded and
// scrolled to the top. The result is 0 when no child has the name.
TreeItem CFolderBrowserDlg::openChildNamed(TreeItem item, const std::u16string& name) {
  DialogControls& c = controls();
  for (TreeItem child = c.GetTreeChild(IDC_FOLDER_TREE, item); child != 0;
       child = c.GetTreeNextSibling(IDC_FOLDER_TREE, child)) {
    if (!sameNoCase(c.GetTreeText(IDC_FOLDER_TREE, child), name)) continue;
    addSubfolders(child);
    c.ExpandTreeItem(IDC_FOLDER_TREE, child);
    c.ScrollTreeItemToTop(IDC_FOLDER_TREE, child);
    return child;
  }
  return 0;
}

// Only the children are listed here: the expanding item was listed when it appeared, so this
// readies the next level.
void CFolderBrowserDlg::OnTreeExpanding(int id, TreeItem item) {
  if (id != IDC_FOLDER_TREE) return;
  DialogControls& c = controls();
  // The wait cursor stays on while every child is listed, one service call each.
  c.SetWaitCursor(true);
  for (TreeItem child = c.GetTreeChild(id, item); child != 0; child = c.GetTreeNextSibling(id, child))
    addSubfolders(child);
  c.SetWaitCursor(false);
}

void CFolderBrowserDlg::OnTreeSelChanged(int id, TreeItem item) {
  if (id != IDC_FOLDER_TREE) return;
  DialogControls& c = controls();
  m_selected = item;
  // Outside save mode, and for a file or no selection, the edit shows the item's full path, or
  // nothing.
  if (m_mode != BrowseMode::kSaveFile || item == 0 || m_fileItems.count(item) != 0) {
    c.SetText(IDC_FOLDER_PATH, item != 0 ? ItemPath(item) : u"");
    return;
  }
  // A folder chosen to save in keeps the name typed so far.
  const std::u16string typed = c.GetText(IDC_FOLDER_PATH);
  std::u16string folder = ItemPath(item);
  const char16_t separator = !folder.empty() && folder.front() == u'/' ? u'/' : u'\\';
  if (folder.empty() || !isSeparator(folder.back())) folder.push_back(separator);
  // Only the last part of the typed text is kept. For example, typed "old\report.txt" with folder
  // "C:\Data" gives "C:\Data\report.txt".
  c.SetText(IDC_FOLDER_PATH, folder + typed.substr(nameStart(typed)));
}

// A file to open is the selected file; a file to save is the path typed,
// in a folder that exists, asked about when it replaces a file. A folder
// selected or typed instead opens in the tree.
bool CFolderBrowserDlg::acceptFile() {
  DialogControls& c = controls();
  // A folder selected in place of a file is listed and expanded instead of accepted.
  auto openSelectedFolder = [&] {
    if (m_selected == 0 || m_fileItems.count(m_selected) != 0) return;
    OnTreeExpanding(IDC_FOLDER_TREE, m_selected);
    c.ExpandTreeItem(IDC_FOLDER_TREE, m_selected);
  };
  // Open mode accepts only a selected file item and never reads the path edit.
  if (m_mode == BrowseMode::kOpenFile) {
    if (m_selected != 0 && m_fileItems.count(m_selected) != 0) {
      m_result = ItemPath(m_selected);
      return true;
    }
    openSelectedFolder();
    return false;
  }
  std::u16string path = c.GetText(IDC_FOLDER_PATH);
  const std::size_t start = nameStart(path);
  std::u16string name = path.substr(start);
  // The edit is split at its last separator. For example, "C:\Data\\x" leaves the folder "C:\Data"
  // and the name "x". In "C:\x", the separator after the ':' stays.
  std::u16string folder = path.substr(0, start);
  while (folder.size() > 1 && isSeparator(folder.back()) && folder[folder.size() - 2] != u':') folder.pop_back();
  // An empty name or folder, "." or "..", or no exists service makes the path count as unnamed.
  const bool named = !name.empty() && name != u"." && name != u".." && !folder.empty() && m_services.exists;
  const bool usable = named && m_services.exists(folder);
  // The path is refused when the folder is missing or when exists reports the full path. The
  // selected folder, if any, is expanded and focus returns to the edit.
  if (!usable || m_services.exists(path)) {
    openSelectedFolder();
    // The refusal text shows only for a named path whose folder is missing, and only when one was
    // set.
    if (named && !usable && !m_folderRefusal.empty()) c.MessageBox(m_folderRefusal, u"", MB_ICONERROR, true);
    c.SetFocus(IDC_FOLDER_PATH);
    return false;
  }
  // The extension is added only to a name with no dot at all: "report" becomes "report.txt", but
  // "report.v2" stays as it is.
  if (!m_extension.empty() && name.find(u'.') == std::u16string::npos) name += u'.' + m_extension;
  // One separator between the folder and the name, however it was typed.
  path = folder;
  // folder is not empty here, because named required it.
  if (!isSeparator(path.back())) path.push_back(path.front() == u'/' ? u'/' : u'\\');
  path += name;
  std::vector<std::u16string> files;
  // Replacement is asked about only when an overwrite text was set and the folder's files can be
  // listed. Names are compared exactly, after the extension was added.
  if (!m_overwrite.empty() && m_services.files && m_services.files(folder, &files)) {
    for (const std::u16string& file : files) {
      if (file != name) continue;
      // Any answer other than Yes keeps the dialog open and leaves m_result as it was.
      if (c.MessageBox(m_overwrite, u"", MB_YESNO | MB_ICONQUESTION, true) != IDYES) return false;
      break;
    }
  }
  m_result = path;
  return true;
}

void CFolderBrowserDlg::OnCommand(int id) {
  if (id == IDOK) {
    // File modes end only when acceptFile has set m_result. Folder mode takes the edit's text as
    // it stands, even when it is empty.
    if (m_mode != BrowseMode::kFolder) {
      if (acceptFile()) controls().EndDialog(IDOK);
      return;
    }
    m_result = controls().GetText(IDC_FOLDER_PATH);
    controls().EndDialog(IDOK);
  } else if (id == IDCANCEL) {
    // Cancel clears m_result, so no earlier result survives a cancelled dialog.
    m_result.clear();
    controls().EndDialog(IDCANCEL);
  }
}

}  // namespace lockvane::mainapp
