// The request loop of a mounted drive. Requests about names and opens
// (lookups, attributes, creates, opens, releases, unlinks), reads a program
// asks for and small writes are answered on the loop's own thread: a
// program working through many small files then talks to one thread that
// stays warm, as with a single-threaded server, instead of waking a
// different worker for each request. Requests that may take long (large
// writes, which may grow a file first, flushes, truncations, listings,
// renames) and the kernel's read-ahead of a file read through, which comes
// several MiB at once, go to a pool of workers, so several run at once and
// none of them holds up the names.
#include "platform/dokan/dokan_internal.h"
#include "platform/hostfs/host_fs.h"

#include <fuse3/fuse_lowlevel.h>
#include <linux/fuse.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace lockvane::dokan::detail {

namespace {

// The loop's threads serve the drive's folders only: the owner's rights they
// take for those are kept from request to request, and given back when the
// loop ends.
struct KeptRights {
  KeptRights() { hostfs::keepOwnerRightsOnThisThread(true); }
  ~KeptRights() { hostfs::keepOwnerRightsOnThisThread(false); }
};

// A write this small costs less than waking a worker for it.
constexpr std::uint32_t kSmallWrite = 16 * 1024;
// A read up to this size costs less than handing it over. Larger ones are
// read-ahead, whose requests come together and are served side by side.
constexpr std::uint32_t kInlineRead = 512 * 1024;

bool answeredInline(const fuse_buf& buf) {
  const auto* head = static_cast<const fuse_in_header*>(buf.mem);
  const auto* arg = static_cast<const char*>(buf.mem) + sizeof *head;
  switch (head->opcode) {
    case FUSE_WRITE:
      return buf.size >= sizeof *head + sizeof(fuse_write_in) &&
             reinterpret_cast<const fuse_write_in*>(arg)->size <= kSmallWrite;
    case FUSE_READ:
      return buf.size < sizeof *head + sizeof(fuse_read_in) ||
             reinterpret_cast<const fuse_read_in*>(arg)->size <= kInlineRead;
    case FUSE_INIT:
    case FUSE_DESTROY:
    case FUSE_INTERRUPT:
    case FUSE_LOOKUP:
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_GETATTR:
    case FUSE_ACCESS:
    case FUSE_OPEN:
    case FUSE_OPENDIR:
    case FUSE_CREATE:
    case FUSE_FLUSH:
    case FUSE_RELEASE:
    case FUSE_RELEASEDIR:
    case FUSE_UNLINK:
    case FUSE_MKDIR:
    case FUSE_STATFS:
    case FUSE_GETXATTR:
    case FUSE_LISTXATTR:
      return true;
    default:
      return false;
  }
}

class RequestLoop {
 public:
  RequestLoop(fuse_session* session, unsigned workers, std::function<void()> afterInit)
      : m_session(session), m_workerCount(workers), m_afterInit(std::move(afterInit)) {
    for (unsigned i = 0; i < workers; ++i) m_workers.emplace_back([this] { work(); });
  }

  ~RequestLoop() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_stopping = true;
    }
    m_ready.notify_all();
    for (std::thread& t : m_workers) t.join();
    for (fuse_buf& b : m_queue) std::free(b.mem);
    for (void* mem : m_spare) std::free(mem);
  }

  // Receives until the drive is unmounted or its connection ends.
  int run() {
    const KeptRights rights;
    fuse_buf buf{};
    int res = 0;
    while (!fuse_session_exited(m_session)) {
      if (buf.mem == nullptr) buf.mem = takeSpare();
      res = fuse_session_receive_buf(m_session, &buf);
      if (res == -EINTR) continue;
      if (res <= 0) break;
      if ((buf.flags & FUSE_BUF_IS_FD) != 0 || buf.size < sizeof(fuse_in_header) || answeredInline(buf)) {
        const bool init = (buf.flags & FUSE_BUF_IS_FD) == 0 && buf.size >= sizeof(fuse_in_header) &&
                          static_cast<const fuse_in_header*>(buf.mem)->opcode == FUSE_INIT;
        fuse_session_process_buf(m_session, &buf);
        // The kernel sets the connection up as the answer to INIT tells it;
        // what is changed after it stays.
        if (init && m_afterInit) m_afterInit();
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(m_lock);
        m_queue.push_back(buf);
      }
      m_ready.notify_one();
      buf = fuse_buf{};
    }
    std::free(buf.mem);
    return res < 0 && res != -ENODEV ? res : 0;
  }

 private:
  // A buffer a finished request gave back, or none (the session allocates one).
  void* takeSpare() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_spare.empty()) return nullptr;
    void* mem = m_spare.back();
    m_spare.pop_back();
    return mem;
  }

  void work() {
    const KeptRights rights;
    for (;;) {
      fuse_buf buf;
      {
        std::unique_lock<std::mutex> lock(m_lock);
        m_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) return;
        buf = m_queue.front();
        m_queue.pop_front();
      }
      fuse_session_process_buf(m_session, &buf);
      std::lock_guard<std::mutex> lock(m_lock);
      // Enough buffers stay for every worker and the receiver; a burst's
      // extra ones go.
      if (m_spare.size() <= m_workerCount) m_spare.push_back(buf.mem);
      else std::free(buf.mem);
    }
  }

  fuse_session* m_session;
  const std::size_t m_workerCount;
  const std::function<void()> m_afterInit;
  std::mutex m_lock;
  std::condition_variable m_ready;
  std::deque<fuse_buf> m_queue;
  std::vector<void*> m_spare;
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
};

}  // namespace

int runRequestLoop(fuse* f, unsigned workers, std::function<void()> afterInit) {
  RequestLoop loop(fuse_get_session(f), workers == 0 ? 1 : workers, std::move(afterInit));
  return loop.run();
}

}  // namespace lockvane::dokan::detail
