/*
 * Runs zeroing jobs on one process-wide worker thread, which the first job starts, in the order
 * they were queued. Each job's cluster runs are punched through ZeroOpenFileRange in pieces of at
 * most kPieceBytes. A single mutex guards the queue, the current job and each job's stopped flag,
 * and it is held while each piece is zeroed, so a stop takes effect between pieces. The destructor
 * lets the worker drain the queue before joining it.
 */
#include "vdisklib/background_zeroing.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/trace/debug_output.h"
#include "platform/volumes/volume_io.h"
#include "platform/win32/errors.h"

namespace lockvane::vdisk {
namespace {

// A stop waits for the piece being punched, so pieces stay small.
constexpr std::uint64_t kPieceBytes = 256ull << 20;

// Shared between the queue, the worker's local copy and the current slot, so the file is closed by
// whichever of them lets go last.
struct ZeroJob {
  int file = -1;
  std::vector<ClusterRun> runs;
  std::uint64_t clusterSize = 0;
  std::uint64_t diskBytes = 0;
  bool stopped = false;  // under the zeroer's lock
  ~ZeroJob() { volumes::CloseForZeroing(file); }
};

class Zeroer {
 public:
  ~Zeroer() {
    // The program ends: what is queued is still done, the space comes back.
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_ending = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  void add(std::shared_ptr<ZeroJob> job) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_queue.push_back(std::move(job));
    // Started lazily under the lock; the worker only returns once m_ending is set, so later adds
    // see it joinable and start no second thread.
    if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    m_wake.notify_one();
  }

  // Taking the lock waits out the piece in progress.
  void stop(std::u16string_view imagePath) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_queue.begin(); it != m_queue.end();) {
      if (volumes::IsSameFile((*it)->file, imagePath))
        it = m_queue.erase(it);
      else
        ++it;
    }
    if (m_current && volumes::IsSameFile(m_current->file, imagePath)) m_current->stopped = true;
  }

  void wait() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_current; });
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
      m_wake.wait(lock, [this] { return m_ending || !m_queue.empty(); });
      if (m_queue.empty()) return;
      m_current = m_queue.front();
      m_queue.pop_front();
      // The local copy keeps the job, and its open file, alive while the lock is released below,
      // even if stop clears nothing.
      std::shared_ptr<ZeroJob> job = m_current;
      lock.unlock();
      if (zero(*job) != ERROR_SUCCESS) lockvane::trace::Printf("ZeroSparseFileRange() fail! \n");
      lock.lock();
      m_current.reset();
      m_idle.notify_all();
    }
  }

  DWORD zero(ZeroJob& job) {
    DWORD last = ERROR_SUCCESS;
    for (const auto& run : job.runs) {
      // Example: clusterSize 4096, run first 10, count 3 gives [40960, 53248); a 600 MiB run from
      // 0 gives pieces ending at 256, 512 and 600 MiB.
      std::uint64_t offset = run.first * job.clusterSize;
      std::uint64_t end = offset + run.count * job.clusterSize;
      // A run lying wholly past diskBytes leaves end at or below offset, so the loop below skips
      // it.
      if (end > job.diskBytes) end = job.diskBytes;  // the trailer stays
      while (offset < end) {
        const std::uint64_t pieceEnd = end - offset > kPieceBytes ? offset + kPieceBytes : end;
        std::lock_guard<std::mutex> lock(m_lock);
        if (job.stopped) return last;
        if (!volumes::ZeroOpenFileRange(job.file, offset, pieceEnd)) {
          last = GetLastError();
          if (last == ERROR_SHARING_VIOLATION) return ERROR_SUCCESS;  // opened again: it is the volume's now
          lockvane::trace::Printf("Zero Data Fail %d\n", static_cast<int>(last));
          // Only this run is abandoned; later runs are still tried, and the latest failure is what
          // gets returned.
          break;
        }
        offset = pieceEnd;
      }
    }
    return last;
  }

  std::mutex m_lock;  // also held while a piece is zeroed
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<std::shared_ptr<ZeroJob>> m_queue;
  std::shared_ptr<ZeroJob> m_current;
  std::thread m_thread;
  bool m_ending = false;
};

// Built on first use; its destruction at program exit waits for every queued job.
Zeroer& zeroer() {
  static Zeroer instance;
  return instance;
}

}  // namespace

bool ZeroLater(const std::u16string& imagePath, std::vector<ClusterRun> runs, std::uint64_t clusterSize,
               std::uint64_t diskBytes) {
  auto job = std::make_shared<ZeroJob>();
  job->file = volumes::OpenForZeroing(imagePath);
  if (job->file < 0) return false;
  job->runs = std::move(runs);
  job->clusterSize = clusterSize;
  job->diskBytes = diskBytes;
  zeroer().add(std::move(job));
  return true;
}

void StopZeroing(std::u16string_view imagePath) { zeroer().stop(imagePath); }

void WaitForZeroing() { zeroer().wait(); }

}  // namespace lockvane::vdisk
