// What a look at a sync folder costs the thread that answers windows and
// keys: a usable folder, and a folder on a file system that never answers,
// once its first look was given up (the "first_look_ms" counter is that
// first wait). Needs root and /dev/fuse for the second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/system/sync_folder_look.h"
#include "platform/text/utf16.h"
#include "testsupport/hung_mount.h"

namespace {

using lockvane::core::LookAtSyncFolder;
using lockvane::core::SyncFolderState;
using lockvane::core::kSyncLookRefreshWaitMs;

// A machine folder of its own (nobody at its console: the looks are root's)
// with a sync folder in it, removed with the object.
class ScratchSyncFolder {
 public:
  ScratchSyncFolder() {
    char base[] = "/tmp/lv-sync-bench-XXXXXX";
    if (mkdtemp(base) == nullptr) return;
    m_base = base;
    setenv("LOCKVANE_MACHINE", base, 1);
    m_folder = m_base + "/MySync";
    std::filesystem::create_directories(m_folder);
  }
  ~ScratchSyncFolder() {
    std::error_code error;
    if (!m_base.empty()) std::filesystem::remove_all(m_base, error);
  }
  const std::string& folder() const { return m_folder; }

 private:
  std::string m_base;
  std::string m_folder;
};

void BM_LookAtAUsableFolder(benchmark::State& state) {
  const ScratchSyncFolder scratch;
  const std::u16string folder = lockvane::text::Utf8ToUtf16(scratch.folder());
  for (auto _ : state) {
    if (LookAtSyncFolder(folder, kSyncLookRefreshWaitMs).state != SyncFolderState::kOk) {
      state.SkipWithError("the folder was not seen as usable");
      break;
    }
  }
}
BENCHMARK(BM_LookAtAUsableFolder)->Unit(benchmark::kMicrosecond);

void BM_LookAtAFolderThatNeverAnswers(benchmark::State& state) {
  if (geteuid() != 0) {
    state.SkipWithError("mounting needs root");
    return;
  }
  const ScratchSyncFolder scratch;
  const std::string& host = scratch.folder();
  lockvane::testing::HungMount stuck(host, 0, 0);
  if (!stuck.mounted()) {
    state.SkipWithError("no FUSE mount");
    return;
  }
  const std::u16string folder = lockvane::text::Utf8ToUtf16(host);
  const auto began = std::chrono::steady_clock::now();
  LookAtSyncFolder(folder, kSyncLookRefreshWaitMs);
  state.counters["first_look_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  for (auto _ : state) {
    if (LookAtSyncFolder(folder, kSyncLookRefreshWaitMs).state != SyncFolderState::kNotAnswering) {
      state.SkipWithError("the stuck folder answered");
      break;
    }
  }
}
BENCHMARK(BM_LookAtAFolderThatNeverAnswers)->Unit(benchmark::kMicrosecond);

}  // namespace
