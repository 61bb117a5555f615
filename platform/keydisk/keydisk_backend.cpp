#include "platform/keydisk/keydisk_backend.h"

#include <openssl/crypto.h>

#include <climits>
#include <cstring>

#include "disklib/qmdisk.h"
#include "platform/disks/device.h"
#include "platform/drives/drive_table.h"

namespace lockvane::keydisk {
namespace {

class KeyDiskSession : public pendlink::Session {
 public:
  ~KeyDiskSession() override { wipeKey(); }

  void setHiddenAreaKey(WORD keyKind, const BYTE* key, int keyLength) override {
    wipeKey();
    m_cipher = keyKind;
    m_key.assign(key, key + keyLength);
    m_haveKey = true;
  }

  bool deviceExists() override {
    refresh();
    return !m_keys.empty();
  }

  int driveCount() override {
    refresh();
    return static_cast<int>(m_keys.size());
  }

  char selectDrive(DWORD index) override {
    if (m_keys.empty()) refresh();
    if (index >= m_keys.size()) {
      m_selected = -1;
      return 0;
    }
    m_selected = static_cast<int>(index);
    return m_keys[index].letter;
  }

  BYTE readHiddenArea(DWORD sector, DWORD count, BYTE* buffer) override {
    if (!ready(count)) return 0;
    return QM_ReadHiddenSector(m_keys[m_selected].letter, sector, static_cast<LONG>(count), buffer, m_cipher,
                               m_key.data(), static_cast<LONG>(m_key.size()));
  }

  BYTE writeHiddenArea(DWORD sector, DWORD count, const BYTE* buffer) override {
    if (!ready(count)) return 0;
    return QM_WriteHiddenSector(m_keys[m_selected].letter, sector, static_cast<LONG>(count), buffer, m_cipher,
                                m_key.data(), static_cast<LONG>(m_key.size()));
  }

  void serialNumber(char* serial) override {
    if (m_selected < 0) return;
    const std::string& s = m_keys[m_selected].serial;
    std::size_t n = s.size() < PENDLINK_SERIAL_SIZE - 1 ? s.size() : PENDLINK_SERIAL_SIZE - 1;
    std::memcpy(serial, s.data(), n);
    serial[n] = '\0';
  }

 private:
  void refresh() {
    m_keys = ListAttachedKeys();
    m_selected = -1;
  }
  // Sector access needs a selected key and the access key: without it the
  // hidden area would be read or written in the clear.
  bool ready(DWORD count) const {
    return m_selected >= 0 && m_haveKey && count > 0 && count <= static_cast<DWORD>(INT_MAX / 512);
  }
  void wipeKey() {
    if (!m_key.empty()) OPENSSL_cleanse(m_key.data(), m_key.size());
    m_key.clear();
    m_haveKey = false;
  }

  std::vector<AttachedKey> m_keys;
  int m_selected = -1;
  WORD m_cipher = 0;
  std::vector<BYTE> m_key;
  bool m_haveKey = false;
};

}  // namespace

std::string SerialFromInstanceId(const std::string& instanceId) {
  std::string s = instanceId;
  std::size_t slash = s.find_last_of('\\');
  if (slash != std::string::npos) s = s.substr(slash + 1);
  std::size_t amp = s.find('&');
  if (amp != std::string::npos) s.resize(amp);
  return s;
}

std::vector<AttachedKey> ListAttachedKeys() {
  std::vector<AttachedKey> keys;
  auto drives = drives::ListDrives();
  for (const auto& disk : drives::ListDisks()) {
    if (!disk.plugged || !(disk.removable || disk.usb)) continue;
    for (const auto& d : drives) {
      if (d.physicalDrive != disk.number) continue;
      DWORD hiddenLength = 0;
      if (!QM_GetHiddenAreaInfo(d.letter, nullptr, &hiddenLength, nullptr, nullptr) || hiddenLength < 2) continue;
      keys.push_back({d.letter, disk.number, SerialFromInstanceId(disk.instanceId)});
      break;
    }
  }
  return keys;
}

std::unique_ptr<pendlink::Session> KeyDiskBackend::open(int) { return std::make_unique<KeyDiskSession>(); }

}  // namespace lockvane::keydisk

namespace lockvane::pendlink {

// Programs that link the prepared-disk stand-in see the machine's keys.
std::shared_ptr<Backend> CreateDefaultBackend() { return std::make_shared<keydisk::KeyDiskBackend>(); }

}  // namespace lockvane::pendlink
