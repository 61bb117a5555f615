/*
 * Loads a backup record, finds the boxes that belong with it, and opens one using only the backup
 * and its password, through the advanced service. A box is either a mounted virtual disk or a
 * container file named after the backup's identity in a $QMLV folder on a drive that supports
 * sparse files. To open a box, the backup's master key is unwrapped with the password, checked
 * against the SHA-1 digest in the container's trailer, and sent in a mount request. LoadBackup
 * must run first: it sets m_record, m_path and m_baseName, which ScanBoxes and GetBackupMasterKey
 * read. Mount and Unmount take indexes into m_items as ScanBoxes last built it, and Mount records
 * each box it opens in m_opened for LockOpened.
 */
#include "advtool/logic/rescue_mount.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/advrequest/request_channel.h"
#include "core/keys/block_crypto.h"
#include "core/keys/key_derivation.h"
#include "core/keys/secret_bytes.h"
#include "core/localbox/safety_box_container.h"
#include "core/records/backup_file.h"
#include "core/system/system_utils.h"
#include "core/system/volume_services.h"
#include "filterlib/sentrel.h"
#include "platform/drives/dos_devices.h"
#include "platform/ui/message_box.h"
#include "vdisklib/qm_virtual_disk.h"

namespace lockvane::advtool {
namespace {

// False for an empty path or one with no host form. The error_code overload turns filesystem
// errors into "absent" instead of exceptions.
bool exists(const std::u16string& path) {
  std::string host;
  std::error_code ec;
  return !path.empty() && core::ToHostPath(path, &host) && std::filesystem::exists(host, ec);
}

// 'E' gives u"E:\".
std::u16string rootOf(char letter) { return std::u16string{static_cast<char16_t>(letter), u':', u'\\'}; }

}  // namespace

// Bit n of GetLogicalDrives is drive 'A'+n, so the first clear bit from C up is taken: with A, C
// and D in use (0b1101) the letter is E. When the call returns 0 or C to Z are all taken, letter
// stays 0 and is sent as such.
char SendMountRequest(const std::u16string& imagePath, DWORD deviceNumber, const BYTE masterKey[32]) {
  if (!exists(imagePath)) return 0;
  char letter = 0;
  const DWORD used = GetLogicalDrives();
  if (used != 0)
    for (char c = 'C'; c <= 'Z' && letter == 0; ++c)
      if ((used & (1u << (c - 'A'))) == 0) letter = c;
  advrequest::AdvancedRequest request;
  request.command = advrequest::ADVANCED_CMD_MOUNT;
  // Stops one short of REQUEST_PATH_CHARS, so the last slot is never written; a longer path is
  // cut.
  for (std::size_t i = 0; i < imagePath.size() && i + 1 < advrequest::REQUEST_PATH_CHARS; ++i)
    request.imagePath[i] = imagePath[i];
  std::memcpy(request.masterKey, masterKey, 32);
  request.deviceNumber = deviceNumber;
  request.driveLetter = static_cast<BYTE>(letter);
  const bool mounted = advrequest::ExchangeMountRequest(request);
  // The request's copy of the master key is wiped as soon as the exchange returns, whether or not
  // it succeeded.
  request.wipe();
  if (!mounted) return 0;
  // Waits half a second before refreshing the Explorer windows, and only after a successful mount.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  RefreshExplorerWindows();
  return letter;
}

// Returns 0 for a null key, an unreadable trailer, a wrong tag or a failed digest. The digest
// comparison uses CRYPTO_memcmp, whose running time does not depend on where the bytes differ.
int CheckTrailerMasterKey(const char16_t* imagePath, const BYTE* key) {
  if (key == nullptr) return 0;
  SafetyBoxTrailer trailer{};
  if (ReadSafetyBoxTrailer(imagePath, &trailer) != 0) return 0;
  if (std::memcmp(trailer.tag, SAFETY_BOX_TRAILER_TAG, 8) != 0) return 0;
  BYTE digest[20];
  if (core::Sha1Digest(key, 32, digest) != 0) return 0;
  return CRYPTO_memcmp(digest, trailer.masterKeyDigest, 20) == 0 ? 1 : 0;
}

RescueMount::RescueMount() = default;
// The backup record holds key material, so it is wiped with the object.
RescueMount::~RescueMount() { m_record.wipe(); }

// The file is read into a local record and copied only on success, so a read error (2008) keeps
// the earlier backup loaded. The identity then becomes upper-case hex, two characters per byte:
// {0x0A, 0xFF} gives u"0AFF".
int RescueMount::LoadBackup(const std::u16string& path) {
  if (!exists(path)) return -1;
  BackupRecord record;
  if (ReadBackupFile(path.c_str(), &record) != 0) return 2008;
  m_record = record;
  record.wipe();
  m_loaded = true;
  m_path = path;
  m_baseName.clear();
  char hex[3];
  for (BYTE b : m_record.identity) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    m_baseName += static_cast<char16_t>(hex[0]);
    m_baseName += static_cast<char16_t>(hex[1]);
  }
  // Container names depend on m_baseName, so the list is rebuilt with the new identity.
  ScanBoxes();
  return 0;
}

