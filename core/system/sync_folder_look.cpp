#include "core/system/sync_folder_look.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/system/person_folders.h"
#include "core/system/volume_services.h"
#include "platform/asuser/as_user.h"

namespace lockvane::core {
namespace {

using Clock = std::chrono::steady_clock;

// Distinct folders looked at at once: a look stuck in a hung file system
// holds its thread for as long as the mount lives, so past this many new
// folders are answered as not answering instead of piling up threads.
constexpr int kMaxLooksOut = 8;

struct Look {
  Clock::time_point began;
  bool finished = false;
  SyncFolderLook result;
};

// The looks out, by host path. Never destroyed: a look left in a hung mount
// may end while the program ends, after static objects are gone.
struct Looks {
  std::mutex lock;
  std::condition_variable done;
  std::map<std::string, std::shared_ptr<Look>> out;
};
Looks& looks() {
  static Looks* all = new Looks;
  return *all;
}

SyncFolderLook classify(const asuser::Account& person, const std::string& host) {
  SyncFolderLook look;
  asuser::Entry entry;
  switch (asuser::InspectHere(host, &entry)) {
    case asuser::Result::kOk: break;
    case asuser::Result::kMissing: look.state = SyncFolderState::kMissing; return look;
    case asuser::Result::kLink: look.state = SyncFolderState::kLink; return look;
    case asuser::Result::kDenied: look.state = SyncFolderState::kNoPermission; return look;
    default: return look;  // an I/O error, a dead mount: it does not answer
  }
  if (entry.kind != asuser::Entry::Kind::kFolder)
    look.state = entry.kind == asuser::Entry::Kind::kLink ? SyncFolderState::kLink : SyncFolderState::kMissing;
  else if (entry.owner != person.uid)
    look.state = SyncFolderState::kNotPersons;
  else if (!entry.mayRead || !entry.mayWrite || !entry.mayEnter)
    look.state = SyncFolderState::kNoPermission;
  else
    look.state = SyncFolderState::kOk;
  if (look.state == SyncFolderState::kOk)
    look.spaceKnown = asuser::FolderSpaceHere(host, &look.available, &look.total) == asuser::Result::kOk;
  return look;
}

// Hands the look's result over when the work ends, or when it never ran (the
// person's ids could not be taken, too many calls are stuck).
struct Finisher {
  std::string host;
  std::shared_ptr<Look> look;
  SyncFolderLook result;
  ~Finisher() {
    Looks& all = looks();
    std::lock_guard<std::mutex> guard(all.lock);
    look->result = result;
    look->finished = true;
    const auto it = all.out.find(host);
    if (it != all.out.end() && it->second == look) all.out.erase(it);
    all.done.notify_all();
  }
};

}  // namespace

SyncFolderLook LookAtSyncFolder(std::u16string_view folder, int waitMs) {
  std::string host;
  if (folder.empty() || !ToHostPath(folder, &host) || host.empty() || host.front() != '/') {
    SyncFolderLook look;
    look.state = SyncFolderState::kMissing;
    return look;
  }
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  Looks& all = looks();
  std::shared_ptr<Look> look;
  std::shared_ptr<Finisher> finisher;
  {
    std::lock_guard<std::mutex> guard(all.lock);
    const auto it = all.out.find(host);
    if (it != all.out.end()) {
      look = it->second;
    } else {
      if (static_cast<int>(all.out.size()) >= kMaxLooksOut) return SyncFolderLook{};
      look = std::make_shared<Look>();
      look->began = Clock::now();
      all.out.emplace(host, look);
      finisher = std::make_shared<Finisher>();
      finisher->host = host;
      finisher->look = look;
    }
  }
  const Clock::time_point deadline = look->began + std::chrono::milliseconds(waitMs);
  if (finisher) {
    const asuser::Account person = PersonAccount();
    asuser::RunAs(
        person, [finisher, person, host] { finisher->result = classify(person, host); },
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    finisher.reset();
  }
  std::unique_lock<std::mutex> guard(all.lock);
  if (!all.done.wait_until(guard, deadline, [&] { return look->finished; })) return SyncFolderLook{};
  return look->result;
}

int SyncFolderLooksOut() {
  Looks& all = looks();
  std::lock_guard<std::mutex> guard(all.lock);
  return static_cast<int>(all.out.size());
}

}  // namespace lockvane::core
