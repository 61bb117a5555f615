#pragma once
// The rescue page's work without its window: a box opened with a backup file
// and its password alone, through the advanced service.
#include <functional>
#include <string>
#include <vector>

#include "core/records/backup_record.h"
#include "platform/win32/types.h"

namespace lockvane::advtool {

// Asks the advanced service to mount the container; the letter it was
// mounted on, or 0.
char SendMountRequest(const std::u16string& imagePath, DWORD deviceNumber, const BYTE masterKey[32]);

// 1 when the container's trailer is a box trailer holding the key's SHA-1.
int CheckTrailerMasterKey(const char16_t* imagePath, const BYTE* key);

// What getting the key from the backup came to (the page's message).
enum class BackupKeyOutcome {
  kOk,
  kNoBackupPath,    // 2009
  kFileMissing,     // 2010
  kEmptyPassword,   // 2011
  kWrongPassword,   // 2012
  kBackupDataError, // 2028
};

enum class RescueMountOutcome {
  kNothingSelected,
  kContainerMissing,  // 2027
  kKeyRefused,        // the BackupKeyOutcome's message
  kUnmatchedKey,      // 2029
  kOpenFailed,        // 2031
  kOpened,            // 2030
};

struct RescueItem {
  std::u16string label;  // "X:\"
  DWORD hostIndex = 0;   // host drive, A = 0
  std::u16string containerPath;  // empty for a mounted box
};

class RescueMount {
 public:
  RescueMount();
  ~RescueMount();

  // 0 when loaded, 2008 when the file is no backup (the old one stays), -1
  // when there is no such file (nothing happens).
  int LoadBackup(const std::u16string& path);
  const BackupRecord& backup() const { return m_record; }
  const std::u16string& backupPath() const { return m_path; }
  // "$Dummy" until a backup is loaded, then its identity in upper-case hex.
  const std::u16string& imageBaseName() const { return m_baseName; }

  // Mounted boxes when there are any (then only those), else this backup's
  // containers on drives that can hold them.
  void ScanBoxes();
  const std::vector<RescueItem>& items() const { return m_items; }
  bool listsMounted() const { return m_mounted; }

  BackupKeyOutcome GetBackupMasterKey(const char* password, BYTE key[32]);
  RescueMountOutcome Mount(std::size_t item, const char* password, char* letter,
                           BackupKeyOutcome* keyOutcome = nullptr);
  // Unlocks the mounted box of `item`; `ask`(letter) answers the lock-failure
  // message (IDTRYAGAIN, IDCONTINUE or IDCANCEL). true once unmounted.
  bool Unmount(std::size_t item, const std::function<int(char letter)>& ask);
  // The tool ends without its user (a signal): every box this object
  // opened that is still open on its letter is locked, forced when a file
  // in it is held. Returns how many were locked.
  int LockOpened();

 private:
  BackupRecord m_record;
  bool m_loaded = false;
  std::u16string m_path;
  std::u16string m_baseName = u"$Dummy";
  std::vector<RescueItem> m_items;
  bool m_mounted = false;
  // What Mount opened: the letter, its host drive and the container.
  struct Opened {
    char letter;
    DWORD hostIndex;
    std::u16string containerPath;
  };
  std::vector<Opened> m_opened;
};

}  // namespace lockvane::advtool