// Drives that IsRemovableDrive rates 2 are skipped. A positive status means the letter is a
// mounted virtual disk whose image path starts with its host drive letter: "d:\..." gives
// hostIndex 3. Containers are gathered only until the first mounted box is seen, and are dropped
// if any is found.
void RescueMount::ScanBoxes() {
  m_items.clear();
  m_mounted = false;
  std::vector<RescueItem> containers;
  const DWORD drives = GetLogicalDrives();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) continue;
    if (IsRemovableDrive(static_cast<WCHAR>(letter)) == 2) continue;
    WCHAR image[260] = {};
    const int status = QM_VirtualDiskStatus(letter, image, 260);
    if (status > 0) {
      char16_t host = image[0];
      if (host >= u'a' && host <= u'z') host = static_cast<char16_t>(host - u'a' + u'A');
      m_items.push_back(RescueItem{rootOf(letter), static_cast<DWORD>(host - u'A'), std::u16string()});
      m_mounted = true;
    } else if (status == 0 && !m_mounted && SupportsSparseFiles(static_cast<WCHAR>(letter))) {
      // For identity 0AFF on E the path is "E:\$QMLV\0AFF.vd", and the host index is E's own (4).
      const std::u16string path = std::u16string{static_cast<char16_t>(letter)} + u":\\$QMLV\\" + m_baseName + u".vd";
      if (exists(path)) containers.push_back(RescueItem{rootOf(letter), static_cast<DWORD>(letter - 'A'), path});
    }
  }
  if (!m_mounted) m_items = std::move(containers);
}

// The checks run in a fixed order, so an empty m_path reports kNoBackupPath even with the right
// password. The typed password is cut to TOKEN_PASSWORD_MAX bytes, and `key` is written only on
// kOk.
BackupKeyOutcome RescueMount::GetBackupMasterKey(const char* password, BYTE key[32]) {
  if (m_path.empty()) return BackupKeyOutcome::kNoBackupPath;
  if (!exists(m_path)) return BackupKeyOutcome::kFileMissing;
  if (password == nullptr || *password == 0) return BackupKeyOutcome::kEmptyPassword;
  SecretBytes<TOKEN_PASSWORD_MAX + 1> typed;
  std::memcpy(typed.data(), password, strnlen(password, TOKEN_PASSWORD_MAX));
  if (!m_loaded || !VerifyBackupPassword(m_record, typed.chars())) return BackupKeyOutcome::kWrongPassword;
  SecretBytes<32> master;
  // The password verified, yet the wrapped key would not unwrap: the backup's data is at fault,
  // not the password.
  if (!UnwrapMasterKey(typed.chars(), m_record.wrappedMasterKey, master.data())) return BackupKeyOutcome::kBackupDataError;
  std::memcpy(key, master.data(), 32);
  return BackupKeyOutcome::kOk;
}

// *letter is cleared first, so it is 0 after every failure. When the list shows mounted boxes
// nothing can be mounted, since those items carry no container. The checks run in order: the
// container exists, the key is obtained, the trailer matches, then the request is sent.
RescueMountOutcome RescueMount::Mount(std::size_t item, const char* password, char* letter,
                                      BackupKeyOutcome* keyOutcome) {
  *letter = 0;
  if (m_mounted || item >= m_items.size()) return RescueMountOutcome::kNothingSelected;
  const RescueItem entry = m_items[item];
  if (!exists(entry.containerPath)) return RescueMountOutcome::kContainerMissing;
  SecretBytes<32> key;
  const BackupKeyOutcome got = GetBackupMasterKey(password, key.data());
  if (keyOutcome != nullptr) *keyOutcome = got;
  if (got != BackupKeyOutcome::kOk) return RescueMountOutcome::kKeyRefused;
  if (CheckTrailerMasterKey(entry.containerPath.c_str(), key.data()) != 1) return RescueMountOutcome::kUnmatchedKey;
  *letter = SendMountRequest(entry.containerPath, entry.hostIndex, key.data());
  // SendMountRequest returns 0 on failure, which is outside A to Z.
  if (*letter < 'A' || *letter > 'Z') return RescueMountOutcome::kOpenFailed;
  m_opened.push_back(Opened{*letter, entry.hostIndex, entry.containerPath});
  // With a box now mounted, the rescan lists only mounted boxes.
  ScanBoxes();
  return RescueMountOutcome::kOpened;
}

// A failed unlock asks the user what to do: IDTRYAGAIN retries unforced, IDCONTINUE retries
// forced, and any other answer gives up. Without `ask`, the first failure returns false. Only
// after the unmount succeeds is the host drive's entry removed.
bool RescueMount::Unmount(std::size_t item, const std::function<int(char)>& ask) {
  if (!m_mounted || item >= m_items.size()) return false;
  const char letter = static_cast<char>(m_items[item].label[0]);
  const DWORD host = m_items[item].hostIndex;
  BYTE force = 0;
  while (QM_VirtualDiskUmount(letter, force) == 0) {
    const int answer = ask ? ask(letter) : IDCANCEL;
    if (answer == IDTRYAGAIN)
      force = 0;
    else if (answer == IDCONTINUE)
      force = 1;
    else
      return false;
  }
  SendCommand(SCANNER_CMD_REMOVE, 0, host, nullptr);
  return true;
}

// Each box is tried unforced, then forced, and skipped if both fail. m_opened is cleared either
// way, so a second call returns 0.
int RescueMount::LockOpened() {
  int locked = 0;
  for (const Opened& box : m_opened) {
    // Only while the letter still shows this box: another may have it now.
    WCHAR image[260] = {};
    // A status of 0 or less means nothing is mounted on the letter.
    if (QM_VirtualDiskStatus(box.letter, image, 260) <= 0 || std::u16string(image) != box.containerPath) continue;
    if (QM_VirtualDiskUmount(box.letter, 0) == 0 && QM_VirtualDiskUmount(box.letter, 1) == 0) continue;
    SendCommand(SCANNER_CMD_REMOVE, 0, box.hostIndex, nullptr);
    ++locked;
  }
  m_opened.clear();
  return locked;
}

}  // namespace lockvane::advtool
