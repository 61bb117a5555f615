#include "platform/pendlink/pendlink.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include <openssl/crypto.h>

namespace lockvane::pendlink {

__attribute__((weak)) std::shared_ptr<Backend> CreateDefaultBackend() { return nullptr; }

namespace {

// Context layout (ours apart from the letter): a mark, the session number,
// and the letter at byte 25.
constexpr BYTE kMark[4] = {'P', 'L', 'N', 'K'};
constexpr std::size_t kIdOffset = 4;

struct Registry {
  std::mutex lock;
  bool backendChosen = false;
  std::shared_ptr<Backend> backend;
  std::unordered_map<ULONGLONG, std::shared_ptr<Session>> sessions;
  ULONGLONG nextId = 1;
};

Registry& registry() {
  static Registry r;
  return r;
}

ULONGLONG contextId(const PendlinkContext* context) {
  if (context == nullptr || std::memcmp(context->bytes, kMark, sizeof kMark) != 0) return 0;
  ULONGLONG id = 0;
  for (int i = 7; i >= 0; --i) id = (id << 8) | context->bytes[kIdOffset + i];
  return id;
}

// The session stays alive for the call even if another thread frees the context.
std::shared_ptr<Session> sessionOf(const PendlinkContext* context) {
  ULONGLONG id = contextId(context);
  if (id == 0) return nullptr;
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.sessions.find(id);
  return it == r.sessions.end() ? nullptr : it->second;
}

}  // namespace

std::shared_ptr<Backend> SetBackend(std::shared_ptr<Backend> backend) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  std::shared_ptr<Backend> old = std::move(r.backend);
  r.backend = std::move(backend);
  r.backendChosen = true;
  return old;
}

std::size_t OpenContextCount() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.sessions.size();
}

}  // namespace lockvane::pendlink

using namespace lockvane::pendlink;

void QM_InitAPI(int mode, PendlinkContext* context) {
  if (context == nullptr) return;
  std::memset(context->bytes, 0, sizeof context->bytes);
  Registry& r = registry();
  std::shared_ptr<Backend> backend;
  {
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.backendChosen) {
      r.backend = CreateDefaultBackend();
      r.backendChosen = true;
    }
    backend = r.backend;
  }
  std::shared_ptr<Session> session;
  if (backend) session = backend->open(mode);

  std::lock_guard<std::mutex> guard(r.lock);
  ULONGLONG id = r.nextId++;
  // A context without a backend session is still open: it sees no key.
  r.sessions.emplace(id, std::move(session));
  std::memcpy(context->bytes, kMark, sizeof kMark);
  for (int i = 0; i < 8; ++i) context->bytes[kIdOffset + i] = static_cast<BYTE>(id >> (8 * i));
}

void QM_SetupHiddenAreaKey(PendlinkContext* context, WORD keyKind, const BYTE* key, int keyLength) {
  if (auto s = sessionOf(context); s && key != nullptr && keyLength > 0) s->setHiddenAreaKey(keyKind, key, keyLength);
}

BYTE QM_DeviceExist(PendlinkContext* context) {
  auto s = sessionOf(context);
  return s && s->deviceExists() ? 1 : 0;
}

int QM_GetDriveCount(PendlinkContext* context) {
  auto s = sessionOf(context);
  return s ? s->driveCount() : 0;
}

void QM_SetCurrentDrive(PendlinkContext* context, DWORD index) {
  auto s = sessionOf(context);
  if (!s) return;
  context->bytes[PENDLINK_LETTER_OFFSET] = static_cast<BYTE>(s->selectDrive(index));
}

BYTE QM_ReadHiddenArea(PendlinkContext* context, DWORD sector, DWORD count, BYTE* buffer) {
  auto s = sessionOf(context);
  if (!s || buffer == nullptr || count == 0) return 0;
  return s->readHiddenArea(sector, count, buffer);
}

BYTE QM_WriteHiddenArea(PendlinkContext* context, DWORD sector, DWORD count, const BYTE* buffer) {
  auto s = sessionOf(context);
  if (!s || buffer == nullptr || count == 0) return 0;
  return s->writeHiddenArea(sector, count, buffer);
}

void QM_GetSerialNumber(PendlinkContext* context, char* serial) {
  if (serial == nullptr) return;
  auto s = sessionOf(context);
  if (!s) return;
  char buffer[PENDLINK_SERIAL_SIZE] = {};
  s->serialNumber(buffer);
  buffer[PENDLINK_SERIAL_SIZE - 1] = '\0';
  std::memcpy(serial, buffer, sizeof buffer);
}

void QM_FreeAPI(PendlinkContext* context) {
  ULONGLONG id = contextId(context);
  if (id == 0) return;
  std::shared_ptr<Session> session;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.sessions.find(id);
    if (it != r.sessions.end()) {
      session = std::move(it->second);
      r.sessions.erase(it);
    }
  }
  OPENSSL_cleanse(context->bytes, sizeof context->bytes);
  // The session (and any access key it holds) goes when the last call using it returns.
}
